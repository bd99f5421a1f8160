// What the command-line tools share around their own work: how a failure is
// reported, and a main() that keeps resource limits from ending the process
// on a signal or an abort.
#pragma once

#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Prints "program: message" on stderr, after what was printed on stdout, and
// returns the exit status `code`.
inline int KalvToolFail(const char* program, int code, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return code;
}

// Runs the tool. Over a file-size limit (ulimit -f) a write fails with EFBIG
// and is reported like a full disk, instead of the signal ending the
// process; frames are budgeted before they are allocated, and running out of
// memory anyway is a message and exit status 1, not an abort.
inline int KalvToolMain(const char* program, int (*run)(int argc, char** argv), int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // Every thread allocates from one arena. Otherwise each worker of the
    // back end reserves an arena of 64 MiB of address space when it stops,
    // after the budget was counted, and takes what ulimit -v left for writing
    // the file. The workers allocate nothing while they render.
    if (mallopt(M_ARENA_MAX, 1) != 1)
        std::fprintf(stderr, "%s: cannot keep to one malloc arena; under ulimit -v a frame that was counted "
                             "to fit may still run out of memory\n", program);
#endif
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return KalvToolFail(program, 1, "out of memory");
    }
}
