// A stream buffer that writes to a file descriptor and remembers why a write
// failed, for output whose loss must be reported: a report, a listing, a
// program's product on standard output.
#pragma once

#include <cstddef>
#include <streambuf>

namespace KalvOs {

// Writes through a buffer to a descriptor it does not own, and keeps the
// errno of the first write that failed. After a failure it writes nothing
// more, so what reached the file is a prefix of the output, never output
// with a hole in it.
class CheckedWriter final : public std::streambuf {
 public:
  // A negative descriptor stands for one that is closed: nothing is
  // written, and the first byte asked for fails with EBADF.
  explicit CheckedWriter(int fd);
  CheckedWriter(const CheckedWriter&) = delete;
  CheckedWriter& operator=(const CheckedWriter&) = delete;

  // Writes what is buffered; returns the errno of the first failure so far,
  // 0 when none.
  int Flush();
  int Error() const { return error_; }
  // Records a failure met outside the writes (the descriptor's close).
  void Fail(int error);

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;

 private:
  bool WriteAll(const char* data, std::size_t size);

  int fd_;
  int error_ = 0;
  char buffer_[4096];
};

}  // namespace KalvOs
