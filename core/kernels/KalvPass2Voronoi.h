// Pass 2, Voronoi AM screen: jittered feature points, the nearest-point search
// with its strict tie-break, the union of the nine nearest dots, and the
// per-plate screen with its two lattices and 2 x 2 sub-samples.
//
// Speed without changing a bit: a feature point depends only on its cell, so
// each lattice computes the feature points its pixel needs once, into a 4 x 4
// block, and every nearest-point search and dot union of that pixel reads
// them from there. Cells that provably cannot be the nearest, or whose dots
// provably give what a far dot gives, are never hashed. The searches visit
// the cells in the same order and compare the same values as the plain
// functions below, which the pass still uses when a pixel's sub-samples
// spread over more than the block.
#ifndef KALV_PASS2_VORONOI_H
#define KALV_PASS2_VORONOI_H

// Second lattice: the first moved by 20 whole cells along grid x, so its
// borders coincide and its jitter comes from other hash cells.
#define KALV_P2_LATTICE_SHIFT 20.0f

// The cached block is anchored at integer cell coordinates; beyond this
// magnitude integers stop being exact in single precision arithmetic and the
// plain path is taken instead.
#define KALV_P2_BLOCK_COORD_LIMIT 4194304.0f

// Feature point of cell (cx, cy): the cell centre jittered by the cell hash.
KALV_FN float2 KalvP2FeaturePoint(float cx, float cy, float randomness)
{
    float2 h = KalvHash2(make_float2(cx, cy));
    return make_float2(cx + KalvMix(0.5f, h.x, randomness), cy + KalvMix(0.5f, h.y, randomness));
}

// Nearest feature point of the 3 x 3 block around p; returns (distance,
// point.x, point.y). Of equal distances the first in the order j = -1..1
// (outer), i = -1..1 (inner) wins.
KALV_FN float3 KalvVoronoiCell(float2 p, int shape, float randomness)
{
    float ipx = floor(p.x);
    float ipy = floor(p.y);
    float best = 10.0f;
    float bx = 0.0f;
    float by = 0.0f;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            float2 c = KalvP2FeaturePoint(ipx + (float)i, ipy + (float)j, randomness);
            float d = KalvCellDist(make_float2(p.x - c.x, p.y - c.y), shape);
            if (d < best) {
                best = d;
                bx = c.x;
                by = c.y;
            }
        }
    }
    return make_float3(best, bx, by);
}

// Largest coverage of the nine nearest dots, all drawn with one tone.
KALV_FN float KalvP2UnionDotInkParams(float2 p, int shape, float randomness, float4 dp)
{
    float ipx = floor(p.x);
    float ipy = floor(p.y);
    float ink = 0.0f;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            float2 c = KalvP2FeaturePoint(ipx + (float)i, ipy + (float)j, randomness);
            float t = KalvP2DotInk(KalvCellDist(make_float2(p.x - c.x, p.y - c.y), shape), dp);
            ink = KalvP2Max(ink, t);
        }
    }
    return ink;
}

KALV_FN float KalvUnionDotInk(float2 gridPos, int shape, float randomness, float channelVal, float factor,
                              float intensity, float smoothness)
{
    return KalvP2UnionDotInkParams(gridPos, shape, randomness,
                                   KalvP2DotParams(channelVal, factor, intensity, smoothness));
}

// Takes a magnified frame UV back to output space, where Pass 1 wrote it.
KALV_FN float2 KalvP2UnmagnifyUV(float2 u, float magZoom, float magCenterX, float magCenterY)
{
    if (magZoom > 1.001f) {
        return make_float2(0.5f + (u.x - magCenterX) * magZoom, 0.5f + (u.y - magCenterY) * magZoom);
    }
    return u;
}

// Feature point of cell index k of the 4 x 4 block, computed on first use.
// (A macro, because the dialect has no out-parameters and the block is a
// local array of the calling function.)
#define KALV_P2_ENSURE_POINT(k)                                                                 \
    if ((have & (1 << (k))) == 0) {                                                             \
        fp[k] = KalvP2FeaturePoint(basex + (float)((k) & 3), basey + (float)((k) >> 2), randomness); \
        have = have | (1 << (k));                                                               \
    }

