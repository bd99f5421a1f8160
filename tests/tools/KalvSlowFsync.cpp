// Loaded before a program under test (LD_PRELOAD): every fsync waits a
// minute (KALV_SLOW_FSYNC_SECONDS, if set) before it runs, which holds a file
// replacement between its write and its rename long enough for a test to
// interrupt it there.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  const char* seconds = getenv("KALV_SLOW_FSYNC_SECONDS");
  const int wait = seconds ? atoi(seconds) : 60;
  for (int second = 0; second < wait; ++second) sleep(1);
  return real ? real(fd) : 0;
}
