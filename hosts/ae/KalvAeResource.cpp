/*
 * Reads a resource out of a 64-bit ELF module by loading the whole file, finding the section-name
 * table through the header, and scanning the section headers for one named
 * ".rsrc.<type>.<id>.<language>". The first matching section's bytes are copied out. Every failure
 * returns false, with a message prefixed by the path.
 */
#include "hosts/ae/KalvAeResource.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace KalvAeHost {

bool ReadModuleResource(const std::string& path, const std::string& type, int id, int language,
                        std::vector<uint8_t>* bytes, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, so the size check below reports it as not an ELF
  // module.
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      file[EI_CLASS] != ELFCLASS64)
    return fail("not a 64-bit ELF module");
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  auto section = [&](size_t index, Elf64_Shdr& out) {
    // Offset of header index, e.g. e_shoff 4096, e_shentsize 64, index 3 gives 4288; headers past
    // the file end are refused.
    const size_t at = header.e_shoff + index * header.e_shentsize;
    if (at + sizeof out > file.size()) return false;
    std::memcpy(&out, file.data() + at, sizeof out);
    return true;
  };
  Elf64_Shdr names;
  if (!section(header.e_shstrndx, names) || names.sh_offset + names.sh_size > file.size())
    return fail("no section names");
  // For example, type "PiPL", id 16000 and language 0 give ".rsrc.PiPL.16000.0".
  const std::string wanted = ".rsrc." + type + "." + std::to_string(id) + "." + std::to_string(language);
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr s;
    if (!section(i, s) || s.sh_name >= names.sh_size) continue;
    const char* name = reinterpret_cast<const char*>(file.data() + names.sh_offset + s.sh_name);
    if (wanted != name) continue;
    // The first section with the name decides: a bad range fails rather than searching on.
    if (s.sh_offset + s.sh_size > file.size()) return fail("resource section out of the file");
    bytes->assign(file.begin() + long(s.sh_offset), file.begin() + long(s.sh_offset + s.sh_size));
    return true;
  }
  return fail("no resource " + wanted);
}

}  // namespace KalvAeHost
