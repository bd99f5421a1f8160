#include "platform/os/KalvLibraryCheck.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KalvOs {
namespace {

#if defined(__x86_64__)
constexpr unsigned kElfMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kElfMachine = EM_AARCH64;
#else
#error "no ELF machine known for this build's target"
#endif

// Reads `size` bytes at `offset`; false with errno set on an error or an
// early end of the file.
bool ReadAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(into);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::string CannotRead(const std::string& path) { return path + " cannot be read: " + std::strerror(errno); }

// `part` with its verb: "ELF header needs".
std::string CutShort(const std::string& path, const char* part, std::uint64_t need, std::uint64_t have) {
  return path + " is damaged: it is cut short (its " + part + " " + std::to_string(need) + " bytes, the file has " +
         std::to_string(have) + ")";
}

struct ClosesFd {
  int fd;
  ~ClosesFd() { ::close(fd); }
};

std::string ElfTypeName(unsigned type) {
  switch (type) {
    case ET_REL: return "a relocatable object";
    case ET_EXEC: return "an executable";
    case ET_CORE: return "a core dump";
    default: return "of ELF type " + std::to_string(type);
  }
}

// What one loadable segment maps from the file: `size` bytes at `offset`,
// to `address`. The rest of its memory is zeros, never read from the file.
struct FileBacked {
  std::uint64_t offset, address, size;
};

// The part that maps all `length` bytes at `address`, or none.
const FileBacked* PartMapping(const std::vector<FileBacked>& parts, std::uint64_t address, std::uint64_t length) {
  for (const FileBacked& part : parts) {
    if (address < part.address) continue;
    const std::uint64_t into = address - part.address;
    if (into <= part.size && length <= part.size - into) return &part;
  }
  return nullptr;
}

// What the loader follows from the dynamic section to the files it loads next.
struct Dependencies {
  std::vector<std::string> needed;
  std::string runPath;  // DT_RUNPATH, else DT_RPATH: the loader reads one of them
};

// The ELF header and the loadable segments; fills `parts` and `dynamics`.
std::string SegmentProblem(int fd, const std::string& path, std::vector<FileBacked>& parts,
                           std::vector<Elf64_Phdr>& dynamics) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return path + " cannot be examined: " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) return path + " is empty";
  Elf64_Ehdr header{};
  const std::uint64_t headerPart = std::min<std::uint64_t>(size, sizeof header);
  if (!ReadAt(fd, &header, static_cast<std::size_t>(headerPart), 0)) return CannotRead(path);
  if (std::memcmp(header.e_ident, ELFMAG, std::min<std::uint64_t>(headerPart, SELFMAG)) != 0)
    return path + " is not a shared library (it does not begin with an ELF header)";
  if (headerPart < sizeof header) return CutShort(path, "ELF header needs", sizeof header, size);
  if (header.e_ident[EI_CLASS] != ELFCLASS64)
    return path + " is not a shared library for this machine (it is not a 64-bit ELF file)";
  if (header.e_ident[EI_DATA] != ELFDATA2LSB)
    return path + " is not a shared library for this machine (it is not a little-endian ELF file)";
  if (header.e_machine != kElfMachine)
    return path + " is not a shared library for this machine (it is for ELF machine " +
           std::to_string(header.e_machine) + ", this build for " + std::to_string(kElfMachine) + ")";
  if (header.e_type != ET_DYN) return path + " is not a shared library (it is " + ElfTypeName(header.e_type) + ")";
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
    return path + " is damaged: its ELF header describes no usable program headers";
  // Neither term can overflow: e_phnum and e_phentsize are 16 bits.
  const std::uint64_t tableBytes = std::uint64_t(header.e_phnum) * header.e_phentsize;
  if (header.e_phoff > size || tableBytes > size - header.e_phoff)
    return header.e_phoff > UINT64_MAX - tableBytes
               ? path + " is damaged: its program headers lie past any file"
               : CutShort(path, "program headers need", header.e_phoff + tableBytes, size);
  std::vector<Elf64_Phdr> table(header.e_phnum);
  if (!ReadAt(fd, table.data(), static_cast<std::size_t>(tableBytes), header.e_phoff)) return CannotRead(path);
  std::uint64_t need = 0;
  bool loadable = false;
  for (const Elf64_Phdr& segment : table) {
    if (segment.p_type == PT_DYNAMIC) dynamics.push_back(segment);
    if (segment.p_type != PT_LOAD) continue;
    loadable = true;
    // The loader maps the file's bytes and clears the rest of the memory up
    // to the segment's end: a segment smaller in memory than in the file
    // clears what lies before its own start.
    if (segment.p_memsz < segment.p_filesz)
      return path + " is damaged: a loadable segment is smaller in memory (" + std::to_string(segment.p_memsz) +
             " bytes) than in the file (" + std::to_string(segment.p_filesz) + " bytes)";
    if (segment.p_vaddr > UINT64_MAX - segment.p_memsz)
      return path + " is damaged: a loadable segment lies past any address";
    // A segment with no bytes in the file maps none.
    if (segment.p_filesz == 0) continue;
    if (segment.p_offset > UINT64_MAX - segment.p_filesz)
      return path + " is damaged: a loadable segment lies past any file";
    need = std::max(need, segment.p_offset + segment.p_filesz);
    parts.push_back({segment.p_offset, segment.p_vaddr, segment.p_filesz});
  }
  if (!loadable) return path + " is damaged: it has no loadable segments";
  if (need > size) return CutShort(path, "loadable segments need", need, size);
  return {};
}

