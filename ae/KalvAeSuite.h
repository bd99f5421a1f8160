// One host suite, acquired by name and version and released at that same
// version when the holder goes away, on every path.
#pragma once

#include "platform/aesdk/AeSdkSuites.h"

template <class Suite>
class KalvAeSuite {
 public:
  KalvAeSuite(const SPBasicSuite* basic, const char* name, int32_t version) : basic_(basic), name_(name), version_(version) {
    if (!basic_ || !basic_->AcquireSuite) {
      error_ = A_Err_GENERIC;
      return;
    }
    const void* suite = nullptr;
    error_ = basic_->AcquireSuite(name_, version_, &suite);
    // The host granted it: it must be released even when it handed back null.
    granted_ = error_ == 0;
    suite_ = granted_ ? static_cast<const Suite*>(suite) : nullptr;
  }
  ~KalvAeSuite() { Release(); }
  KalvAeSuite(const KalvAeSuite&) = delete;
  KalvAeSuite& operator=(const KalvAeSuite&) = delete;

  // The suite, or null when it could not be had.
  const Suite* get() const { return suite_; }
  const Suite* operator->() const { return suite_; }
  explicit operator bool() const { return suite_ != nullptr; }
  // The host's answer to the acquisition (0 also for a granted null suite).
  SPErr error() const { return error_; }
  int32_t version() const { return version_; }

  // Releases now; the result of the host's release (0 when nothing was held).
  SPErr Release() {
    if (!granted_) return 0;
    granted_ = false;
    suite_ = nullptr;
    return basic_->ReleaseSuite(name_, version_);
  }

 private:
  const SPBasicSuite* basic_;
  const char* name_;
  int32_t version_;
  SPErr error_ = 0;
  bool granted_ = false;
  const Suite* suite_ = nullptr;
};

// The suites that must be there: a missing one throws host error 516.
template <class Suite>
const Suite& RequireSuite(const KalvAeSuite<Suite>& suite) {
  if (!suite) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
  return *suite.get();
}
