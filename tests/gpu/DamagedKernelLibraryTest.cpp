// A kernel library that is cut short (an interrupted copy), empty, or no
// library for this machine is refused before the dynamic loader maps it: the
// check names the file and says what is wrong, and the kernel library loader
// refuses it with that message instead of dying of SIGBUS. A copy that lost
// only what the loader never reads (the section headers at its end) loads.
#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/KalvCppKernelLibrary.h"
#include "platform/os/KalvOs.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename Field>
void Patch(std::string& bytes, std::size_t offset, Field value) {
  std::memcpy(&bytes[offset], &value, sizeof value);
}

class DamagedKernelLibrary : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kalv-damaged-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    whole_ = ReadFile(KALV_KERNEL_LIBRARY_FILE);
    ASSERT_GT(whole_.size(), sizeof header_);
    std::memcpy(&header_, whole_.data(), sizeof header_);
    ASSERT_EQ(header_.e_phentsize, sizeof(Elf64_Phdr));
    // Where the loadable segments end, read independently of the check.
    for (unsigned i = 0; i < header_.e_phnum; ++i) {
      Elf64_Phdr segment{};
      std::memcpy(&segment, whole_.data() + header_.e_phoff + i * sizeof segment, sizeof segment);
      if (segment.p_type != PT_LOAD) continue;
      if (firstLoad_ == 0) firstLoad_ = header_.e_phoff + i * sizeof segment;
      segmentsEnd_ = std::max<std::uint64_t>(segmentsEnd_, segment.p_offset + segment.p_filesz);
    }
    ASSERT_GT(firstLoad_, 0u);
    // The section headers lie past the segments: a cut between the two loses
    // nothing the loader reads.
    ASSERT_LT(segmentsEnd_, whole_.size() - 1);
    ASSERT_GT(whole_.size() / 2, header_.e_phoff + header_.e_phnum * sizeof(Elf64_Phdr));
  }
  void TearDown() override {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  std::string folder_, whole_;
  Elf64_Ehdr header_{};
  std::uint64_t segmentsEnd_ = 0;
  std::size_t firstLoad_ = 0;  // file offset of the first PT_LOAD header
};

