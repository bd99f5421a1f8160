// A module resource directory holding RCDATA 30001-30008 (language 1033)
// whose bytes are all KALV_DECOY_MARK: a lookup that lands in the wrong
// module returns these instead of the module's own.
#include "platform/win32/KalvWin32.h"

namespace {
const unsigned char kDecoy[8] = {KALV_DECOY_MARK, KALV_DECOY_MARK, KALV_DECOY_MARK, KALV_DECOY_MARK,
                                 KALV_DECOY_MARK, KALV_DECOY_MARK, KALV_DECOY_MARK, KALV_DECOY_MARK};
const KalvWin32Resource kResources[] = {
    {10, 30001, 1033, kDecoy, 8}, {10, 30002, 1033, kDecoy, 8}, {10, 30003, 1033, kDecoy, 8},
    {10, 30004, 1033, kDecoy, 8}, {10, 30005, 1033, kDecoy, 8}, {10, 30006, 1033, kDecoy, 8},
    {10, 30007, 1033, kDecoy, 8}, {10, 30008, 1033, kDecoy, 7},
};
}  // namespace

extern "C" __attribute__((visibility("default"))) const KalvWin32ResourceDirectory* KalvWin32ModuleResources() {
  static const KalvWin32ResourceDirectory directory = {8, kResources};
  return &directory;
}
