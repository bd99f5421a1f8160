// Pass 1 over random frames and random controls against a reference written
// here in double precision from the pass's rules, with textbook HSV (max,
// min, hue sector) instead of the kernel's branch-free form. Catches slips in
// the order of the grading steps and in the separations' interplay.
#define KALV_FLAVOUR_CPP 1
#include "core/kernels/Kalvotype_Kernel.h"

#include "core/KalvPassArgs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using KalvKernel::float4;
using D3 = std::array<double, 3>;

// Clamps into [0, 1]; the reference applies it wherever the pass's rules clamp, so the results
// stay comparable with the kernel's.
double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }
double SrgbDecode(double c)
{
    c = Clamp01(c);
    // Piecewise sRGB decode: a linear segment below the 0.04045 knee and the power curve above it,
    // e.g. 0.5 becomes (0.555 / 1.055)^2.4, about 0.214.
    return c < 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// Rec. 709 luma weights, used both for the dark test on graded colour and for the edge measure on
// ungraded colour.
double Luma(const D3& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// Turns one stored premultiplied pixel into straight working colour. Layout 2 reads lanes x, y, z
// as red, green, blue, and every other layout reads them reversed. Each channel is divided by
// alpha and clamped, then decoded when colour-space mode is 2.
D3 Working(const float4& p, int layout, int colorSpace)
{
    // The negated comparison also sends NaN alpha to black, so no division by zero or NaN happens.
    if (!(p.w > 0.0f)) return {0.0, 0.0, 0.0};
    D3 c = layout == 2 ? D3{p.x, p.y, p.z} : D3{p.z, p.y, p.x};
    for (double& v : c) {
        v = Clamp01(v / p.w);
        if (colorSpace == 2) v = SrgbDecode(v);
    }
    return c;
}

D3 ToHsv(const D3& c)
{
    const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), d = mx - mn;
    double h = 0.0;
    if (d > 0.0) {
        // Hue sector from whichever channel is the maximum, with ties going to red first. Adding 6
        // before fmod folds negative red-sector hues into [0, 6): (1, 0, 0.5) gives 5.5.
        if (mx == c[0]) h = std::fmod((c[1] - c[2]) / d + 6.0, 6.0);
        else if (mx == c[1]) h = (c[2] - c[0]) / d + 2.0;
        else h = (c[0] - c[1]) / d + 4.0;
    }
    // Saturation is zero for black, so the division by mx never sees zero.
    return {h / 6.0, mx > 0.0 ? d / mx : 0.0, mx};
}

D3 FromHsv(const D3& hsv)
{
    // Wraps the hue into [0, 1) first, so hue 1.0 lands in sector 0; f is the position inside the
    // sector.
    const double h6 = (hsv[0] - std::floor(hsv[0])) * 6.0, f = h6 - std::floor(h6), s = hsv[1], v = hsv[2];
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // The % 6 keeps the sector index in range if rounding ever makes floor(h6) equal 6.
    switch ((int)std::floor(h6) % 6) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

// Grades in the pass's fixed order: gamma, then an optional HSV round trip, then contrast with
// brightness.
D3 Grade(D3 c, const KalvPass1Args& a)
{
    // Exponent 1 / gamma: gamma 2 turns 0.25 into 0.5.
    for (double& v : c) v = std::pow(v, 1.0 / a.gamma);
    // The round trip runs only when a control exceeds 0.001 in magnitude, so near-zero controls
    // leave the colour bit-for-bit untouched.
    if (std::fabs(a.hueDeg) > 0.001f || std::fabs(a.saturation) > 0.001f || std::fabs(a.valueDelta) > 0.001f) {
        for (double& v : c) v = Clamp01(v);
        D3 hsv = ToHsv(c);
        hsv[0] = hsv[0] + a.hueDeg / 360.0;
        // Wraps the shifted hue, e.g. 0.1 - 0.5 = -0.4 becomes 0.6.
        hsv[0] -= std::floor(hsv[0]);
        hsv[1] = Clamp01(hsv[1] * (1.0 + a.saturation / 100.0));
        hsv[2] = Clamp01(hsv[2] * (1.0 + a.valueDelta / 100.0));
        c = FromHsv(hsv);
    }
    // Contrast pivots on 0.5: k = 1.5 gives offset -0.25, so 0.5 stays put and 0.6 becomes 0.65;
    // brightness adds its own offset on top.
    const double k = 1.0 + a.contrast / 100.0, b = a.brightness / 100.0 - 0.5 * (k - 1.0);
    for (double& v : c) v = Clamp01(v * k + b);
    return c;
}

double Dot(const D3& x, const D3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }

// Fits ink densities in absorbance space (1 - colour). Plates past the active count stay at zero.
std::array<double, 4> Spot(const D3& rgb, const KalvPass1Args& a)
{
    const float* inks[4] = {a.spotInk0, a.spotInk1, a.spotInk2, a.spotInk3};
    std::array<D3, 4> ab;
    for (int i = 0; i < 4; ++i) ab[i] = {1.0 - inks[i][0], 1.0 - inks[i][1], 1.0 - inks[i][2]};
    const D3 t0 = {1.0 - rgb[0], 1.0 - rgb[1], 1.0 - rgb[2]};
    // The plate count is clamped to 2..4, so any count still fits at least two plates.
    const int n = std::min(4, std::max(2, a.spotPlateCount));
    // Projection of residual r onto ink i's absorbance, clamped to [0, 1]. The 0.001 floor on the
    // denominator makes a white ink, with zero absorbance, yield 0 instead of dividing by zero.
    auto fit = [&](int i, const D3& r) { return Clamp01(Dot(ab[i], r) / std::max(Dot(ab[i], ab[i]), 0.001)); };
    std::array<double, 4> d{};
    // Every mode except 2 is greedy: each plate in turn takes its share of what is left, and the
    // residual shrinks per channel, floored at zero.
    if (a.spotSeparationMode != 2) {
        D3 t = t0;
        for (int i = 0; i < n; ++i) {
            d[i] = fit(i, t);
            for (int c = 0; c < 3; ++c) t[c] = std::max(0.0, t[c] - d[i] * ab[i][c]);
        }
        return d;
    }
    std::vector<int> order = {0, 1};
    for (int i = 2; i < n; ++i) order.push_back(i);
    // Back down: 1, 2, 3, 4, 3, 2, 1 for four plates. (A second update of the
    // same plate in a row, as in 1, 2, 2, 1, changes nothing.)
    for (int i = n - 2; i >= 0; --i) order.push_back(i);
    // Balanced mode runs four sweeps in which each visit refits one plate against the target minus
    // all other plates. Subtracting all four plates is harmless because inactive plates stay zero.
    // Red and yellow inks on orange step through 0.625, 0.5625, and so on, toward 0.5 each.
    for (int sweep = 0; sweep < 4; ++sweep)
        for (int i : order) {
            D3 r = t0;
            for (int j = 0; j < 4; ++j)
                if (j != i)
                    for (int c = 0; c < 3; ++c) r[c] -= d[j] * ab[j][c];
            d[i] = fit(i, r);
        }
    return d;
}

TEST(KalvPass1Reference, RandomFramesAndControls)
{
    // The pitch exceeds the width and the data starts at Base, so the kernel must honour both; the
    // padding stays zero.
    constexpr int W = 23, H = 15, Pitch = 26, Base = 4;
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    auto range = [&](float lo, float hi) { return lo + (hi - lo) * u(rng); };

    for (int trial = 0; trial < 60; ++trial) {
        std::vector<float4> src((size_t)(Base + Pitch * H), KalvKernel::make_float4(0.0f, 0.0f, 0.0f, 0.0f));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // About one pixel in ten is fully transparent, which exercises the zero-alpha
                // path.
                float alpha = u(rng) < 0.1f ? 0.0f : range(0.2f, 1.0f);
                // Some flat runs so that line art sees both edges and calm areas.
                float r = (x / 4 % 2) ? u(rng) : 0.3f, g = u(rng), b = (y / 3 % 2) ? 0.8f : u(rng);
                src[(size_t)(Base + y * Pitch + x)] = KalvKernel::make_float4(r * alpha, g * alpha, b * alpha, alpha);
            }
        KalvPass1Args a{};
        for (float* ink : {a.spotInk0, a.spotInk1, a.spotInk2, a.spotInk3}) {
            ink[0] = u(rng);
            ink[1] = u(rng);
            ink[2] = u(rng);
            ink[3] = 1.0f;
        }
        a.inSrcPitch = Pitch;
        a.inDstPitch = W;
        a.inWidth = W;
        a.inHeight = H;
        const bool rest = trial % 5 == 0;  // every fifth trial keeps the HSV controls at rest
        a.brightness = range(-40.0f, 40.0f);
        a.contrast = range(-60.0f, 60.0f);
        a.hueDeg = rest ? 0.0f : range(-180.0f, 180.0f);
        a.saturation = rest ? 0.0f : range(-100.0f, 100.0f);
        a.valueDelta = rest ? 0.0f : range(-60.0f, 60.0f);
        a.gamma = range(0.3f, 3.0f);
        a.enrichDarkTones = u(rng);
        a.colorMode = trial % 2 ? 2 : 1;
        a.spotPlateCount = 2 + trial % 3;
        a.magZoom = 1.0f;
        a.magCenterX = a.magCenterY = 0.5f;
        // Across trial % 4 the colour-space and separation modes meet in all four pairings: (2,1),
        // (2,2), (1,2), (1,1).
        a.colorSpaceMode = trial % 4 < 2 ? 2 : 1;
        a.spotSeparationMode = trial % 4 == 1 || trial % 4 == 2 ? 2 : 1;
        // Cycles through plates 1..6, where 1 turns line art off.
        a.lineArtPlate = 1 + trial % 6;
        a.lineArtThreshold = u(rng);
        a.lineArtStrength = u(rng);
        a.hostPixelLayout = trial % 3 == 0 ? 1 : 2;
        a.inFullWidth = W;
        a.inFullHeight = H;
        a.inSrcBasePixel = Base;

        // The -1 fill makes any pixel the kernel skips fail, because every reference lane lies in
        // [0, 1].
        std::vector<float4> dst((size_t)W * H, KalvKernel::make_float4(-1.0f, -1.0f, -1.0f, -1.0f));
        void* bindings[3] = {src.data(), dst.data(), &a};
        KalvKernel::KalvPass1Kernel(bindings, W, 0u, H);

        int failures = 0;
        // Stops after three failing lanes per trial to keep the log readable.
        for (int y = 0; y < H && failures < 3; ++y)
            for (int x = 0; x < W && failures < 3; ++x) {
                auto at = [&](int sx, int sy) {
                    return Working(src[(size_t)(Base + sy * Pitch + sx)], a.hostPixelLayout, a.colorSpaceMode);
                };
                const D3 raw = at(x, y);
                const D3 rgb = Grade(raw, a);
                std::array<double, 4> out;
                double tol = 2e-5;
                if (a.colorMode == 2) {
                    out = Spot(rgb, a);
                    tol = 1e-4;  // the fit's divisions amplify rounding a little
                } else {
                    // Orange (0.8, 0.4, 0.2): cmy (0.2, 0.6, 0.8), k 0.2, normalised (0, 0.5,
                    // 0.75). Enrichment blends back toward plain cmy and removes k in proportion;
                    // pure black normalises to zero.
                    const D3 cmy = {1.0 - rgb[0], 1.0 - rgb[1], 1.0 - rgb[2]};
                    const double k = std::min({cmy[0], cmy[1], cmy[2]});
                    for (int c = 0; c < 3; ++c) {
                        const double norm = k >= 1.0 ? 0.0 : (cmy[c] - k) / (1.0 - k);
                        out[c] = norm + (cmy[c] - norm) * a.enrichDarkTones;
                    }
                    out[3] = k * (1.0 - a.enrichDarkTones);
                    // Near-black pixels divide by 1 - k: allow for that amplification.
                    tol = 2e-5 / std::max(1e-3, 1.0 - k);
                }
                int lane = -1;
                if (a.lineArtPlate != 1) {
                    // Plates 3..6 map to lanes 0..3 and any other value maps to black lane 3. In
                    // spot mode the lane is capped at the last active plate, but never below lane
                    // 1.
                    lane = (a.lineArtPlate >= 3 && a.lineArtPlate <= 6) ? a.lineArtPlate - 3 : 3;
                    if (a.colorMode == 2) lane = std::min(lane, std::min(3, std::max(1, a.spotPlateCount - 1)));
                }
                if (lane >= 0 && a.lineArtStrength > 0.0f) {
                    const double rawLuma = Luma(raw);
                    double edge = 0.0;
                    // Neighbours are clamped into the window, so border pixels compare with
                    // themselves and never with the padding.
                    const int nx[4] = {std::max(0, x - 1), std::min(W - 1, x + 1), x, x};
                    const int ny[4] = {y, y, std::max(0, y - 1), std::min(H - 1, y + 1)};
                    for (int n = 0; n < 4; ++n) edge = std::max(edge, std::fabs(rawLuma - Luma(at(nx[n], ny[n]))));
                    const double th = Clamp01(a.lineArtThreshold), st = Clamp01(a.lineArtStrength);
                    const double dark = Clamp01((th - Luma(rgb)) * 4.0);
                    // The edge start moves with the threshold: 0.125 at threshold 0.55, so a luma
                    // step of 0.3 gives (0.3 - 0.125) * 5 = 0.875.
                    const double edgeMask = Clamp01((edge - (0.18 - th * 0.10)) * 5.0);
                    const double mask = Clamp01(std::max(dark, edgeMask) * st);
                    // Line art can only raise the chosen lane.
                    if (mask > 0.0) out[lane] = std::max(out[lane], mask);
                    tol = std::max(tol, 1e-4);  // masks scale luma differences by up to 5
                }
                const float4 got = dst[(size_t)(y * W + x)];
                const float lanes[4] = {got.x, got.y, got.z, got.w};
                for (int c = 0; c < 4; ++c) {
                    // The negated comparison makes NaN count as a failure.
                    if (!(std::fabs(lanes[c] - out[c]) <= tol)) {
                        ++failures;
                        ADD_FAILURE() << "trial " << trial << " pixel " << x << "," << y << " lane " << c << ": "
                                      << lanes[c] << " vs reference " << out[c];
                    }
                }
            }
    }
}

}  // namespace