// The square of the dot metric of a non-negative offset (gx, gy), ordered
// like the metric itself, so bounds compare without a square root. Used for
// lower bounds: a feature point lies within hb of its cell centre on each
// axis (hb includes a rounding margin) and every dot metric grows with |dx|
// and |dy|, so the gap between a point and that box bounds its distance to
// the cell's feature point from below.
KALV_FN float KalvP2MetricKey(float gx, float gy, int shape)
{
    if (shape == 2) {
        float ey = 1.5f * gy;
        return gx * gx + ey * ey;
    }
    if (shape == 3) {
        float l1 = gx + gy;
        return l1 * l1;
    }
    if (shape == 4) {
        float m = KalvP2Max(gx, gy);
        return m * m;
    }
    return gx * gx + gy * gy;
}

// Distance from which on a dot certainly gives exactly farInk: beyond it
// len >= 1 (the dot's radius term is 0), or, while farInk has no edge term
// (tone below the far edge), the dot's edge term is 0 as well. Generous
// margins keep the bound on the safe side of every rounding.
KALV_FN float KalvP2FarReach(float4 dp)
{
    float k = dp.y * 1.7320508f;
    float reach = 1.001f / k + 1e-5f;
    bool hard = dp.z < 1e-4f;
    float edge = hard ? 0.0f : dp.z;
    bool farZero = hard ? !(dp.x >= 1.0f) : (1.0f - dp.z >= dp.x);
    float q = 1.0f - dp.x - edge - 1e-4f;
    if (farZero && q > 0.0f) {
        reach = KalvP2Min(reach, (1.0f - sqrt(q)) * 1.001f / k + 1e-5f);
    }
    return reach;
}

// Tone of plate lane ch read where the dot of feature point (cx, cy) sits on
// the plate's stencil (grid position with the lattice shift, which is taken
// back out first). Depends only on its arguments and the dispatch's values.
KALV_FN float KalvP2FeatureTone(KALV_IN_BUFFER(inSrc), KalvPass2KernelValues v, int ch, float cx, float cy,
                                float shift, float cosNegA, float sinNegA, float blurRadius)
{
    float resW = (float)v.inFullWidth;
    float resH = (float)v.inFullHeight;
    float2 u = KalvP2GridToUVCS(make_float2(cx - shift, cy), cosNegA, sinNegA, 1.0f, 0.0f,
                                make_float4(0.0f, 0.0f, 0.0f, 0.0f), v.scale, v.halftoneAspect, resW, resH);
    u = KalvP2UnmagnifyUV(u, v.magZoom, v.magCenterX, v.magCenterY);
    return KalvP2SampleTone(inSrc, u, blurRadius, v, ch);
}