TEST_F(DamagedKernelLibrary, TheCheckAndTheLoaderRefuseEachDamagedFileNamingIt) {
  const std::string sizeText = std::to_string(whole_.size());
  const std::uint64_t tableEnd = header_.e_phoff + header_.e_phnum * sizeof(Elf64_Phdr);
  const unsigned otherMachine = header_.e_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  auto cutShort = [](const char* part, std::uint64_t need, std::uint64_t have) {
    return std::string("is damaged: it is cut short (its ") + part + " " + std::to_string(need) +
           " bytes, the file has " + std::to_string(have) + ")";
  };
  std::string executable = whole_, otherMachineFile = whole_, thirtyTwoBit = whole_, bigEndian = whole_,
              segmentPastAnyFile = whole_, tablePastAnyFile = whole_, noProgramHeaders = whole_;
  Patch<std::uint16_t>(executable, offsetof(Elf64_Ehdr, e_type), ET_EXEC);
  Patch<std::uint16_t>(otherMachineFile, offsetof(Elf64_Ehdr, e_machine), std::uint16_t(otherMachine));
  thirtyTwoBit[EI_CLASS] = ELFCLASS32;
  bigEndian[EI_DATA] = ELFDATA2MSB;
  Patch<std::uint64_t>(segmentPastAnyFile, firstLoad_ + offsetof(Elf64_Phdr, p_offset), UINT64_MAX - 4);
  Patch<std::uint64_t>(tablePastAnyFile, offsetof(Elf64_Ehdr, e_phoff), UINT64_MAX - 8);
  Patch<std::uint16_t>(noProgramHeaders, offsetof(Elf64_Ehdr, e_phnum), 0);

  enum class Make { File, Folder, Nothing };
  struct Case {
    const char* name;
    Make make;
    std::string bytes;
    std::string problem;  // after the path; empty: the file loads
  };
  const std::vector<Case> cases = {
      {"empty", Make::File, "", "is empty"},
      {"cut inside the ELF magic", Make::File, whole_.substr(0, 3), cutShort("ELF header needs", 64, 3)},
      {"cut inside the ELF header", Make::File, whole_.substr(0, 40), cutShort("ELF header needs", 64, 40)},
      {"cut inside the program headers", Make::File, whole_.substr(0, header_.e_phoff + 2 * sizeof(Elf64_Phdr) + 10),
       cutShort("program headers need", tableEnd, header_.e_phoff + 2 * sizeof(Elf64_Phdr) + 10)},
      {"cut mid-file", Make::File, whole_.substr(0, whole_.size() / 2),
       cutShort("loadable segments need", segmentsEnd_, whole_.size() / 2)},
      {"cut one byte short of the loadable segments", Make::File, whole_.substr(0, segmentsEnd_ - 1),
       cutShort("loadable segments need", segmentsEnd_, segmentsEnd_ - 1)},
      {"cut one byte short of the end (section headers only)", Make::File, whole_.substr(0, whole_.size() - 1), ""},
      {"whole", Make::File, whole_, ""},
      {"text, not a library", Make::File, "#include <metal_stdlib>\n",
       "is not a shared library (it does not begin with an ELF header)"},
      {"an executable", Make::File, executable, "is not a shared library (it is an executable)"},
      {"another machine's library", Make::File, otherMachineFile,
       "is not a shared library for this machine (it is for ELF machine " + std::to_string(otherMachine) +
           ", this build for " + std::to_string(header_.e_machine) + ")"},
      {"a 32-bit library", Make::File, thirtyTwoBit,
       "is not a shared library for this machine (it is not a 64-bit ELF file)"},
      {"a big-endian library", Make::File, bigEndian,
       "is not a shared library for this machine (it is not a little-endian ELF file)"},
      {"no program headers", Make::File, noProgramHeaders,
       "is damaged: its ELF header describes no usable program headers"},
      {"a segment whose end overflows", Make::File, segmentPastAnyFile,
       "is damaged: a loadable segment lies past any file"},
      {"program headers whose end overflows", Make::File, tablePastAnyFile,
       "is damaged: its program headers lie past any file"},
      {"a folder", Make::Folder, "", "is not a regular file"},
      {"no file", Make::Nothing, "", "cannot be opened: No such file or directory"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh name per case: the loader knows an accepted file by its path.
    const std::string path = folder_ + "/library-" + std::to_string(index++) + ".metallib";
    if (c.make == Make::File) {
      std::ofstream(path, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    } else if (c.make == Make::Folder) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    std::string why = "stale";
    EXPECT_EQ(KalvOs::CheckLoadableLibrary(path, why), c.problem.empty());
    EXPECT_EQ(why, c.problem.empty() ? "" : path + " " + c.problem);

    KalvStatus status;
    const std::unique_ptr<KalvCppKernelLibrary> library = KalvCppKernelLibrary::Open(path, &status);
    if (c.problem.empty()) {
      ASSERT_NE(library, nullptr) << status.message;
      for (int k = 0; k < kKalvKernelCount; ++k) EXPECT_NE(library->Entry(static_cast<KalvKernelId>(k)), nullptr);
    } else {
      EXPECT_EQ(library, nullptr);
      EXPECT_FALSE(status.ok);
      EXPECT_EQ(status.message, "cannot load kernel library " + path + ": " + path + " " + c.problem);
      EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "a refused file is never loaded";
    }
  }
  std::string why;
  EXPECT_FALSE(KalvOs::CheckLoadableLibrary("", why));
  EXPECT_EQ(why, "no library named (an empty path)");
}

// A bare name is a file in the current folder, as the loader is handed it.
TEST_F(DamagedKernelLibrary, ABareNameIsCheckedInTheCurrentFolder) {
  const std::string cut = whole_.substr(0, whole_.size() / 2);
  std::ofstream(folder_ + "/cut.metallib", std::ios::binary).write(cut.data(), static_cast<std::streamsize>(cut.size()));
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  KalvStatus status;
  const bool refused = KalvCppKernelLibrary::Open("cut.metallib", &status) == nullptr;
  ASSERT_EQ(chdir(before), 0);
  EXPECT_TRUE(refused);
  EXPECT_EQ(status.message, "cannot load kernel library cut.metallib: cut.metallib is damaged: it is cut short (its "
                            "loadable segments need " + std::to_string(segmentsEnd_) + " bytes, the file has " +
                                std::to_string(cut.size()) + ")");
}

}  // namespace
