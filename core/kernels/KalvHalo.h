// Halo blur: nine taps of fixed Gaussian weights along one direction.
// Run twice (horizontal, then vertical) between the screens and the ink pass;
// the four lanes are blurred alike and independently.
#ifndef KALV_HALO_H
#define KALV_HALO_H

// exp(-k*k/8) normalised over k = -4..4 (standard deviation two steps).
#define KALV_HALO_WEIGHT0 0.20416368871516756f
#define KALV_HALO_WEIGHT1 0.18017382291138086f
#define KALV_HALO_WEIGHT2 0.12383154862992032f
#define KALV_HALO_WEIGHT3 0.06628224528792877f
#define KALV_HALO_WEIGHT4 0.02763055259194701f

// One tap at k steps from pixel (x, y): nearest pixel with halves going up
// (truncation of coordinate + 0.5), clamped into the window.
KALV_FN float4 KalvHaloTap(KALV_IN_BUFFER(inSrc), float x, float y, float stepX, float stepY,
                           float k, int srcPitch, int width, int height, int is16f) {
  int tx = (int)(x + stepX * k + 0.5f);
  int ty = (int)(y + stepY * k + 0.5f);
  tx = tx < 0 ? 0 : (tx > width - 1 ? width - 1 : tx);
  ty = ty < 0 ? 0 : (ty > height - 1 ? height - 1 : ty);
  return ReadFloat4(inSrc, ty * srcPitch + tx, is16f);
}

KALV_FN void KalvHaloBody(uint2 xy, KALV_IN_BUFFER(inSrc), KALV_OUT_BUFFER(outDst),
                          KalvHaloKernelValues v) {
  if (xy.x >= v.inWidth || xy.y >= v.inHeight) return;

  const float stepLen = fmax(v.haloRadius * 0.25f, 0.5f);
  const float sx = v.directionX * stepLen;
  const float sy = v.directionY * stepLen;
  const float x = (float)xy.x;
  const float y = (float)xy.y;
  const int w = (int)v.inWidth;
  const int h = (int)v.inHeight;

  const float4 c = KalvHaloTap(inSrc, x, y, sx, sy, 0.0f, v.inSrcPitch, w, h, v.in16f);
  const float4 p1 = KalvHaloTap(inSrc, x, y, sx, sy, 1.0f, v.inSrcPitch, w, h, v.in16f);
  const float4 m1 = KalvHaloTap(inSrc, x, y, sx, sy, -1.0f, v.inSrcPitch, w, h, v.in16f);
  const float4 p2 = KalvHaloTap(inSrc, x, y, sx, sy, 2.0f, v.inSrcPitch, w, h, v.in16f);
  const float4 m2 = KalvHaloTap(inSrc, x, y, sx, sy, -2.0f, v.inSrcPitch, w, h, v.in16f);
  const float4 p3 = KalvHaloTap(inSrc, x, y, sx, sy, 3.0f, v.inSrcPitch, w, h, v.in16f);
  const float4 m3 = KalvHaloTap(inSrc, x, y, sx, sy, -3.0f, v.inSrcPitch, w, h, v.in16f);
  const float4 p4 = KalvHaloTap(inSrc, x, y, sx, sy, 4.0f, v.inSrcPitch, w, h, v.in16f);
  const float4 m4 = KalvHaloTap(inSrc, x, y, sx, sy, -4.0f, v.inSrcPitch, w, h, v.in16f);

  const float4 sum = c * KALV_HALO_WEIGHT0 + (p1 + m1) * KALV_HALO_WEIGHT1 +
                     (p2 + m2) * KALV_HALO_WEIGHT2 + (p3 + m3) * KALV_HALO_WEIGHT3 +
                     (p4 + m4) * KALV_HALO_WEIGHT4;
  WriteFloat4(sum, outDst, (int)xy.y * v.inDstPitch + (int)xy.x, v.in16f);
}

KALV_DEFINE_KERNEL(KalvHaloKernel, KalvHaloBody, KALV_HALO_SIGNATURE)

#endif
