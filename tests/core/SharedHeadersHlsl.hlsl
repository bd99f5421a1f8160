// The shared block and constants headers must also parse as HLSL.
#include "core/KalvotypeConstants.h"
#include "core/KalvotypeKernelParams.h"

RWByteAddressBuffer outDst : register(u0);

[numthreads(KALV_GROUP_SIZE, KALV_GROUP_SIZE, 1)]
void main(uint3 id : SV_DispatchThreadID) {
  KalvotypeKernelParams_t p = (KalvotypeKernelParams_t)0;
  KalvFloat3_t c = (KalvFloat3_t)0;
  p.width = KALV_HOST_LAYOUT_RGBA;
  outDst.Store(id.x * 4, asuint(p.plateAngleRad[1] + p.inkC[2] + c.g + (float)p.width));
}
