// A host process that does not link the Metal stand-in: it loads an OpenFX
// bundle binary as a host would and prints how many plug-ins it has. Exit 0
// when it loaded, 1 with the loader's message when it did not.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    std::printf("%s\n", error != nullptr ? error : "dlopen failed");
    return 1;
  }
  auto count = reinterpret_cast<int (*)()>(dlsym(library, "OfxGetNumberOfPlugins"));
  if (count == nullptr) return 1;
  std::printf("plug-ins: %d\n", count());
  return 0;
}
