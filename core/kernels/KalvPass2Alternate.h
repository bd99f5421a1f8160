// Pass 2, alternate screens: each plate's tone against a per-pixel threshold
// from an ordered matrix (Bayer), hashes (blue noise, stippled, Atkinson,
// Floyd-Steinberg) or a sine (line screen), in the plate's own pixel space.
#ifndef KALV_PASS2_ALTERNATE_H
#define KALV_PASS2_ALTERNATE_H

// Float-to-int conversion of a floored cell coordinate without undefined
// behaviour for positions far outside any frame (or not a number); every
// realistic coordinate converts unchanged.
KALV_FN int KalvP2CellIndex(float f)
{
    return (int)fmin(fmax(f, -1073741824.0f), 1073741824.0f);
}

// The plain interleave of the low three bits of y and x, most significant
// first (y2 x2 y1 x1 y0 x0), over 64. The low bits of a negative index are
// taken in two's complement, so the tiling runs on through negative cells
// (x = -1 reads column 7).
KALV_FN float KalvBayer8Value(int x, int y)
{
    int bx = x & 7;
    int by = y & 7;
    int v = ((by & 4) << 3) | ((bx & 4) << 2) | ((by & 2) << 2) | ((bx & 2) << 1) | ((by & 1) << 1) | (bx & 1);
    return (float)v / 64.0f;
}

KALV_FN float KalvPseudoBlueNoise(float2 q)
{
    float h = KalvHash(q) + KalvHash(make_float2(q.x + 13.7f, q.y + 7.3f)) +
              KalvHash(make_float2(q.x - 5.1f, q.y - 17.9f));
    return KalvP2Clamp01(h / 3.0f);
}

// Threshold of one plate at plate-space pixel (X, Y). val is the plate's
// clamped value (the stippled and Atkinson screens adapt to it).
KALV_FN float KalvP2AltThreshold(int screenType, float X, float Y, float val, float angle, float altCellPx,
                                 float bayerStep)
{
    if (screenType == KALV_SCREEN_BAYER) {
        int ix = KalvP2CellIndex(floor(X / bayerStep));
        int iy = KalvP2CellIndex(floor(Y / bayerStep));
        return KalvBayer8Value(ix, iy);
    }
    if (screenType == KALV_SCREEN_BLUENOISE) {
        return KalvPseudoBlueNoise(make_float2(floor(X / bayerStep), floor(Y / bayerStep)));
    }
    if (screenType == KALV_SCREEN_LINE) {
        // Lines across (cos angle, sin angle), period 2 x altCellPx along it.
        float yProj = (X * cos(angle) + Y * sin(angle)) / altCellPx;
        return 0.5f + 0.5f * sin(yProj * 3.14159265f);
    }
    float2 q = make_float2(floor(X), floor(Y));
    if (screenType == KALV_SCREEN_STIPPLED) {
        float h0 = KalvHash(q);
        float h1 = KalvHash(make_float2(q.x + 13.7f, q.y + 7.3f));
        float adapt = 0.5f + 0.45f * (4.0f * val * (1.0f - val) - 1.0f);
        return KalvMix(0.5f, (h0 + h1) * 0.5f, KalvP2Clamp01(1.0f - adapt));
    }
    if (screenType == KALV_SCREEN_ATKINSON) {
        float h = KalvHash(q);
        float lifted = val * val * 0.85f + val * 0.15f;
        // 3.999 keeps a hash of exactly 1 in the top of the four levels.
        float qH = (floor(h * 3.999f) + 0.5f) * 0.25f;
        return qH * 0.7f + lifted * 0.3f;
    }
    if (screenType == KALV_SCREEN_FLOYD) {
        float h0 = KalvHash(q);
        // East, south-west, south, south-east with the diffusion weights.
        float h1 = KalvHash(make_float2(q.x + 1.0f, q.y)) * 0.4375f +
                   KalvHash(make_float2(q.x - 1.0f, q.y + 1.0f)) * 0.1875f +
                   KalvHash(make_float2(q.x, q.y + 1.0f)) * 0.3125f +
                   KalvHash(make_float2(q.x + 1.0f, q.y + 1.0f)) * 0.0625f;
        return h0 * 0.4f + h1 * 0.6f;
    }
    return 0.5f;
}

// Coverage of one plate. platePos is the plate position of the pixel (plate
// transform of the magnified UV plus the offset, before the aspect stretch);
// tone is the plate's tone read at that position; frame is (resW, resH,
// max(aspect, 0.01), distortion).
KALV_FN float KalvP2AltPlate(int screenType, int ch, float2 mUV, float2 platePos, float tone, float angle,
                             float factor, float speck, float4 frame, float altCellPx, float bayerStep,
                             float edgeHalf, float intensity)
{
    float resW = frame.x;
    float resH = frame.y;
    float distortion = frame.w;
    float px = platePos.x;
    float py = platePos.y * frame.z;
    if (distortion > 0.0f) {
        // Per-pixel jitter of the lookup, keyed by the full-frame pixel
        // before the plate transform; the plate enters only the x keys.
        float dx = floor(mUV.x * resW);
        float dy = floor(mUV.y * resH);
        float fch = (float)ch;
        float jx = KalvHash(make_float2(dx + 7.1f + 4.3f * fch, dy + 13.7f)) - 0.5f;
        float jy = KalvHash(make_float2(dx + 31.3f + 9.7f * fch, dy + 5.1f)) - 0.5f;
        px = px + jx * distortion * altCellPx / resH;
        py = py + jy * distortion * altCellPx / resH;
    }
    float val = KalvP2Clamp01((tone - speck) * factor * intensity);
    float threshold = KalvP2AltThreshold(screenType, px * resW, py * resH, val, angle, altCellPx, bayerStep);
    float edge = 1.0f - val;
    if (edgeHalf > 0.0001f) {
        return KalvP2Smoothstep(edge - edgeHalf, edge + edgeHalf, threshold);
    }
    return KalvStep(edge, threshold);
}

#endif
