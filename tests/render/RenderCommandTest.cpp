// kalvotype-render as a user runs it: a full disk, a kernel library lacking a
// kernel or damaged, a hostile header and an address-space limit, through the
// command itself.
#include "PngFixtures.h"
#include "tests/KalvShellCommand.h"
#include "tests/gpu/KalvPartialKernelLibraries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Outcome = KalvShellOutcome;
using Scratch = KalvScratchFolder;

Outcome Shell(const std::string& command) { return KalvRunShell(command); }

std::string Tool() { return std::string("'") + KALV_RENDER_TOOL + "'"; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RenderCommand, AFullDiskKeepsTheEarlierPrintAndLeavesNoPartialFile) {
    Scratch dir;
    ASSERT_TRUE(dir.ok());
    const std::string out = dir.file("print.png");
    const Outcome first = Shell(Tool() + " -q --size 64x36 --depth 16 --out '" + out + "'");
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string good = ReadAll(out);
    ASSERT_GT(good.size(), 4096u);

    // ulimit -f counts 512-byte blocks: the new print cannot be written whole.
    const Outcome full =
        Shell("ulimit -f 4; exec " + Tool() + " -q --size 64x36 --depth 16 --set scale=80 --out '" + out + "'");
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find("cannot write '" + out + "': File too large"), std::string::npos) << full.output;
    EXPECT_TRUE(ReadAll(out) == good) << "the earlier print must stand";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"print.png"}) << "no temporary file may stay";
}

// A kernel library from another build (or a wrong KALV_KERNEL_LIBRARY) is
// refused before any frame: the render tool and the contact sheet exit with 1,
// name the missing kernel and leave no file behind.
TEST(RenderCommand, AKernelLibraryLackingAKernelRendersNothing) {
    const std::string sheetTool = std::string("'") + KALV_CONTACT_SHEET_TOOL + "'";
    for (const kalvtest::PartialKernelLibrary& c : kalvtest::kPartialKernelLibraries) {
        Scratch dir;
        ASSERT_TRUE(dir.ok());
        const std::string environment = std::string("KALV_KERNEL_LIBRARY='") + c.path + "' ";
        const std::string expected = std::string("kernel library ") + c.path + " has no " + c.missing;
        const Outcome render = Shell(environment + Tool() + " --size 64x36 --out '" + dir.file("x.png") + "'");
        EXPECT_EQ(render.status, 1) << render.output;
        EXPECT_NE(render.output.find(expected), std::string::npos) << render.output;
        const Outcome halo = Shell(environment + Tool() + " -q --size 64x36 --set haloRadius=4 --set haloIntensity=60"
                                   " --out '" + dir.file("halo.png") + "'");
        EXPECT_EQ(halo.status, 1) << halo.output;
        EXPECT_NE(halo.output.find(expected), std::string::npos) << halo.output;
        const Outcome sheet = Shell(environment + sheetTool + " -q --size 32x18 --out '" + dir.file("sheet.png") + "'");
        EXPECT_EQ(sheet.status, 1) << sheet.output;
        EXPECT_NE(sheet.output.find(expected), std::string::npos) << sheet.output;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << c.path;
    }
}

