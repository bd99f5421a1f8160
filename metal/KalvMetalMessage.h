// The back end's one-message-per-failure rule: snprintf into the caller's
// buffer when there is one.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

__attribute__((format(printf, 3, 4))) inline void KalvMetalWriteMessage(char* message,
                                                                        size_t messageSize,
                                                                        const char* format, ...) {
  if (message == nullptr || messageSize == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, messageSize, format, args);
  va_end(args);
}
