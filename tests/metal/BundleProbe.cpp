// Loads a bundle binary the way a host without the Metal stand-in of its own
// does, renders the test card through the dense renderer and writes the raw
// floats to a file. Exit status 0 on success; the failure on stderr.
//   kalv_metal_bundle_probe <bundle binary> <width> <height> <output file>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "metal/KalvMetal.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/metal/MetalTestCard.h"

namespace {

int CountStandInCopies() {
  int copies = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libKalvMetalStandIn.so") != nullptr)
          ++*static_cast<int*>(data);
        return 0;
      },
      &copies);
  return copies;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <bundle binary> <width> <height> <output file>\n", argv[0]);
    return 2;
  }
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  void* bundle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (bundle == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  auto render = reinterpret_cast<decltype(&Kalv_Metal_Render_Dense_BGRA32F)>(
      dlsym(bundle, "Kalv_Metal_Render_Dense_BGRA32F"));
  auto flush = reinterpret_cast<decltype(&Kalv_Metal_Flush_Dense_BGRA32F_Cache)>(
      dlsym(bundle, "Kalv_Metal_Flush_Dense_BGRA32F_Cache"));
  if (render == nullptr || flush == nullptr) {
    std::fprintf(stderr, "entries missing\n");
    return 1;
  }
  if (CountStandInCopies() != 1) {
    std::fprintf(stderr, "%d copies of the Metal stand-in loaded\n", CountStandInCopies());
    return 1;
  }
  KalvotypeKernelParams_t params;
  if (!kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &params)) return 1;
  const std::vector<float> card = kalvmetaltest::MakeCard(w, h);
  std::vector<float> out(card.size(), 0.0f);
  char message[1024] = "";
  if (!render(&params, card.data(), out.data(), w, h, message, sizeof message)) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
  }
  flush();
  FILE* file = std::fopen(argv[4], "wb");
  const bool written = file != nullptr && std::fwrite(out.data(), sizeof(float), out.size(), file) == out.size();
  if (file != nullptr) std::fclose(file);
  return written ? 0 : 1;
}
