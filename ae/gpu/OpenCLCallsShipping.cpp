// Shipping binding: the real OpenCL library, no way to switch it.
#include "ae/gpu/OpenCLCalls.h"

const KalvOpenCLCalls& OpenCL() { return KalvRealOpenCLCalls(); }
