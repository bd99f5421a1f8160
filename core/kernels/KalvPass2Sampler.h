// Pass 2 tone reads: bilinear, clamp to edge, at a full-frame UV.
//
// The texel position is formed in full-frame pixels and only then moved to
// the window by its (integer) origin, which is exact: a window computes the
// same weights as a whole-frame render for every read inside it, so both
// give the same bits. The blur radius is a full-frame UV distance on both
// axes (radius x full width pixels across, radius x full height down),
// whatever the window's size.
#ifndef KALV_PASS2_SAMPLER_H
#define KALV_PASS2_SAMPLER_H

// Floored texel coordinate to an index clamped to 0..maxIndex; the clamp
// happens in float so nothing outside the window, not even a NaN, reaches
// the conversion.
KALV_FN int KalvP2ClampIndex(float f, float maxIndex)
{
    return (int)KalvP2Min(maxIndex, KalvP2Max(0.0f, f));
}

KALV_FN float KalvP2Lane(float4 f, int ch)
{
    if (ch == 0) {
        return f.x;
    }
    if (ch == 1) {
        return f.y;
    }
    if (ch == 2) {
        return f.z;
    }
    return f.w;
}

// Window texel coordinate (pixel centres at integers) of a frame UV; frame
// holds (full width, full height, origin x, origin y).
KALV_FN float2 KalvP2TexelPos(float u, float w, float4 frame)
{
    float fx = u * frame.x - 0.5f;
    float fy = w * frame.y - 0.5f;
    return make_float2(fx - frame.z, fy - frame.w);
}

// The few values the taps need, packed once per read: the frame as above,
// the buffer as (width, height, pitch, half flag).
KALV_FN float4 KalvP2FramePack(KalvPass2KernelValues v)
{
    return make_float4((float)v.inFullWidth, (float)v.inFullHeight, (float)v.inOutputOriginX,
                       (float)v.inOutputOriginY);
}

KALV_FN int4 KalvP2BufferPack(KalvPass2KernelValues v)
{
    return make_int4((int)v.inWidth, (int)v.inHeight, v.inSrcPitch, v.in16f);
}

// One bilinear tap of lane ch, weights taken before the clamp. Lanes never
// mix, so this equals lane ch of the four-lane tap.
KALV_FN float KalvP2TapLane(KALV_IN_BUFFER(inSrc), float2 f, int4 buf, int ch)
{
    float x0f = floor(f.x);
    float y0f = floor(f.y);
    float tx = f.x - x0f;
    float ty = f.y - y0f;
    float maxX = (float)(buf.x - 1);
    float maxY = (float)(buf.y - 1);
    int x0 = KalvP2ClampIndex(x0f, maxX);
    int x1 = KalvP2ClampIndex(x0f + 1.0f, maxX);
    int y0 = KalvP2ClampIndex(y0f, maxY);
    int y1 = KalvP2ClampIndex(y0f + 1.0f, maxY);
    int pitch = buf.z;
    float s00 = KalvP2Lane(ReadFloat4(inSrc, y0 * pitch + x0, buf.w), ch);
    float s10 = KalvP2Lane(ReadFloat4(inSrc, y0 * pitch + x1, buf.w), ch);
    float s01 = KalvP2Lane(ReadFloat4(inSrc, y1 * pitch + x0, buf.w), ch);
    float s11 = KalvP2Lane(ReadFloat4(inSrc, y1 * pitch + x1, buf.w), ch);
    float top = s00 * (1.0f - tx) + s10 * tx;
    float bottom = s01 * (1.0f - tx) + s11 * tx;
    return top * (1.0f - ty) + bottom * ty;
}

KALV_FN float4 KalvP2Tap4(KALV_IN_BUFFER(inSrc), float2 f, int4 buf)
{
    float x0f = floor(f.x);
    float y0f = floor(f.y);
    float tx = f.x - x0f;
    float ty = f.y - y0f;
    float maxX = (float)(buf.x - 1);
    float maxY = (float)(buf.y - 1);
    int x0 = KalvP2ClampIndex(x0f, maxX);
    int x1 = KalvP2ClampIndex(x0f + 1.0f, maxX);
    int y0 = KalvP2ClampIndex(y0f, maxY);
    int y1 = KalvP2ClampIndex(y0f + 1.0f, maxY);
    int pitch = buf.z;
    float4 s00 = ReadFloat4(inSrc, y0 * pitch + x0, buf.w);
    float4 s10 = ReadFloat4(inSrc, y0 * pitch + x1, buf.w);
    float4 s01 = ReadFloat4(inSrc, y1 * pitch + x0, buf.w);
    float4 s11 = ReadFloat4(inSrc, y1 * pitch + x1, buf.w);
    float4 top = s00 * (1.0f - tx) + s10 * tx;
    float4 bottom = s01 * (1.0f - tx) + s11 * tx;
    return top * (1.0f - ty) + bottom * ty;
}

// Tone of plate lane ch at a frame UV in output space: one tap, or with a
// blur radius above 0.0001 the mean of four taps at +-radius along each axis
// (the centre itself not sampled).
KALV_FN float KalvP2SampleTone(KALV_IN_BUFFER(inSrc), float2 uv, float blurRadius, KalvPass2KernelValues v, int ch)
{
    float4 frame = KalvP2FramePack(v);
    int4 buf = KalvP2BufferPack(v);
    if (blurRadius > 0.0001f) {
        float r = blurRadius;
        float sum = KalvP2TapLane(inSrc, KalvP2TexelPos(uv.x + r, uv.y, frame), buf, ch);
        sum = sum + KalvP2TapLane(inSrc, KalvP2TexelPos(uv.x - r, uv.y, frame), buf, ch);
        sum = sum + KalvP2TapLane(inSrc, KalvP2TexelPos(uv.x, uv.y + r, frame), buf, ch);
        sum = sum + KalvP2TapLane(inSrc, KalvP2TexelPos(uv.x, uv.y - r, frame), buf, ch);
        return sum * 0.25f;
    }
    return KalvP2TapLane(inSrc, KalvP2TexelPos(uv.x, uv.y, frame), buf, ch);
}

// All four plate tones at a frame UV in output space, blurred alike.
KALV_FN float4 KalvP2SampleTone4(KALV_IN_BUFFER(inSrc), float2 uv, float blurRadius, KalvPass2KernelValues v)
{
    float4 frame = KalvP2FramePack(v);
    int4 buf = KalvP2BufferPack(v);
    if (blurRadius > 0.0001f) {
        float r = blurRadius;
        float4 sum = KalvP2Tap4(inSrc, KalvP2TexelPos(uv.x + r, uv.y, frame), buf);
        sum = sum + KalvP2Tap4(inSrc, KalvP2TexelPos(uv.x - r, uv.y, frame), buf);
        sum = sum + KalvP2Tap4(inSrc, KalvP2TexelPos(uv.x, uv.y + r, frame), buf);
        sum = sum + KalvP2Tap4(inSrc, KalvP2TexelPos(uv.x, uv.y - r, frame), buf);
        return sum * 0.25f;
    }
    return KalvP2Tap4(inSrc, KalvP2TexelPos(uv.x, uv.y, frame), buf);
}

#endif
