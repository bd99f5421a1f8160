/*
 * Buffers stream output in a fixed array and pushes it to a descriptor with write, looping over
 * partial writes. Both overflow and xsputn drain the buffer through sync, which hands it to
 * WriteAll. Once error_ holds a failure, WriteAll refuses every later write, and Flush reports
 * that first failure.
 */
#include "platform/os/KalvCheckedWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace KalvOs {

CheckedWriter::CheckedWriter(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

int CheckedWriter::Flush() {
  sync();
  return error_;
}

void CheckedWriter::Fail(int error) {
  // Only the first failure is kept; a zero errno is recorded as EIO, so error_ is never set to
  // zero by a failure.
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

CheckedWriter::int_type CheckedWriter::overflow(int_type c) {
  if (sync() != 0) return traits_type::eof();
  // An EOF argument only asks for a flush; not_eof reports success without storing a byte.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int CheckedWriter::sync() {
  const bool written = WriteAll(pbase(), std::size_t(pptr() - pbase()));
  // The buffer is reset even after a failed write, so unwritten bytes are dropped instead of being
  // resent.
  setp(buffer_, buffer_ + sizeof buffer_);
  return written ? 0 : -1;
}

std::streamsize CheckedWriter::xsputn(const char* data, std::streamsize count) {
  if (count <= 0) return 0;
  // What fits joins the buffer; a larger block goes straight out after it.
  if (count <= epptr() - pptr()) {
    std::memcpy(pptr(), data, std::size_t(count));
    pbump(int(count));
    return count;
  }
  // A block larger than the free space goes out directly after the buffered bytes, which keeps the
  // bytes in order; 0 signals failure.
  if (sync() != 0 || !WriteAll(data, std::size_t(count))) return 0;
  return count;
}

bool CheckedWriter::WriteAll(const char* data, std::size_t size) {
  if (error_ != 0) return false;
  if (size == 0) return true;
  if (fd_ < 0) {
    Fail(EBADF);
    return false;
  }
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes would loop forever, so it is treated as an EIO failure.
    if (n <= 0) {
      Fail(n < 0 ? errno : EIO);
      return false;
    }
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

}  // namespace KalvOs
