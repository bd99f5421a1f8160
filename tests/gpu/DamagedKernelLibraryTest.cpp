// A kernel library that is damaged (cut short by an interrupted copy, or
// padded back to its length with zeros), empty, or no library for this machine
// is refused before the dynamic loader maps it: the check names the file and
// says what is wrong, and the kernel library loader refuses it with that
// message instead of dying of SIGBUS or SIGSEGV. A copy that lost only what
// the loader never reads (the section headers at its end) loads.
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
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/KalvCppKernelLibrary.h"
#include "platform/os/KalvLibraryCheck.h"
#include "tests/os/KalvElfLayout.h"

namespace {

// Overwrites sizeof(Field) bytes at `offset` with the value's host-order bytes, which corrupts one
// header field of a copy. The caller must keep offset + sizeof(Field) inside `bytes`.
template <typename Field>
void Patch(std::string& bytes, std::size_t offset, Field value) {
  std::memcpy(&bytes[offset], &value, sizeof value);
}

class DamagedKernelLibrary : public testing::Test {
 protected:
  // Makes a private temporary folder, then reads the built kernel library and its ELF layout.
  // Every damaged case takes its offsets from this layout, so the assertions below check that the
  // library has the shape those cases rely on.
  void SetUp() override {
    char pattern[] = "/tmp/kalv-damaged-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    whole_ = KalvTest::ReadBytes(KALV_KERNEL_LIBRARY_FILE);
    layout_ = KalvTest::ReadElfLayout(whole_);
    header_ = layout_.header;
    segmentsEnd_ = layout_.loadableEnd;
    ASSERT_FALSE(layout_.segments.empty());
    // The loop ends at the first PT_LOAD. firstLoad_ cannot legitimately be 0, because the ELF
    // header occupies offset 0, so a value of 0 means no loadable segment was found.
    for (std::size_t i = 0; i < layout_.segments.size() && firstLoad_ == 0; ++i) {
      if (layout_.segments[i].p_type == PT_LOAD) firstLoad_ = layout_.SegmentOffset(static_cast<int>(i));
    }
    ASSERT_GT(firstLoad_, 0u);
    ASSERT_GE(layout_.dynamicLoadIndex, 0);
    // The section headers lie past the segments: a cut between the two loses
    // nothing the loader reads.
    ASSERT_LT(segmentsEnd_, whole_.size() - 1);
    // Half of segmentsEnd_ must lie after the program header table and before the dynamic section.
    // This lets the "cut mid-file" and "padded with zeros mid-file" cases keep intact headers
    // while losing the dynamic data.
    ASSERT_GT(segmentsEnd_ / 2, header_.e_phoff + header_.e_phnum * sizeof(Elf64_Phdr));
    ASSERT_LT(segmentsEnd_ / 2, layout_.Dynamic().p_offset);
  }
  // If mkdtemp failed, folder_ stays empty, and nothing is removed.
  void TearDown() override {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  // The whole file with each entry of its dynamic section passed through `change`.
  template <typename Change>
  std::string WithDynamicEntries(Change change) const {
    // Works on a copy, so whole_ stays intact for the other cases.
    std::string bytes = whole_;
    const Elf64_Phdr& dynamic = layout_.Dynamic();
    // Visits each whole Elf64_Dyn entry in the dynamic segment's file bytes, including entries
    // after DT_NULL. A trailing partial entry is left untouched. The memcpy round trip avoids
    // unaligned access.
    for (std::uint64_t at = dynamic.p_offset; at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz;
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry{};
      std::memcpy(&entry, bytes.data() + at, sizeof entry);
      change(entry);
      std::memcpy(&bytes[at], &entry, sizeof entry);
    }
    return bytes;
  }

  // The first `keep` bytes, then zeros to the whole file's length: an
  // interrupted copy whose size was recorded and whose data was not.
  std::string PaddedFrom(std::uint64_t keep) const {
    // Keeps the whole file's length, so the size checks pass and only the content checks can catch
    // the damage. `keep` must not exceed whole_.size().
    return whole_.substr(0, keep) + std::string(whole_.size() - keep, '\0');
  }

  // whole_ holds the intact library bytes, which every case copies from.
  std::string folder_, whole_;
  KalvTest::ElfLayout layout_;
  Elf64_Ehdr header_{};
  std::uint64_t segmentsEnd_ = 0;
  std::size_t firstLoad_ = 0;  // file offset of the first PT_LOAD header
};

TEST_F(DamagedKernelLibrary, TheCheckAndTheLoaderRefuseEachDamagedFileNamingIt) {
  const std::string sizeText = std::to_string(whole_.size());
  const std::uint64_t tableEnd = header_.e_phoff + header_.e_phnum * sizeof(Elf64_Phdr);
  // Swapping between EM_X86_64 and EM_AARCH64 guarantees a machine different from this build's.
  const unsigned otherMachine = header_.e_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  auto cutShort = [](const char* part, std::uint64_t need, std::uint64_t have) {
    return std::string("is damaged: it is cut short (its ") + part + " " + std::to_string(need) +
           " bytes, the file has " + std::to_string(have) + ")";
  };
  // Each copy below carries exactly one changed header field.
  std::string executable = whole_, otherMachineFile = whole_, thirtyTwoBit = whole_, bigEndian = whole_,
              segmentPastAnyFile = whole_, tablePastAnyFile = whole_, noProgramHeaders = whole_;
  Patch<std::uint16_t>(executable, offsetof(Elf64_Ehdr, e_type), ET_EXEC);
  Patch<std::uint16_t>(otherMachineFile, offsetof(Elf64_Ehdr, e_machine), std::uint16_t(otherMachine));
  thirtyTwoBit[EI_CLASS] = ELFCLASS32;
  bigEndian[EI_DATA] = ELFDATA2MSB;
  // An offset this close to UINT64_MAX makes offset + size wrap past 2^64, which the check must
  // report as "past any file" rather than accept.
  Patch<std::uint64_t>(segmentPastAnyFile, firstLoad_ + offsetof(Elf64_Phdr, p_offset), UINT64_MAX - 4);
  Patch<std::uint64_t>(tablePastAnyFile, offsetof(Elf64_Ehdr, e_phoff), UINT64_MAX - 8);
  Patch<std::uint16_t>(noProgramHeaders, offsetof(Elf64_Ehdr, e_phnum), 0);

  // What the loader follows once the segments are mapped.
  const Elf64_Phdr& dynamic = layout_.Dynamic();
  // dynamicHome is the loadable segment that contains the dynamic segment. dynamicHeader is the
  // file offset of the dynamic segment's own program header.
  const Elf64_Phdr& dynamicHome = layout_.segments[static_cast<std::size_t>(layout_.dynamicLoadIndex)];
  const std::uint64_t dynamicHeader = layout_.SegmentOffset(layout_.dynamicIndex);
  std::uint64_t addressEnd = 0, stringsSize = 0;
  // addressEnd is the highest virtual address covered by any PT_LOAD. Moving the dynamic segment
  // 0x1000 beyond it puts it where no segment maps.
  for (const Elf64_Phdr& segment : layout_.segments)
    if (segment.p_type == PT_LOAD) addressEnd = std::max<std::uint64_t>(addressEnd, segment.p_vaddr + segment.p_memsz);
  Elf64_Dyn firstEntry{};
  std::memcpy(&firstEntry, whole_.data() + dynamic.p_offset, sizeof firstEntry);
  // With DT_NEEDED first, the "padded with zeros after the dynamic section's first entry" case
  // keeps that one entry and loses DT_STRTAB, which produces the expected message.
  ASSERT_EQ(firstEntry.d_tag, DT_NEEDED) << "the linker lists the libraries needed first";
  // Used here only to read DT_STRSZ. The returned copy is discarded.
  WithDynamicEntries([&](const Elf64_Dyn& entry) {
    if (entry.d_tag == DT_STRSZ) stringsSize = entry.d_un.d_val;
  });
  ASSERT_GT(stringsSize, 0u);
  std::string smallerInMemory = whole_, dynamicPastTheAddresses = whole_, dynamicPastTheSegments = whole_;
  // Sets the segment's size in memory to one byte less than its size in the file.
  Patch<std::uint64_t>(smallerInMemory, layout_.SegmentOffset(layout_.dynamicLoadIndex) + offsetof(Elf64_Phdr, p_memsz),
                       dynamicHome.p_filesz - 1);
  Patch<std::uint64_t>(dynamicPastTheAddresses, dynamicHeader + offsetof(Elf64_Phdr, p_vaddr), addressEnd + 0x1000);
  // Points the dynamic segment's file offset at segmentsEnd_, just past everything the loadable
  // segments map.
  Patch<std::uint64_t>(dynamicPastTheSegments, dynamicHeader + offsetof(Elf64_Phdr, p_offset), segmentsEnd_);
  std::string zeroedDynamic = whole_;
  std::memset(&zeroedDynamic[dynamic.p_offset], 0, dynamic.p_filesz);
  const auto retag = [](Elf64_Sxword from, Elf64_Sxword to) {
    return [from, to](Elf64_Dyn& entry) {
      if (entry.d_tag == from) entry.d_tag = to;
    };
  };
  const auto revalue = [](Elf64_Sxword tag, std::uint64_t to) {
    return [tag, to](Elf64_Dyn& entry) {
      if (entry.d_tag == tag) entry.d_un.d_val = to;
    };
  };
  // Turning the DT_NULL terminator into DT_DEBUG leaves the entry walk with no end inside the
  // segment.
  const std::string noEnd = WithDynamicEntries(retag(DT_NULL, DT_DEBUG));
  // Both hash kinds are retagged, because either one alone would satisfy the check.
  const std::string noHash = WithDynamicEntries([](Elf64_Dyn& entry) {
    if (entry.d_tag == DT_HASH || entry.d_tag == DT_GNU_HASH) entry.d_tag = DT_DEBUG;
  });
  const std::string noSymbols = WithDynamicEntries(retag(DT_SYMTAB, DT_DEBUG));
  const std::string stringsPastAnyAddress = WithDynamicEntries(revalue(DT_STRTAB, UINT64_MAX - 8));
  // The string table's address becomes the first byte after the file-filled part of the segment
  // that holds the dynamic section.
  const std::string stringsInTheZeros = WithDynamicEntries(revalue(DT_STRTAB, dynamicHome.p_vaddr + dynamicHome.p_filesz));
  // A name offset 5 bytes past the string table's size, DT_STRSZ.
  const std::string neededNamePastTheStrings = WithDynamicEntries(revalue(DT_NEEDED, stringsSize + 5));
  const std::string outsideTheMap = " lies outside what its loadable segments map from the file";

  // Make selects whether a case writes a file, creates a folder, or leaves the path absent.
  enum class Make { File, Folder, Nothing };
  struct Case {
    const char* name;
    Make make;
    std::string bytes;
    std::string problem;  // after the path; empty: the file loads
  };
  // A case whose `problem` is empty must pass the check and load. Every other case must be refused
  // with exactly that text after the path.
  const std::vector<Case> cases = {
      {"empty", Make::File, "", "is empty"},
      {"cut inside the ELF magic", Make::File, whole_.substr(0, 3), cutShort("ELF header needs", 64, 3)},
      {"cut inside the ELF header", Make::File, whole_.substr(0, 40), cutShort("ELF header needs", 64, 40)},
      {"cut inside the program headers", Make::File, whole_.substr(0, header_.e_phoff + 2 * sizeof(Elf64_Phdr) + 10),
       cutShort("program headers need", tableEnd, header_.e_phoff + 2 * sizeof(Elf64_Phdr) + 10)},
      {"cut mid-file", Make::File, whole_.substr(0, segmentsEnd_ / 2),
       cutShort("loadable segments need", segmentsEnd_, segmentsEnd_ / 2)},
      {"cut one byte short of the loadable segments", Make::File, whole_.substr(0, segmentsEnd_ - 1),
       cutShort("loadable segments need", segmentsEnd_, segmentsEnd_ - 1)},
      {"cut one byte short of the end (section headers only)", Make::File, whole_.substr(0, whole_.size() - 1), ""},
      {"whole", Make::File, whole_, ""},
      {"padded with zeros after the program headers", Make::File, PaddedFrom(tableEnd + 16),
       "is damaged: its dynamic section is empty"},
      {"padded with zeros mid-file", Make::File, PaddedFrom(segmentsEnd_ / 2), "is damaged: its dynamic section is empty"},
      {"padded with zeros from the dynamic section", Make::File, PaddedFrom(dynamic.p_offset),
       "is damaged: its dynamic section is empty"},
      {"padded with zeros after the dynamic section's first entry", Make::File,
       PaddedFrom(dynamic.p_offset + sizeof(Elf64_Dyn)),
       "is damaged: its dynamic section names no string table (DT_STRTAB)"},
      {"padded with zeros past the loadable segments", Make::File, PaddedFrom(segmentsEnd_), ""},
      {"a segment smaller in memory than in the file", Make::File, smallerInMemory,
       "is damaged: a loadable segment is smaller in memory (" + std::to_string(dynamicHome.p_filesz - 1) +
           " bytes) than in the file (" + std::to_string(dynamicHome.p_filesz) + " bytes)"},
      {"a dynamic segment at an address no segment maps", Make::File, dynamicPastTheAddresses,
       "is damaged: its dynamic segment" + outsideTheMap},
      {"a dynamic segment past the loadable segments in the file", Make::File, dynamicPastTheSegments,
       "is damaged: its dynamic segment" + outsideTheMap},
      {"a zeroed dynamic section", Make::File, zeroedDynamic, "is damaged: its dynamic section is empty"},
      {"a dynamic section with no end", Make::File, noEnd, "is damaged: its dynamic section does not end inside its segment"},
      {"no symbol table", Make::File, noSymbols, "is damaged: its dynamic section names no symbol table (DT_SYMTAB)"},
      {"no hash table", Make::File, noHash,
       "is damaged: its dynamic section names no hash table (DT_HASH or DT_GNU_HASH)"},
      {"a string table past any address", Make::File, stringsPastAnyAddress,
       "is damaged: its string table (DT_STRTAB)" + outsideTheMap},
      {"a string table in memory the file does not fill", Make::File, stringsInTheZeros,
       "is damaged: its string table (DT_STRTAB)" + outsideTheMap},
      {"a needed library's name past the string table", Make::File, neededNamePastTheStrings,
       "is damaged: its dynamic section names a text outside its string table"},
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
  // index gives each case its own file name.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh name per case: the loader knows an accepted file by its path.
    const std::string path = folder_ + "/library-" + std::to_string(index++) + ".metallib";
    // The ofstream is a temporary, so it closes at the end of the statement and the file is
    // complete before the check reads it.
    if (c.make == Make::File) {
      std::ofstream(path, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    } else if (c.make == Make::Folder) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    // Seeding `why` with "stale" shows that an accepted file clears the text instead of leaving
    // old contents.
    std::string why = "stale";
    EXPECT_EQ(KalvOs::CheckLoadableLibrary(path, why), c.problem.empty());
    EXPECT_EQ(why, c.problem.empty() ? "" : path + " " + c.problem);

    KalvStatus status;
    // Open must repeat the check's verdict and message, not just its boolean.
    const std::unique_ptr<KalvCppKernelLibrary> library = KalvCppKernelLibrary::Open(path, &status);
    if (c.problem.empty()) {
      ASSERT_NE(library, nullptr) << status.message;
      // An accepted library must expose an entry for every kernel id.
      for (int k = 0; k < kKalvKernelCount; ++k) EXPECT_NE(library->Entry(static_cast<KalvKernelId>(k)), nullptr);
    } else {
      // A refusal must produce a null library, a failed status, and the check's message inside the
      // loader's prefix.
      EXPECT_EQ(library, nullptr);
      EXPECT_FALSE(status.ok);
      EXPECT_EQ(status.message, "cannot load kernel library " + path + ": " + path + " " + c.problem);
      // With RTLD_NOLOAD, dlopen returns a handle only for a library already loaded, so nullptr
      // shows the refused file was never mapped. The unique per-case path keeps an earlier load
      // from matching.
      EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "a refused file is never loaded";
    }
  }
  std::string why;
  // An empty path is refused with its own message, with no path prefix.
  EXPECT_FALSE(KalvOs::CheckLoadableLibrary("", why));
  EXPECT_EQ(why, "no library named (an empty path)");
}

// A bare name is a file in the current folder, as the loader is handed it.
TEST_F(DamagedKernelLibrary, ABareNameIsCheckedInTheCurrentFolder) {
  // A file cut at half of segmentsEnd_, written into the temporary folder.
  const std::string cut = whole_.substr(0, segmentsEnd_ / 2);
  std::ofstream(folder_ + "/cut.metallib", std::ios::binary).write(cut.data(), static_cast<std::streamsize>(cut.size()));
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // The working directory is restored before any expectation runs, so a failing check cannot leave
  // later tests in the temporary folder.
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  KalvStatus status;
  // The bare name must be resolved against the current folder, and both halves of the message must
  // name it as given.
  const bool refused = KalvCppKernelLibrary::Open("cut.metallib", &status) == nullptr;
  ASSERT_EQ(chdir(before), 0);
  EXPECT_TRUE(refused);
  EXPECT_EQ(status.message, "cannot load kernel library cut.metallib: cut.metallib is damaged: it is cut short (its "
                            "loadable segments need " + std::to_string(segmentsEnd_) + " bytes, the file has " +
                                std::to_string(cut.size()) + ")");
}

}  // namespace
