#include "ofx/KalvOfxLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/os/KalvOs.h"

namespace KalvOfx {
namespace {

constexpr size_t kLogPathCapacity = 1024;

// The environment is read on every line, so a host that changes its
// temporary folder while running is followed.
std::string LogFolder() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP", "HOME"}) {
    std::string value = KalvOs::EnvValue(name);
    if (!value.empty()) return value;
  }
  return std::string();
}

bool WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, text, length);
    if (written <= 0) return false;
    text += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// One line; may throw std::bad_alloc, which RLog swallows.
void WriteLine(const char* format, va_list args) {
  const std::string folder = LogFolder();
  if (folder.empty()) return;
  // The separator is always added, also after a folder that ends in one.
  std::string path;
  if (!KalvOs::JoinPath(path, folder + KalvOs::kPathSeparator, "kalvotype_ofx.log", kLogPathCapacity)) {
    return; // a cut path could name another file: drop the line instead
  }
  const int fd = KalvOs::OpenPrivateFile(path.c_str(), KalvOs::OpenMode::Append);
  if (fd < 0) return;

  char stamp[32];
  const KalvOs::LocalClock now = KalvOs::LocalTimeNow();
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d] ", now.hour, now.minute, now.second);

  char stackText[1024];
  std::string heapText;
  const char* text = stackText;
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(stackText, sizeof stackText, format, args);
  size_t length = needed > 0 ? static_cast<size_t>(needed) : 0;
  if (needed >= static_cast<int>(sizeof stackText)) {
    try {
      heapText.resize(length + 1);
      std::vsnprintf(&heapText[0], heapText.size(), format, again);
      text = heapText.c_str();
    } catch (...) {
      length = sizeof stackText - 1; // no memory for the whole line: keep its start
    }
  }
  va_end(again);

  // Three writes, as lines from other threads and processes may interleave
  // anyway; each is complete on its own.
  if (WriteAll(fd, stamp, std::char_traits<char>::length(stamp)) && WriteAll(fd, text, length)) {
    WriteAll(fd, "\n", 1);
  }
  ::close(fd);
}

} // namespace

void RLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The log reports nothing, and it is called from the entry point's
  // exception handlers: nothing may leave it.
  try {
    WriteLine(format, args);
  } catch (...) {
  }
  va_end(args);
}

} // namespace KalvOfx