// One lattice of one plate: nearest feature point at the pixel centre p, the
// tone read there, and the mean dot union over the four sub-samples s0..s3.
// All positions are already in this lattice's grid (shift included); shift
// is taken back out of the feature point before the tone read.
//
// The tone is read where the dot sits on the plate's stencil: the feature
// point goes back to frame UV through the plate's screen angle, frequency and
// aspect only, not through its offset, rotation and skew, so a misregistered
// plate carries its image along with its screen. With no registration this is
// the dot's own place on the sheet.
//
// Cells that provably cannot be the nearest, or whose dots provably give a
// sample exactly what a far dot gives, are skipped without hashing them; the
// remaining cells are visited in the same order with the same comparisons as
// the plain search and union, so the result is the same.
KALV_FN float KalvP2Lattice(KALV_IN_BUFFER(inSrc), KalvPass2KernelValues v, int ch, float2 p, float2 s0, float2 s1,
                            float2 s2, float2 s3, float shift, float cosNegA, float sinNegA, float factor,
                            float speck, float randomness, float blurRadius)
{
    int shape = v.dotShape;

    float sx0 = KalvP2Min(KalvP2Min(s0.x, s1.x), KalvP2Min(s2.x, s3.x));
    float sy0 = KalvP2Min(KalvP2Min(s0.y, s1.y), KalvP2Min(s2.y, s3.y));
    float sx1 = KalvP2Max(KalvP2Max(s0.x, s1.x), KalvP2Max(s2.x, s3.x));
    float sy1 = KalvP2Max(KalvP2Max(s0.y, s1.y), KalvP2Max(s2.y, s3.y));
    float minX = KalvP2Min(sx0, p.x);
    float minY = KalvP2Min(sy0, p.y);
    float maxX = KalvP2Max(sx1, p.x);
    float maxY = KalvP2Max(sy1, p.y);
    // Written so that NaN positions fail the test and take the plain path;
    // inside the limit the block's cell coordinates are exact integers.
    bool inRange = (fabs(minX) < KALV_P2_BLOCK_COORD_LIMIT) && (fabs(minY) < KALV_P2_BLOCK_COORD_LIMIT) &&
                   (fabs(maxX) < KALV_P2_BLOCK_COORD_LIMIT) && (fabs(maxY) < KALV_P2_BLOCK_COORD_LIMIT);
    float lox = floor(minX);
    float loy = floor(minY);
    float hix = floor(maxX);
    float hiy = floor(maxY);
    bool cached = inRange && (hix - lox <= 1.0f) && (hiy - loy <= 1.0f);
    if (!cached) {
        float3 nearest = KalvVoronoiCell(p, shape, randomness);
        float tone = KalvP2FeatureTone(inSrc, v, ch, nearest.y, nearest.z, shift, cosNegA, sinNegA, blurRadius);
        float4 dp = KalvP2DotParams(fmax(tone - speck, 0.0f), factor, v.halftoneIntensity, v.dotSmoothness);
        float sum = KalvP2UnionDotInkParams(s0, shape, randomness, dp);
        sum = sum + KalvP2UnionDotInkParams(s1, shape, randomness, dp);
        sum = sum + KalvP2UnionDotInkParams(s2, shape, randomness, dp);
        sum = sum + KalvP2UnionDotInkParams(s3, shape, randomness, dp);
        return 0.25f * sum;
    }

    float2 fp[16];
    int have = 0;
    float basex = lox - 1.0f;
    float basey = loy - 1.0f;
    // Half extent of a feature point's box about its cell centre: the jitter
    // plus a margin far above the rounding of coordinates below the limit.
    float hb = 0.5f * randomness + 0.01f;

    // Nearest feature point. U bounds the distance to the own cell's point
    // from above, so cells whose lower bound exceeds it can never win.
    float ipx = floor(p.x);
    float ipy = floor(p.y);
    int ox = (int)(ipx - basex);
    int oy = (int)(ipy - basey);
    float ux = fabs(p.x - (ipx + 0.5f)) + hb;
    float uy = fabs(p.y - (ipy + 0.5f)) + hb;
    float upper = KalvCellDist(make_float2(ux, uy), shape) * 1.001f + 1e-5f;
    float upperKey = upper * upper;
    // Gaps between p and the feature point boxes of the three columns and
    // rows: the lower bounds are separable.
    float gxm = KalvP2Max(fabs(p.x - (ipx - 0.5f)) - hb, 0.0f);
    float gx0 = KalvP2Max(fabs(p.x - (ipx + 0.5f)) - hb, 0.0f);
    float gxp = KalvP2Max(fabs(p.x - (ipx + 1.5f)) - hb, 0.0f);
    float gym = KalvP2Max(fabs(p.y - (ipy - 0.5f)) - hb, 0.0f);
    float gy0 = KalvP2Max(fabs(p.y - (ipy + 0.5f)) - hb, 0.0f);
    float gyp = KalvP2Max(fabs(p.y - (ipy + 1.5f)) - hb, 0.0f);
    float best = 10.0f;
    float2 c = make_float2(0.0f, 0.0f);
    for (int j = -1; j <= 1; ++j) {
        float gy = (j < 0) ? gym : ((j == 0) ? gy0 : gyp);
        for (int i = -1; i <= 1; ++i) {
            float gx = (i < 0) ? gxm : ((i == 0) ? gx0 : gxp);
            if (KalvP2MetricKey(gx, gy, shape) > upperKey) {
                continue;
            }
            int k = (oy + j) * 4 + ox + i;
            KALV_P2_ENSURE_POINT(k)
            float2 f = fp[k];
            float d = KalvCellDist(make_float2(p.x - f.x, p.y - f.y), shape);
            if (d < best) {
                best = d;
                c = f;
            }
        }
    }

    // Every pixel near this dot reads the same tone: a back end may keep it
    // for the dispatch (keyed by plate, point and lattice).
    float tone = KALV_REUSE_FLOAT(ch, c.x, c.y, shift,
                                  KalvP2FeatureTone(inSrc, v, ch, c.x, c.y, shift, cosNegA, sinNegA, blurRadius));
    float4 dp = KalvP2DotParams(KalvP2Max(tone - speck, 0.0f), factor, v.halftoneIntensity, v.dotSmoothness);
    float farInk = KalvP2FarInk(dp);
    float reach = KalvP2FarReach(dp);

    // The nine cells of each sub-sample as a mask over the block (3 x 3 bits
    // 0x777 moved to the sample's cell).
    int m0 = 0x777 << (((int)(floor(s0.y) - basey) - 1) * 4 + (int)(floor(s0.x) - basex) - 1);
    int m1 = 0x777 << (((int)(floor(s1.y) - basey) - 1) * 4 + (int)(floor(s1.x) - basex) - 1);
    int m2 = 0x777 << (((int)(floor(s2.y) - basey) - 1) * 4 + (int)(floor(s2.x) - basex) - 1);
    int m3 = 0x777 << (((int)(floor(s3.y) - basey) - 1) * 4 + (int)(floor(s3.x) - basex) - 1);

    // Most pixels lie in one cell with all their sub-samples: then every
    // sample unions the same nine dots as the centre searched, and two cases
    // need no union at all.
    int pm = 0x777 << ((oy - 1) * 4 + ox - 1);
    if (m0 == pm && m1 == pm && m2 == pm && m3 == pm) {
        float d0 = KalvCellDist(make_float2(s0.x - c.x, s0.y - c.y), shape);
        float d1 = KalvCellDist(make_float2(s1.x - c.x, s1.y - c.y), shape);
        float d2 = KalvCellDist(make_float2(s2.x - c.x, s2.y - c.y), shape);
        float d3 = KalvCellDist(make_float2(s3.x - c.x, s3.y - c.y), shape);
        // The nearest dot inks every sample solid: no dot gives more than 1.
        if (KalvP2DotInkFar(d0, dp, farInk) == 1.0f && KalvP2DotInkFar(d1, dp, farInk) == 1.0f &&
            KalvP2DotInkFar(d2, dp, farInk) == 1.0f && KalvP2DotInkFar(d3, dp, farInk) == 1.0f) {
            float one = 1.0f;
            return 0.25f * (one + one + one + one);
        }
        // Every dot is at least the nearest distance minus the samples'
        // spread away (the metrics are norms): all of them far.
        float spread = KalvCellDist(make_float2(s0.x - p.x, s0.y - p.y), shape);
        spread = KalvP2Max(spread, KalvCellDist(make_float2(s1.x - p.x, s1.y - p.y), shape));
        spread = KalvP2Max(spread, KalvCellDist(make_float2(s2.x - p.x, s2.y - p.y), shape));
        spread = KalvP2Max(spread, KalvCellDist(make_float2(s3.x - p.x, s3.y - p.y), shape));
        if (best * 0.99999f - spread * 1.00001f - 1e-5f >= reach) {
            return 0.25f * (farInk + farInk + farInk + farInk);
        }
    }

    // Cells of the block whose dots may reach any of the four sub-samples.
    int nx = (int)(hix - lox) + 3;
    int ny = (int)(hiy - loy) + 3;
    float reachKey = reach * reach;
    float gxs[4];
    float gys[4];
    for (int t = 0; t < 4; ++t) {
        float cc = basex + (float)t + 0.5f;
        gxs[t] = KalvP2Max(KalvP2Max(sx0 - cc, cc - sx1) - hb, 0.0f);
        float rr = basey + (float)t + 0.5f;
        gys[t] = KalvP2Max(KalvP2Max(sy0 - rr, rr - sy1) - hb, 0.0f);
    }
    int nearMask = 0;
    for (int jj = 0; jj < ny; ++jj) {
        for (int ii = 0; ii < nx; ++ii) {
            if (KalvP2MetricKey(gxs[ii], gys[jj], shape) < reachKey) {
                nearMask = nearMask | (1 << (jj * 4 + ii));
            }
        }
    }

    // A sample whose nine cells include a far one starts from farInk, the
    // value every far dot gives it; the near cells are then folded in. Max is
    // order-free, so this is the union of all nine dots.
    float ink0 = ((m0 & ~nearMask) != 0) ? farInk : 0.0f;
    float ink1 = ((m1 & ~nearMask) != 0) ? farInk : 0.0f;
    float ink2 = ((m2 & ~nearMask) != 0) ? farInk : 0.0f;
    float ink3 = ((m3 & ~nearMask) != 0) ? farInk : 0.0f;
    int todo = nearMask & (m0 | m1 | m2 | m3);
    for (int k = 0; k < 16; ++k) {
        int bit = 1 << k;
        if ((todo & bit) == 0) {
            continue;
        }
        KALV_P2_ENSURE_POINT(k)
        float2 f = fp[k];
        if ((m0 & bit) != 0) {
            ink0 = KalvP2Max(ink0, KalvP2DotInkFar(KalvCellDist(make_float2(s0.x - f.x, s0.y - f.y), shape), dp,
                                                   farInk));
        }
        if ((m1 & bit) != 0) {
            ink1 = KalvP2Max(ink1, KalvP2DotInkFar(KalvCellDist(make_float2(s1.x - f.x, s1.y - f.y), shape), dp,
                                                   farInk));
        }
        if ((m2 & bit) != 0) {
            ink2 = KalvP2Max(ink2, KalvP2DotInkFar(KalvCellDist(make_float2(s2.x - f.x, s2.y - f.y), shape), dp,
                                                   farInk));
        }
        if ((m3 & bit) != 0) {
            ink3 = KalvP2Max(ink3, KalvP2DotInkFar(KalvCellDist(make_float2(s3.x - f.x, s3.y - f.y), shape), dp,
                                                   farInk));
        }
    }
    float sum = ink0 + ink1 + ink2 + ink3;
    return 0.25f * sum;
}

