/* The block and constants headers are shared with C-like kernel dialects:
 * they must compile as plain C. */
#include "core/KalvotypeConstants.h"
#include "core/KalvotypeKernelParams.h"

typedef char kalv_block_is_640_bytes[sizeof(KalvotypeKernelParams_t) == KALV_KERNEL_PARAMS_SIZE ? 1 : -1];

int KalvSharedHeadersCompileAsC(void) {
  KalvotypeKernelParams_t params = {0};
  return (int)sizeof(kalv_block_is_640_bytes) + params.width;
}
