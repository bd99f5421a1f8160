// Where a built library's parts lie, read from its bytes independently of the
// loader's check, so tests damage exactly what the loader reads at any
// optimisation level (a Debug build's sections make the file twice as long,
// and half of it lies past everything the loader maps).
#pragma once

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace KalvTest {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ElfLayout {
  Elf64_Ehdr header{};
  std::vector<Elf64_Phdr> segments;  // the program headers, in order
  std::uint64_t loadableEnd = 0;     // where the last byte the loadable segments map from the file ends
  int dynamicIndex = -1;             // the dynamic segment's program header
  int dynamicLoadIndex = -1;        // the loadable segment that holds it

  // The file offset of program header `index`.
  std::uint64_t SegmentOffset(int index) const { return header.e_phoff + std::uint64_t(index) * sizeof(Elf64_Phdr); }
  const Elf64_Phdr& Dynamic() const { return segments.at(static_cast<std::size_t>(dynamicIndex)); }
};

// The layout of a 64-bit ELF file in `bytes`; a file that is none gives an
// empty layout, which a test's assertions then catch.
inline ElfLayout ReadElfLayout(const std::string& bytes) {
  ElfLayout layout;
  if (bytes.size() < sizeof layout.header) return layout;
  std::memcpy(&layout.header, bytes.data(), sizeof layout.header);
  if (layout.header.e_phentsize != sizeof(Elf64_Phdr) ||
      layout.header.e_phoff + layout.header.e_phnum * sizeof(Elf64_Phdr) > bytes.size())
    return layout;
  for (unsigned i = 0; i < layout.header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    std::memcpy(&segment, bytes.data() + layout.header.e_phoff + i * sizeof segment, sizeof segment);
    layout.segments.push_back(segment);
    if (segment.p_type == PT_DYNAMIC) layout.dynamicIndex = static_cast<int>(i);
    if (segment.p_type == PT_LOAD)
      layout.loadableEnd = std::max<std::uint64_t>(layout.loadableEnd, segment.p_offset + segment.p_filesz);
  }
  if (layout.dynamicIndex >= 0) {
    const Elf64_Phdr& dynamic = layout.Dynamic();
    for (std::size_t i = 0; i < layout.segments.size(); ++i) {
      const Elf64_Phdr& s = layout.segments[i];
      if (s.p_type == PT_LOAD && s.p_offset <= dynamic.p_offset && dynamic.p_offset < s.p_offset + s.p_filesz)
        layout.dynamicLoadIndex = static_cast<int>(i);
    }
  }
  return layout;
}

inline ElfLayout ReadElfLayoutOfFile(const std::string& path) { return ReadElfLayout(ReadBytes(path)); }

}  // namespace KalvTest
