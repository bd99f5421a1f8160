// What the command-line tools share around their own work: how a failure is
// reported, and a main() that keeps resource limits from ending the process
// on a signal or an abort and checks what it prints on standard output.
#pragma once

#include <cstdio>
#include <new>
#include <string>

#include "platform/os/KalvStandardOutput.h"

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

// Runs the tool. Frames are budgeted before they are allocated, and running
// out of memory anyway is a message and exit status 1, not an abort.
// Standard output that cannot be written fails the tool, and over a
// file-size limit (ulimit -f) a write fails like one to a full disk, on
// standard output and in the files the tool writes.
inline int KalvToolMain(const char* program, int (*run)(int argc, char** argv), int argc, char** argv) {
#if defined(__GLIBC__)
    // Every thread allocates from one arena. Otherwise each worker of the
    // back end reserves an arena of 64 MiB of address space when it stops,
    // after the budget was counted, and takes what ulimit -v left for writing
    // the file. The workers allocate nothing while they render.
    if (mallopt(M_ARENA_MAX, 1) != 1)
        std::fprintf(stderr, "%s: cannot keep to one malloc arena; under ulimit -v a frame that was counted "
                             "to fit may still run out of memory\n", program);
#endif
    return KalvOs::RunWithCheckedStandardOutput(program, [&] {
        try {
            return run(argc, argv);
        } catch (const std::bad_alloc&) {
            return KalvToolFail(program, 1, "out of memory");
        }
    });
}