// A kernel library cut short or padded back to its length with zeros (an
// interrupted copy), empty, or not a library at all is refused before the
// loader maps it, on every road that loads the variable's library: each exits
// with 1, names the file and what is wrong, and writes nothing, rather than
// die of SIGBUS or SIGSEGV.
TEST(RenderCommand, ADamagedKernelLibraryIsRefusedNamingTheFile) {
    Scratch libraries, out;
    ASSERT_TRUE(libraries.ok() && out.ok());
    const std::string whole = ReadAll(KALV_KERNEL_LIBRARY_FILE);
    ASSERT_GT(whole.size(), 100000u);
    struct Library {
        const char* name;
        std::string bytes;
        std::string problem;
    };
    const Library damaged[] = {
        {"cut.metallib", whole.substr(0, 50000), "is damaged: it is cut short (its loadable segments need "},
        // 50000 bytes lie before the dynamic section: the loader would follow zeros.
        {"padded.metallib", whole.substr(0, 50000) + std::string(whole.size() - 50000, '\0'),
         "is damaged: its dynamic section is empty"},
        {"empty.metallib", "", "is empty"},
        {"text.metallib", "not a library\n", "is not a shared library (it does not begin with an ELF header)"},
    };
    const std::string sheetTool = std::string("'") + KALV_CONTACT_SHEET_TOOL + "'";
    const std::string probe = std::string("'") + KALV_CPU_ROAD_PROBE + "'";
    for (const Library& library : damaged) {
        const std::string path = libraries.file(library.name);
        std::ofstream(path, std::ios::binary).write(library.bytes.data(), std::streamsize(library.bytes.size()));
        const std::string expected = "cannot load kernel library " + path + ": " + path + " " + library.problem;
        const std::string environment = "KALV_KERNEL_LIBRARY='" + path + "' ";
        const std::vector<std::string> commands = {
            environment + Tool() + " --size 64x36 --out '" + out.file("render.png") + "'",
            environment + sheetTool + " -q --size 32x18 --out '" + out.file("sheet.png") + "'",
            probe + " --width 16 --height 16 --frames 1 --library '" + path + "'",
        };
        for (const std::string& command : commands) {
            const Outcome outcome = Shell(command);
            EXPECT_EQ(outcome.status, 1) << command << "\n" << outcome.output;
            EXPECT_NE(outcome.output.find(expected), std::string::npos) << command << "\n" << outcome.output;
        }
    }
    EXPECT_EQ(out.entries(), std::vector<std::string>{}) << "nothing may be written";
}

// KALV_KERNEL_LIBRARY names a file: a bare name is one in the current folder,
// never a name looked up on the system library path. A good copy there renders
// the same print as this build's library; a copy lacking a kernel is refused
// for that kernel, not because nothing of that name was found.
TEST(RenderCommand, ABareKernelLibraryNameIsAFileInTheCurrentFolder) {
    Scratch dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(Shell("cp '" + std::string(KALV_KERNEL_LIBRARY_FILE) + "' '" + dir.file("whole.metallib") + "' && cp '" +
                    KALV_KERNELS_WITHOUT_HALO + "' '" + dir.file("lacking.metallib") + "'")
                  .status,
              0);
    const std::string inFolder = "cd '" + dir.file("") + "' && ";
    const Outcome reference = Shell(Tool() + " -q --size 64x36 --out '" + dir.file("reference.png") + "'");
    ASSERT_EQ(reference.status, 0) << reference.output;
    const Outcome whole =
        Shell(inFolder + "KALV_KERNEL_LIBRARY=whole.metallib " + Tool() + " -q --size 64x36 --out whole.png");
    EXPECT_EQ(whole.status, 0) << whole.output;
    EXPECT_EQ(whole.output, "");
    EXPECT_TRUE(ReadAll(dir.file("whole.png")) == ReadAll(dir.file("reference.png")));

    const Outcome lacking =
        Shell(inFolder + "KALV_KERNEL_LIBRARY=lacking.metallib " + Tool() + " -q --size 64x36 --out lacking.png");
    EXPECT_EQ(lacking.status, 1) << lacking.output;
    EXPECT_NE(lacking.output.find("kernel library lacking.metallib has no KalvHaloKernel"), std::string::npos)
        << lacking.output;
    EXPECT_EQ(lacking.output.find("cannot open shared object file"), std::string::npos) << lacking.output;
    EXPECT_FALSE(ReadAll(dir.file("lacking.png")).size() > 0) << "no print may be written";
}

