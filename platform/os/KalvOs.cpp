#include "platform/os/KalvOs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace KalvOs {

std::string EnvValue(const char* name) {
  if (name == nullptr) return {};
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string TempFolder() {
  std::string tmp = EnvValue("TMPDIR");
  if (!tmp.empty() && tmp[0] == kPathSeparator) return tmp;
  return "/tmp";
}

std::string ProfileFolder() { return EnvValue("USERPROFILE"); }

bool JoinPath(std::string& out, const std::string& folder, const std::string& name,
              std::size_t capacity) {
  out.clear();
  std::string joined = folder;
  if (!joined.empty() && joined.back() != kPathSeparator) joined += kPathSeparator;
  joined += name;
  if (joined.size() + 1 > capacity) return false;
  out = std::move(joined);
  return true;
}

std::string LoadableFilePath(const std::string& path) {
  return path.find(kPathSeparator) == std::string::npos ? std::string(".") + kPathSeparator + path : path;
}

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

// The verdict on an open descriptor; empty when the file may be loaded.
std::string LibraryProblem(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return path + " cannot be examined: " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) return path + " is empty";
  Elf64_Ehdr header{};
  const std::uint64_t headerPart = std::min<std::uint64_t>(size, sizeof header);
  if (!ReadAt(fd, &header, static_cast<std::size_t>(headerPart), 0))
    return path + " cannot be read: " + std::strerror(errno);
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
  std::uint64_t need = 0;
  bool loadable = false;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (!ReadAt(fd, &segment, sizeof segment, header.e_phoff + std::uint64_t(i) * sizeof segment))
      return path + " cannot be read: " + std::strerror(errno);
    if (segment.p_type != PT_LOAD) continue;
    loadable = true;
    // A segment with no bytes in the file maps none.
    if (segment.p_filesz == 0) continue;
    if (segment.p_offset > UINT64_MAX - segment.p_filesz)
      return path + " is damaged: a loadable segment lies past any file";
    need = std::max(need, segment.p_offset + segment.p_filesz);
  }
  if (!loadable) return path + " is damaged: it has no loadable segments";
  if (need > size) return CutShort(path, "loadable segments need", need, size);
  return {};
}

}  // namespace

bool CheckLoadableLibrary(const std::string& path, std::string& why) {
  why.clear();
  if (path.empty()) {
    why = "no library named (an empty path)";
    return false;
  }
  // Non-blocking, so a FIFO at the name cannot hold the open; only a regular
  // file passes. The file can still change between this check and the load:
  // no concern for the copy cut short that this guards against.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = path + " cannot be opened: " + std::strerror(errno);
    return false;
  }
  const ClosesFd closes{fd};
  why = LibraryProblem(fd, path);
  return why.empty();
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

unsigned long ThreadId() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

LocalClock LocalTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  LocalClock clock;
  clock.year = tm.tm_year + 1900;
  clock.month = tm.tm_mon + 1;
  clock.day = tm.tm_mday;
  clock.hour = tm.tm_hour;
  clock.minute = tm.tm_min;
  clock.second = tm.tm_sec;
  clock.millisecond = static_cast<int>(ms % 1000);
  return clock;
}

namespace {

int CloseAndFail(int fd, int error) {
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int OpenPrivateFile(const char* path, OpenMode mode) {
  if (path == nullptr || path[0] == '\0') {
    errno = EINVAL;
    return -1;
  }
  // Non-blocking, so a FIFO planted at the name cannot hold the caller in
  // open until a reader turns up; only a regular file is kept.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                    (mode == OpenMode::Append ? O_APPEND : O_TRUNC);
  int fd;
  do {
    fd = ::open(path, flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return CloseAndFail(fd, errno);
  if (!S_ISREG(st.st_mode)) return CloseAndFail(fd, EINVAL);
  // Writes to the log then wait as any file write does.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return CloseAndFail(fd, errno);
  return fd;
}

std::FILE* OpenPrivateStream(const char* path, OpenMode mode) {
  const int fd = OpenPrivateFile(path, mode);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, mode == OpenMode::Append ? "a" : "w");
  if (stream == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return stream;
}

}  // namespace KalvOs