// Coverage of one plate at one pixel. mUV is the magnified frame UV of the
// pixel centre; ssOff holds the sub-sample offsets (dx0, dy0) .. in frame UV,
// the same for every plate.
KALV_FN float KalvP2VoronoiPlate(KALV_IN_BUFFER(inSrc), KalvPass2KernelValues v, int ch, float2 mUV, float angle,
                                 float offX, float offY, float rot, float skew, float factor, float speck,
                                 float randomness, float ssDx, float ssDy, float blurRadius)
{
    float resW = (float)v.inFullWidth;
    float resH = (float)v.inFullHeight;
    float freq = v.scale;
    float aspect = v.halftoneAspect;
    float4 reg = KalvP2PlateReg(rot, skew, offX, offY, resW, resH);
    bool xformOn = (reg.w != 0.0f);
    float4 trig = make_float4(cos(angle), sin(angle), xformOn ? cos(rot) : 1.0f, xformOn ? sin(rot) : 0.0f);

    float2 gridPos = KalvP2ComputeGridPosCS(mUV, trig, reg, freq, aspect, resW, resH);

    // Distortion: one offset per plate at the pixel centre, shared by the
    // sub-samples; no noise at all when it is off.
    float dX = 0.0f;
    float dY = 0.0f;
    if (v.distortion > 0.0f) {
        int octaves = 2 + v.quality;
        float w = 2.49f + 7.0f * (float)ch + v.drumAnimW;
        float n1 = KalvFBM3D(make_float3(0.5f * gridPos.x, 0.5f * gridPos.y, w), octaves) - 0.5f;
        float n2 = KalvFBM3D(make_float3(0.5f * gridPos.x + 5.2f, 0.5f * gridPos.y + 1.3f, w), octaves) - 0.5f;
        dX = n1 * v.distortion * 0.30f;
        dY = n2 * v.distortion * 0.30f;
        gridPos = make_float2(gridPos.x + dX, gridPos.y + dY);
    }

    // Sub-samples at (-dx, -dy), (+dx, -dy), (-dx, +dy), (+dx, +dy).
    float2 g0 = KalvP2ComputeGridPosCS(make_float2(mUV.x - ssDx, mUV.y - ssDy), trig, reg, freq, aspect, resW, resH);
    float2 g1 = KalvP2ComputeGridPosCS(make_float2(mUV.x + ssDx, mUV.y - ssDy), trig, reg, freq, aspect, resW, resH);
    float2 g2 = KalvP2ComputeGridPosCS(make_float2(mUV.x - ssDx, mUV.y + ssDy), trig, reg, freq, aspect, resW, resH);
    float2 g3 = KalvP2ComputeGridPosCS(make_float2(mUV.x + ssDx, mUV.y + ssDy), trig, reg, freq, aspect, resW, resH);
    g0 = make_float2(g0.x + dX, g0.y + dY);
    g1 = make_float2(g1.x + dX, g1.y + dY);
    g2 = make_float2(g2.x + dX, g2.y + dY);
    g3 = make_float2(g3.x + dX, g3.y + dY);

    // cos and sin are even and odd to the bit, so the inverse rotation needs
    // no further evaluations.
    float cosNegA = trig.x;
    float sinNegA = -trig.y;
    float dot1 = KalvP2Lattice(inSrc, v, ch, gridPos, g0, g1, g2, g3, 0.0f, cosNegA, sinNegA, factor, speck,
                               randomness, blurRadius);
    float sh = KALV_P2_LATTICE_SHIFT;
    float dot2 = KalvP2Lattice(inSrc, v, ch, make_float2(gridPos.x + sh, gridPos.y), make_float2(g0.x + sh, g0.y),
                               make_float2(g1.x + sh, g1.y), make_float2(g2.x + sh, g2.y),
                               make_float2(g3.x + sh, g3.y), sh, cosNegA, sinNegA, factor, speck, randomness,
                               blurRadius);
    return KalvP2Clamp01(dot1 + dot2);
}

#endif