// The OpenCL back end and the OpenFX bundle run kernels of their own: they
// render as usual, and say once on stderr that the variable is not used. The
// cpu back end, which loads it, says nothing of the kind.
TEST(RenderCommand, RoadsThatDoNotUseTheKernelLibraryOverrideSaySo) {
    Scratch dir;
    ASSERT_TRUE(dir.ok());
    const std::string environment = std::string("KALV_KERNEL_LIBRARY='") + KALV_KERNELS_WITHOUT_PASS1 + "' ";
    const std::string sheetTool = std::string("'") + KALV_CONTACT_SHEET_TOOL + "'";
    struct Case {
        std::string command;
        std::string note;
    };
    const std::string opencl = "KALV_KERNEL_LIBRARY is not used with --backend opencl, which runs the OpenCL build "
                               "of the kernels\n";
    const std::string ofx = "kalvotype-render: KALV_KERNEL_LIBRARY is not used with --via ofx, which runs the kernel "
                            "library in the OpenFX bundle\n";
    const std::vector<Case> cases = {
        {Tool() + " -q --size 64x36 --backend opencl --out '" + dir.file("opencl.png") + "'",
         "kalvotype-render: " + opencl},
        {Tool() + " -q --size 64x36 --via ofx --out '" + dir.file("ofx.png") + "'", ofx},
        // The bundle's road whatever back end is named: the cpu one loads the
        // variable's library only on the pass runner's road.
        {Tool() + " -q --size 64x36 --via ofx --backend cpu --out '" + dir.file("ofx-cpu.png") + "'", ofx},
        {sheetTool + " -q --size 32x18 --backend opencl --out '" + dir.file("sheet.png") + "'",
         "kalvotype-contact-sheet: " + opencl},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Shell(environment + c.command);
        EXPECT_EQ(outcome.status, 0) << c.command << "\n" << outcome.output;
        // The note is the whole output: one line.
        EXPECT_EQ(outcome.output, c.note) << c.command;
        // Without the variable the same command is silent.
        EXPECT_EQ(Shell("unset KALV_KERNEL_LIBRARY; " + c.command).output, "") << c.command;
    }
    const Outcome cpu = Shell(std::string("KALV_KERNEL_LIBRARY='") + KALV_KERNEL_LIBRARY_FILE + "' " + Tool() +
                              " -q --size 64x36 --out '" + dir.file("cpu.png") + "'");
    EXPECT_EQ(cpu.status, 0) << cpu.output;
    EXPECT_EQ(cpu.output, "");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With a 4 GiB stack size and 3 GiB of address space, the system cannot
// start a single thread: the pass runner's pool, the Metal stand-in's queue
// and its pool all do without, and every road still renders the same frame.
TEST(RenderCommand, WithNoThreadToStartEveryRoadRendersTheSameFrame) {
    Scratch dir;
    ASSERT_TRUE(dir.ok());
    // A hang fails the case rather than the whole run.
    const std::string noThreads = "ulimit -s 4194304 && ulimit -v 3145728 && exec timeout 120 ";
    const std::string sheetTool = std::string("'") + KALV_CONTACT_SHEET_TOOL + "'";
    struct Case {
        const char* name;
        std::string command;  // ends with --out
    };
    const std::vector<Case> cases = {
        {"pass runner", Tool() + " -q --size 64x36 --set haloRadius=4 --set haloIntensity=60 --out"},
        {"OpenFX bundle on the Metal stand-in", Tool() + " -q --via ofx --size 64x36 --out"},
        {"contact sheet", sheetTool + " --size 48x27 --out"},
    };
    for (const Case& c : cases) {
        const std::string limited = dir.file("limited.png"), free = dir.file("free.png");
        const Outcome withLimit = Shell(noThreads + c.command + " '" + limited + "'");
        ASSERT_EQ(withLimit.status, 0) << c.name << ": " << withLimit.output;
        const Outcome withoutLimit = Shell(c.command + " '" + free + "'");
        ASSERT_EQ(withoutLimit.status, 0) << c.name << ": " << withoutLimit.output;
        const std::string bytes = ReadAll(limited);
        EXPECT_GT(bytes.size(), 100u) << c.name;
        EXPECT_TRUE(bytes == ReadAll(free)) << c.name << ": the frames differ";
    }
}
#endif

TEST(RenderCommand, OverBudgetFramesAreRefusedWithSizeNeedAndLimit) {
    Scratch dir;
    ASSERT_TRUE(dir.ok());
    const std::string hostile = dir.file("hostile.png");
    {
        const std::vector<uint8_t> bytes = kalv_test::PngWithoutImageData(16384, 8192);
        std::ofstream(hostile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    const std::string out = dir.file("out.png");
    struct Case {
        const char* name;
        std::string command;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"header-only PNG, --max-memory",
         Tool() + " -q --max-memory 1G --in '" + hostile + "' --out '" + out + "'",
         "'" + hostile + "', a frame of 16384x8192 needs 8.0 GiB of memory, more than the limit of 1.0 GiB (--max-memory)"},
        {"test card",
         Tool() + " -q --max-memory 3G --size 16384x16384 --out '" + out + "'",
         "the test card of 16384x16384 needs 16 GiB of memory, more than the limit of 3.0 GiB (--max-memory)"},
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitized build reserves terabytes of address space for its shadow
    // memory and cannot start under an address-space limit at all.
    cases.push_back({"header-only PNG with the halo, ulimit -v",
                     "ulimit -v 4194304; exec " + Tool() + " -q --set haloRadius=4 --set haloIntensity=60 --in '" +
                         hostile + "' --out '" + out + "'",
                     "a frame of 16384x8192 needs 12 GiB of memory, more than the limit of"});
#endif
    for (const Case& c : cases) {
        const Outcome o = Shell(c.command);
        EXPECT_EQ(o.status, 1) << c.name << ": " << o.output;
        EXPECT_NE(o.output.find(c.expected), std::string::npos) << c.name << ": " << o.output;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << c.name;
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The address-space limit is named as the source of the limit.
    const Outcome limited = Shell(cases.back().command);
    EXPECT_NE(limited.output.find("(address-space limit 4.0 GiB less "), std::string::npos) << limited.output;
#endif
}

// KALV_KERNEL_ISA takes baseline, or nothing; the tools that load the kernel
// library refuse any other value before any frame, naming those, and write
// nothing.
TEST(RenderCommand, AnUnknownKernelIsaIsRefused) {
    Scratch dir;
    ASSERT_TRUE(dir.ok());
    const std::string sheetTool = std::string("'") + KALV_CONTACT_SHEET_TOOL + "'";
    struct Case {
        std::string command;  // ends with --out
        const char* value;
        bool refused;
    };
    const std::vector<Case> cases = {
        {Tool() + " -q --size 64x64 --out", "bogus", true},
        {Tool() + " -q --size 64x64 --out", "x86-64-v3", true},
        {sheetTool + " -q --size 32x18 --out", "bogus", true},
        {Tool() + " -q --via ofx --size 64x64 --out", "bogus", true},
        {Tool() + " -q --size 64x64 --out", "baseline", false},
        {Tool() + " -q --via ofx --size 64x64 --out", "baseline", false},
        {Tool() + " -q --size 64x64 --out", "", false},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file("print.png");
        const Outcome o = Shell(std::string("KALV_KERNEL_ISA='") + c.value + "' " + c.command + " '" + out + "'");
        if (c.refused) {
            EXPECT_EQ(o.status, 1) << c.value << ": " << c.command << "\n" << o.output;
            EXPECT_NE(o.output.find(std::string("KALV_KERNEL_ISA=") + c.value +
                                    " is not known: use baseline, or leave it unset or empty to pick the build "
                                    "from the CPU"),
                      std::string::npos)
                << o.output;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << c.value << ": nothing may be written";
        } else {
            EXPECT_EQ(o.status, 0) << c.value << ": " << o.output;
            EXPECT_EQ(o.output, "");
            EXPECT_GT(ReadAll(out).size(), 100u) << c.value;
            std::remove(out.c_str());
        }
    }
}

// The contact sheet counts its whole sheet against the same limit as the
// render tool before it renders a tile: 39 tiles of 4096x4096 need 23 GiB.
TEST(RenderCommand, TheContactSheetIsRefusedWholeBeforeItsFirstTile) {
    Scratch dir;
    ASSERT_TRUE(dir.ok());
    const std::string sheetTool = std::string("'") + KALV_CONTACT_SHEET_TOOL + "'";
    const std::string photo = dir.file("photo.png");
    const Outcome made = Shell(Tool() + " -q --size 64x36 --out '" + photo + "'");
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string out = dir.file("sheet.png");
    const std::string need = "the contact sheet of 24618x28804 needs 23 GiB of memory, more than the limit of ";
    struct Case {
        const char* name;
        std::string command;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"test card, --max-memory", sheetTool + " --size 4096x4096 --max-memory 1G --out '" + out + "'",
         need + "1.0 GiB (--max-memory)"},
        {"photograph, --max-memory",
         sheetTool + " --in '" + photo + "' --size 4096x4096 --max-memory 2G --out '" + out + "'",
         need + "2.0 GiB (--max-memory)"},
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The limit is what 8 GiB leaves beside the back end's threads and library.
    cases.push_back({"test card, ulimit -v",
                     "ulimit -v 8388608; exec " + sheetTool + " --size 4096x4096 --out '" + out + "'", need});
#endif
    for (const Case& c : cases) {
        const Outcome o = Shell(c.command);
        EXPECT_EQ(o.status, 1) << c.name << ": " << o.output;
        EXPECT_NE(o.output.find(c.expected), std::string::npos) << c.name << ": " << o.output;
        EXPECT_EQ(o.output.find("1/39"), std::string::npos) << c.name << ": a tile was rendered";
        EXPECT_NE(access(out.c_str(), F_OK), 0) << c.name;
    }
    // A sheet that fits still renders under a limit.
    const Outcome small = Shell(sheetTool + " -q --size 48x27 --max-memory 64M --out '" + out + "'");
    EXPECT_EQ(small.status, 0) << small.output;
    EXPECT_EQ(access(out.c_str(), F_OK), 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under an address-space limit the count holds to the written file: the back
// end's thread stacks and kernel library are in use when the limit is read,
// the encoder's file and working state are counted, and the workers take no
// malloc arena of their own when they stop. So each limit either refuses the
// whole print before its first tile or pass, naming the need and the limit,
// or lets it be written the same as without a limit; none runs out of memory
// on the way. (On 8 cores the back end's stacks take 56 MiB: the sheet of
// 320x180 tiles, which needs 91 MiB, is refused below about 154 MiB.)
TEST(RenderCommand, UnderAnAddressSpaceLimitAPrintIsRefusedWholeOrWritten) {
    Scratch dir;
    ASSERT_TRUE(dir.ok());
    const std::string sheetTool = std::string("'") + KALV_CONTACT_SHEET_TOOL + "'";
    struct Case {
        const char* name;
        std::string command;  // ends with --out
        std::string refusal;
        const char* firstStep;  // the progress line of the first tile or pass
        std::vector<int> limitsKiB;
    };
    const std::vector<Case> cases = {
        {"contact sheet", sheetTool + " --size 320x180 --out",
         "the contact sheet of 1962x1392 needs 91 MiB of memory, more than the limit of ", "1/39",
         {65536, 112640, 131072, 153600, 1048576}},
        // A 16-bit file takes more to write than the source frees.
        {"16-bit render", Tool() + " --depth 16 --size 3840x2160 --out",
         "the test card of 3840x2160 needs 506 MiB of memory, more than the limit of ", "[1/", {700000}},
    };
    for (const Case& c : cases) {
        const std::string free = dir.file("free.png"), limited = dir.file("limited.png");
        const Outcome unlimited = Shell(c.command + " '" + free + "'");
        ASSERT_EQ(unlimited.status, 0) << c.name << ": " << unlimited.output;
        for (const int kib : c.limitsKiB) {
            const std::string limit = "ulimit -v " + std::to_string(kib);
            const Outcome o = Shell(limit + "; exec " + c.command + " '" + limited + "'");
            if (o.status == 0) {
                EXPECT_TRUE(ReadAll(limited) == ReadAll(free)) << c.name << ", " << limit << ": the files differ";
                std::remove(limited.c_str());
                continue;
            }
            EXPECT_EQ(o.status, 1) << c.name << ", " << limit << ": " << o.output;
            EXPECT_NE(o.output.find(c.refusal), std::string::npos) << c.name << ", " << limit << ": " << o.output;
            EXPECT_NE(o.output.find("(address-space limit "), std::string::npos) << o.output;
            EXPECT_EQ(o.output.find(c.firstStep), std::string::npos) << c.name << ", " << limit << ": it began";
            EXPECT_NE(access(limited.c_str(), F_OK), 0) << c.name << ", " << limit;
        }
        std::remove(free.c_str());
    }
}
#endif

}  // namespace