// The text at file offset `at`, ending with a zero before `end`. False with
// errno set on a read error, with errno 0 when no zero comes before `end`.
bool ReadText(int fd, std::uint64_t at, std::uint64_t end, std::string& text) {
  text.clear();
  char chunk[256];
  while (at < end) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, end - at));
    if (!ReadAt(fd, chunk, want, at)) return false;
    if (const void* zero = std::memchr(chunk, 0, want)) {
      text.append(chunk, static_cast<std::size_t>(static_cast<const char*>(zero) - chunk));
      return true;
    }
    text.append(chunk, want);
    at += want;
  }
  errno = 0;
  return false;
}

// The dynamic section as the loader reads it: from memory, by address, until
// its DT_NULL entry, then the tables it names by address.
std::string DynamicProblem(int fd, const std::string& path, const std::vector<FileBacked>& parts,
                           const Elf64_Phdr& dynamic, Dependencies& dependencies) {
  const FileBacked* home = PartMapping(parts, dynamic.p_vaddr, std::max<std::uint64_t>(dynamic.p_filesz, 1));
  if (home == nullptr || dynamic.p_offset != home->offset + (dynamic.p_vaddr - home->address))
    return path + " is damaged: its dynamic segment lies outside what its loadable segments map from the file";

  struct Named {
    bool present = false;
    std::uint64_t value = 0;
  };
  Named strtab, strsz, symtab, hash, gnuHash, runPath, rPath;
  std::vector<std::uint64_t> needed;
  bool ended = false;
  Elf64_Dyn chunk[64];
  const std::uint64_t count = dynamic.p_filesz / sizeof(Elf64_Dyn);
  for (std::uint64_t first = 0; first < count && !ended; first += std::size(chunk)) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(std::size(chunk), count - first));
    if (!ReadAt(fd, chunk, n * sizeof(Elf64_Dyn), dynamic.p_offset + first * sizeof(Elf64_Dyn)))
      return CannotRead(path);
    for (std::size_t i = 0; i < n && !ended; ++i) {
      const Elf64_Dyn& entry = chunk[i];
      auto keep = [&entry](Named& named) { named = {true, entry.d_un.d_val}; };
      switch (entry.d_tag) {
        case DT_NULL:
          ended = true;
          if (first + i == 0) return path + " is damaged: its dynamic section is empty";
          break;
        case DT_STRTAB: keep(strtab); break;
        case DT_STRSZ: keep(strsz); break;
        case DT_SYMTAB: keep(symtab); break;
        case DT_HASH: keep(hash); break;
        case DT_GNU_HASH: keep(gnuHash); break;
        case DT_RUNPATH: keep(runPath); break;
        case DT_RPATH: keep(rPath); break;
        case DT_NEEDED: needed.push_back(entry.d_un.d_val); break;
        default: break;
      }
    }
  }
  if (!ended) return path + " is damaged: its dynamic section does not end inside its segment";
  if (!strtab.present) return path + " is damaged: its dynamic section names no string table (DT_STRTAB)";
  if (!symtab.present) return path + " is damaged: its dynamic section names no symbol table (DT_SYMTAB)";
  if (!hash.present && !gnuHash.present)
    return path + " is damaged: its dynamic section names no hash table (DT_HASH or DT_GNU_HASH)";

  // Each table at least as long as its fixed head.
  struct Table {
    const Named& named;
    std::uint64_t length;
    const char* name;
  };
  const Table tables[] = {
      {strtab, std::max<std::uint64_t>(strsz.value, 1), "string table (DT_STRTAB)"},
      {symtab, sizeof(Elf64_Sym), "symbol table (DT_SYMTAB)"},
      {hash, 2 * sizeof(Elf64_Word), "hash table (DT_HASH)"},
      {gnuHash, 4 * sizeof(Elf64_Word), "hash table (DT_GNU_HASH)"},
  };
  for (const Table& table : tables) {
    if (table.named.present && PartMapping(parts, table.named.value, table.length) == nullptr)
      return path + " is damaged: its " + table.name + " lies outside what its loadable segments map from the file";
  }

  // The names the loader reads next: the libraries needed and the run path.
  const FileBacked* strings = PartMapping(parts, strtab.value, 1);
  const std::uint64_t stringsAt = strings->offset + (strtab.value - strings->address);
  const std::uint64_t stringsEnd =
      strsz.present ? stringsAt + strsz.value : strings->offset + strings->size;
  auto text = [&](std::uint64_t offset, std::string& into) -> std::string {
    const std::string outside = path + " is damaged: its dynamic section names a text outside its string table";
    if (offset >= stringsEnd - stringsAt) return outside;
    if (ReadText(fd, stringsAt + offset, stringsEnd, into)) return {};
    return errno != 0 ? CannotRead(path) : outside;
  };
  for (std::uint64_t offset : needed) {
    std::string name;
    if (std::string problem = text(offset, name); !problem.empty()) return problem;
    dependencies.needed.push_back(std::move(name));
  }
  if (const Named& chosen = runPath.present ? runPath : rPath; chosen.present) {
    if (std::string problem = text(chosen.value, dependencies.runPath); !problem.empty()) return problem;
  }
  return {};
}

