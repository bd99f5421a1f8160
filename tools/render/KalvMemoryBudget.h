// How much memory a render will take, worked out from the frame size before
// anything is allocated, and the limit it must stay under, so a small file
// with a huge header is refused with a clear message instead of exhausting
// the machine.
#pragma once

#include <cstdint>
#include <string>

// Peak bytes of reading a PNG of this size: the file, the decoded rows
// (4 channels of `decodedDepth` 8 or 16 bits) and the RGBA codes, then the
// codes and the float frame they become.
uint64_t KalvPngLoadNeed(uint32_t width, uint32_t height, int decodedDepth, uint64_t fileBytes);

// Peak bytes of rendering a frame and writing it: the float source and output
// frames, the pass-1 and pass-2 buffers and, when the halo runs, its two
// buffers (16 bytes per pixel each); a device that keeps its own copy of
// every buffer (`deviceCopies`, OpenCL) doubles them. Writing needs the
// output, its PNG codes and what the encoder holds, with the pass buffers
// released first.
uint64_t KalvFrameRenderNeed(uint32_t width, uint32_t height, bool haloRuns, bool deviceCopies, int outputDepth);

// Peak bytes of writing a float frame of this size as a PNG of `outputDepth`
// bits: the frame, its codes, the packed rows, the file at its largest and
// the encoder's working state (see KalvPng.h).
uint64_t KalvFrameWriteNeed(uint32_t width, uint32_t height, int outputDepth);

struct KalvMemoryLimit {
    uint64_t bytes = 0;
    std::string source;  // what set it, for messages: "available memory", "--max-memory", ...
};

// The smallest of the machine's available memory (MemAvailable), what the
// address-space limit (RLIMIT_AS, `ulimit -v`) leaves above the process's
// current size, and what the cgroup memory limit leaves above the group's use
// (see KalvCgroupMemory.h). The files are read under `root`
// ("/" in use; a fixture tree in tests). False with a message when none can
// be read. A tool reads it once its back end has started, so that the
// stacks of the back end's threads and the kernel library it maps are in the
// current size.
bool KalvMachineMemoryLimit(KalvMemoryLimit& limit, std::string& error, const std::string& root = "/");

// The limit a tool counts against: `maxMemory` (--max-memory) when it is
// given (non-zero), else the machine's.
bool KalvToolMemoryLimit(uint64_t maxMemory, KalvMemoryLimit& limit, std::string& error);

// The pieces, for tests: MemAvailable in bytes from /proc/meminfo text, and
// the address-space headroom from the limit and the current size.
bool KalvParseMemAvailable(const std::string& meminfo, uint64_t& bytes);
bool KalvParseVmSize(const std::string& status, uint64_t& bytes);
uint64_t KalvAddressSpaceHeadroom(uint64_t limitBytes, uint64_t currentBytes);

// True when `need` fits; otherwise false with a message naming the frame
// size, the need and the limit.
bool KalvCheckMemoryBudget(const char* what, uint32_t width, uint32_t height, uint64_t need,
                           const KalvMemoryLimit& limit, std::string& error);

// The same for a need described by `subject` ("a window of 64x64 in a frame
// of 1920x1080"): the message begins with it.
bool KalvCheckMemoryNeed(const std::string& subject, uint64_t need, const KalvMemoryLimit& limit,
                         std::string& error);

// "1.5 GiB", "300 MiB", "12 KiB", "100 bytes".
std::string KalvFormatBytes(uint64_t bytes);

// --max-memory: a decimal number of bytes, or with a K, M, G or T suffix
// (powers of 1024). Zero and anything else are refused.
bool KalvParseByteSize(const std::string& text, uint64_t& bytes);
