// kalvotype-params: prints the kernel parameter block that a freshly applied
// effect renders a 1920x1080 frame with (every control at its catalogue
// default), field by field, after checking the parameter catalogue.
#include <cstdio>
#include <new>
#include <string>

#include "KalvKernelParamsText.h"
#include "KalvParamValueStore.h"
#include "core/KalvKernelParamBuilder.h"
#include "core/KalvParamSpec.h"
#include "platform/os/KalvStandardOutput.h"

namespace {

int Run() {
  const std::string defect = KalvOfx::CheckParamSpecCatalog();
  if (!defect.empty()) {
    std::fprintf(stderr, "kalvotype-params: %s\n", defect.c_str());
    return 1;
  }

  const int width = 1920;
  const int height = 1080;
  // Whole frame, RGBA float pixels, tightly packed rows.
  const KalvImageLayout layout = {width, height, 0, 2, width, width, width, height, 0, 0, 0, 0};
  KalvParamValueStore reader;  // every row at its catalogue default
  KalvotypeKernelParams_t params;
  if (!KalvBuildKernelParams(reader, layout, &params)) {
    std::fprintf(stderr, "kalvotype-params: a catalogue default could not be read\n");
    return 1;
  }

  std::printf("Kalvotype kernel parameter block (%zu bytes), catalogue defaults, %dx%d frame\n",
              sizeof params, width, height);
  std::printf("offset  field                value\n");
  std::fputs(KalvDescribeKernelParams(params).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return KalvOs::RunWithCheckedStandardOutput("kalvotype-params", [&] {
    // It prints one block, of the defaults: an argument would be ignored.
    if (argc > 1) {
      std::fprintf(stderr, "kalvotype-params: it takes no arguments, not '%s'\n", argv[1]);
      return 2;
    }
    try {
      return Run();
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "kalvotype-params: out of memory\n");
      return 1;
    }
  });
}