// The folders of a run path that the library's own folder names ($ORIGIN),
// with that folder put in. Entries naming any other folder are the system's.
std::vector<std::string> OriginFolders(const std::string& runPath, const std::string& origin) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  while (start <= runPath.size()) {
    std::size_t end = runPath.find(':', start);
    if (end == std::string::npos) end = runPath.size();
    std::string entry = runPath.substr(start, end - start);
    start = end + 1;
    bool fromOrigin = false;
    for (const std::string token : {"${ORIGIN}", "$ORIGIN"}) {
      for (std::size_t at = 0; (at = entry.find(token, at)) != std::string::npos;) {
        const std::size_t after = at + token.size();
        // "$ORIGINAL" is another token.
        if (token[1] != '{' && after < entry.size() && (std::isalnum(static_cast<unsigned char>(entry[after])) ||
                                                        entry[after] == '_')) {
          at = after;
          continue;
        }
        entry.replace(at, token.size(), origin);
        at += origin.size();
        fromOrigin = true;
      }
    }
    if (fromOrigin && entry.find('$') == std::string::npos) folders.push_back(entry);
  }
  return folders;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The verdict on the file at `path` and the libraries it brings from beside
// it; `visited` holds the files already examined, so a cycle ends.
std::string LibraryProblem(const std::string& path, std::set<std::string>& visited) {
  visited.insert(path);
  // Non-blocking, so a FIFO at the name cannot hold the open; only a regular
  // file passes. The file can still change between this check and the load:
  // no concern for the interrupted copy that this guards against.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return path + " cannot be opened: " + std::strerror(errno);
  Dependencies dependencies;
  {
    const ClosesFd closes{fd};
    std::vector<FileBacked> parts;
    std::vector<Elf64_Phdr> dynamics;
    if (std::string problem = SegmentProblem(fd, path, parts, dynamics); !problem.empty()) return problem;
    if (dynamics.empty()) return path + " is damaged: it has no dynamic segment";
    // The loader keeps the last one.
    for (const Elf64_Phdr& dynamic : dynamics) {
      dependencies = {};
      if (std::string problem = DynamicProblem(fd, path, parts, dynamic, dependencies); !problem.empty())
        return problem;
    }
  }
  // The loader opens the first file of that name in the run path's folders.
  const std::vector<std::string> folders = OriginFolders(dependencies.runPath, FolderOf(path));
  for (const std::string& name : dependencies.needed) {
    if (name.find('/') != std::string::npos) continue;  // a path of its own, not a name looked up
    for (const std::string& folder : folders) {
      const std::string beside = folder + "/" + name;
      struct stat st {};
      if (::stat(beside.c_str(), &st) != 0) continue;
      if (visited.count(beside) != 0) break;
      if (std::string problem = LibraryProblem(beside, visited); !problem.empty())
        return problem + " (needed by " + path + ")";
      break;
    }
  }
  return {};
}

}  // namespace

bool CheckLoadableLibrary(const std::string& path, std::string& why) {
  why.clear();
  if (path.empty()) {
    why = "no library named (an empty path)";
    return false;
  }
  std::set<std::string> visited;
  why = LibraryProblem(path, visited);
  return why.empty();
}

}  // namespace KalvOs
