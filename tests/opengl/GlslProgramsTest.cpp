// The GLSL programs on llvmpipe, pass by pass against the C++ flavour of the
// kernels (the pass runner), both fed the same half-rounded inputs. Where
// the programs follow the kernels' arithmetic exactly (no hashes, reads at
// texel centres) the outputs agree to half-float rounding; hash-driven
// screens, whose sines round differently, agree in their statistics and on
// nearly every pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "platform/gpu/KalvPassRunner.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/opengl/KalvGlPassBridge.h"
#include "tests/opengl/KalvGlTestSupport.h"

using namespace gl;
using AESDK_OpenGL::KalvGlslFragment;
using kalvgltest::Image;

namespace {

// Frame size of every pass test; Params builds a whole-frame layout of this size.
constexpr int kW = 96;
constexpr int kH = 64;
// Half floats carry 11 significant bits: 2^-11 relative, below 1.0 at most
// 2^-12 absolute, plus a few float roundings of the programs.
constexpr float kHalfTolerance = 1.5e-3f;

using Overrides = std::map<std::string, double>;

// Opaque premultiplied RGBA: colour ramps, a skin-like patch, a dark bar and
// a hard-edged square (edges for the line art).
Image Card(int w, int h) {
  // The card is opaque, so its premultiplied and straight colours are the same. Red ramps with u
  // across the frame, green follows a sine of both coordinates, and blue falls from 1.0 to 0.2
  // along v.
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* p = img.at(x, y);
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      p[0] = u;
      p[1] = 0.5f + 0.5f * std::sin(6.0f * v + 2.0f * u);
      p[2] = 1.0f - 0.8f * v;
      // At 96x64 the patch covers x 49..95 and y 33..63, the quarter past the middle in both
      // directions.
      if (x > w / 2 && y > h / 2) {
        p[0] = 0.86f, p[1] = 0.62f, p[2] = 0.50f;
      }
      // At height 64 the dark bar covers rows 16 to 19. The bright square below it covers x 10..21
      // and y 36..47, a 12x12 block.
      if (y >= h / 4 && y < h / 4 + 4) p[0] = p[1] = p[2] = 0.05f;
      if (x >= 10 && x < 22 && y >= 36 && y < 48) p[0] = p[1] = p[2] = 0.95f;
      p[3] = 1.0f;
    }
  }
  return img;
}

// Smooth values 0..1 in every lane (plate tones, coverages, halo).
Image Smooth(int w, int h, float phase) {
  // Each lane has its own frequencies, 0.11*(c+1) in x and 0.07*(4-c) in y, plus an offset of c,
  // so no two lanes carry the same pattern. The phase keeps images made for different inputs
  // apart. Values stay in 0..1.
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* p = img.at(x, y);
      for (int c = 0; c < 4; ++c) {
        p[c] = 0.5f + 0.5f * std::sin(0.11f * x * (c + 1) + 0.07f * y * (4 - c) + phase + c);
      }
    }
  }
  return img;
}

// The pixel count is the float count divided by 4, and the pitch is the width in pixels. The
// pointer refers to the image's own storage, so the image must outlive the run.
KalvHostImage In(const Image& img) { return {img.pixels.data(), img.pixels.size() / 4, img.width}; }
KalvHostImageOut Out(Image& img) { return {img.pixels.data(), img.pixels.size() / 4, img.width}; }

struct Difference {
  float worst = 0.0f;
  size_t over = 0;  // channels beyond the tolerance
};

// Both images must be the same size. The test is written as !(e <= tolerance) so that a NaN
// difference also counts as over the tolerance.
Difference Compare(const Image& a, const Image& b, float tolerance) {
  Difference d;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const float e = std::fabs(a.pixels[i] - b.pixels[i]);
    d.worst = std::max(d.worst, e);
    if (!(e <= tolerance)) ++d.over;
  }
  return d;
}

// Steps by 4 from the lane's offset and averages over the pixel count. Lanes are taken in the
// image's own order.
double MeanLane(const Image& img, int lane) {
  double sum = 0.0;
  for (size_t i = lane; i < img.pixels.size(); i += 4) sum += img.pixels[i];
  return sum / (img.pixels.size() / 4);
}

// Share of pixels whose lane differs by at most 0.1.
double Agreement(const Image& a, const Image& b, int lane) {
  size_t same = 0;
  for (size_t i = lane; i < a.pixels.size(); i += 4) same += std::fabs(a.pixels[i] - b.pixels[i]) <= 0.1f;
  return double(same) / (a.pixels.size() / 4);
}

// Every test gets a fresh GL context and pass runner. Programs are built on demand, cached for the
// test, and deleted in TearDown.
class GlslPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = kalvgltest::GlContext::Create(&error);
    ASSERT_NE(context_, nullptr) << error;
    KalvRunnerOptions options;
    KalvStatus status;
    runner_ = KalvPassRunner::Create(options, &status);
    ASSERT_NE(runner_, nullptr) << status.message;
  }
  void TearDown() override {
    // Only programs are deleted here. The textures are deleted by the helpers that made them.
    for (auto& entry : programs_) glDeleteProgram(entry.second);
  }

  // One build per fragment per test. A failed build is cached as 0, so it is reported once and
  // later calls return 0 without a rebuild.
  GLuint Program(KalvGlslFragment f) {
    auto found = programs_.find(f);
    if (found != programs_.end()) return found->second;
    std::string log;
    GLuint program = kalvgltest::BuildProgram(f, &log);
    EXPECT_NE(program, 0u) << log;
    programs_[f] = program;
    return program;
  }

  // The image as a half-float texture holds it: what both renderers read.
  Image HalfRounded(const Image& img) {
    GLuint t = kalvgltest::MakeTexture(img);
    Image rounded = kalvgltest::ReadTexture(t, img.width, img.height);
    glDeleteTextures(1, &t);
    return rounded;
  }

  // One program over half-float textures into a half-float target of
  // targetW x targetH (the frame size unless given).
  Image RunGl(KalvGlslFragment f, const std::function<void(GLuint)>& uniforms,
              const std::vector<std::pair<const char*, const Image*>>& inputs, int targetW = 0, int targetH = 0) {
    // The first input sets the default target size.
    const int w = inputs.front().second->width, h = inputs.front().second->height;
    targetW = targetW ? targetW : w;
    targetH = targetH ? targetH : h;
    GLuint program = Program(f);
    // The caller's callback sets the uniforms on the program before any texture is made or drawn.
    uniforms(program);
    std::vector<std::pair<const char*, GLuint>> samplers;
    // Each input goes to a fresh texture, bound to the sampler of the given name and deleted after
    // the draw.
    for (const auto& in : inputs) samplers.push_back({in.first, kalvgltest::MakeTexture(*in.second)});
    GLuint target = kalvgltest::MakeEmptyTexture(targetW, targetH);
    kalvgltest::Draw(program, samplers, target, targetW, targetH);
    Image out = kalvgltest::ReadTexture(target, targetW, targetH);
    glDeleteTextures(1, &target);
    for (auto& s : samplers) glDeleteTextures(1, &s.second);
    // An error flag left by any GL call in the run fails the test here.
    EXPECT_EQ(glGetError(), GL_NO_ERROR);
    return out;
  }

  // Every look starts from the default parameters of a whole frame of w x h. Only the named
  // controls are overridden.
  KalvotypeKernelParams_t Params(const Overrides& overrides, int w = kW, int h = kH) {
    KalvotypeKernelParams_t params{};
    EXPECT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h, 2), &params, overrides));
    return params;
  }

  std::unique_ptr<kalvgltest::GlContext> context_;
  std::unique_ptr<KalvPassRunner> runner_;
  std::map<KalvGlslFragment, GLuint> programs_;
};

// ---------------------------------------------------------------------------
// Pass 1
// ---------------------------------------------------------------------------

struct Look {
  const char* name;
  Overrides overrides;
};

// Every look must match the C++ Pass 1 on every channel of every pixel within half-float rounding.
TEST_F(GlslPassTest, Pass1MatchesTheKernelOnEveryLook) {
  const Look looks[] = {
      {"defaults", {}},
      {"graded", {{"gamma", 1.6}, {"hue", 40}, {"saturation", 30}, {"valueDelta", -20}, {"contrast", 25},
                  {"brightness", -10}, {"enrichDarkTones", 40}}},
      {"spot greedy, three plates", {{"colorMode", 2}, {"plateCount", 3}}},
      {"spot balanced, line art on plate 4", {{"colorMode", 2}, {"spotSeparation", 2}, {"lineArtPlate", 6},
                                              {"lineArtThreshold", 60}}},
      {"line art on black", {{"lineArtPlate", 2}, {"lineArtThreshold", 70}, {"lineArtStrength", 80}}},
      {"spot, line art past the last plate", {{"colorMode", 2}, {"plateCount", 2}, {"lineArtPlate", 6}}},
  };
  // The source is rounded once and shared by all looks.
  const Image source = HalfRounded(Card(kW, kH));
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    const KalvotypeKernelParams_t params = Params(look.overrides);
    KalvPass1Args args{};
    KalvBuildPass1Args(&params, kW, kW, kW, kH, &args);
    args.hostPixelLayout = 2;  // the working texture is RGBA
    args.colorSpaceMode = 0;   // SwizzleIn decodes before Pass 1

    Image reference(kW, kH);
    ASSERT_TRUE(runner_->RunPass1(args, In(source), Out(reference)).ok);
    const Image gl = RunGl(KalvGlslFragment::Pass1, [&](GLuint p) { kalvgltest::SetPass1Uniforms(p, args); },
                           {{"inputTex", &source}});
    const Difference d = Compare(gl, reference, kHalfTolerance);
    // No channel may exceed the tolerance. The worst difference is printed to show by how much.
    EXPECT_EQ(d.over, 0u) << "worst " << d.worst;
  }
}

// ---------------------------------------------------------------------------
// Pass 2
// ---------------------------------------------------------------------------

TEST_F(GlslPassTest, Pass2HashFreeScreensMatchTheKernel) {
  // specksAmount is 0 in every look here, which keeps these screens free of hashes so they can be
  // compared pixel by pixel.
  const Look looks[] = {
      {"bayer", {{"screenType", 2}, {"specksAmount", 0}}},
      {"bayer, hard edges, registration", {{"screenType", 2}, {"specksAmount", 0}, {"dotSmoothness", 0},
                                           {"offsetCX", 3}, {"offsetMY", -2}, {"rotY", 2}, {"skewK", 0.1}}},
      {"line screen", {{"screenType", 4}, {"specksAmount", 0}, {"scale", 60}}},
      {"line screen, no softness, aspect", {{"screenType", 4}, {"specksAmount", 0}, {"softness", 0},
                                            {"halftoneAspect", 40}}},
      {"bayer, each plate registered and weighted apart",
       {{"screenType", 2}, {"specksAmount", 0}, {"angleC", 10}, {"angleM", 40}, {"angleY", -25}, {"angleK", 70},
        {"offsetCX", 1}, {"offsetCY", -2}, {"offsetMX", 3}, {"offsetMY", -1}, {"offsetYX", -3}, {"offsetYY", 2},
        {"offsetKX", 2}, {"offsetKY", 3}, {"rotC", 0.5}, {"rotM", -1}, {"rotY", 1.5}, {"rotK", -2}, {"skewC", 0.01},
        {"skewM", -0.02}, {"skewY", 0.03}, {"skewK", -0.04}, {"cFactor", 60}, {"mFactor", 90}, {"yFactor", 150},
        {"kFactor", 200}}},
      {"bayer, magnifier off centre", {{"screenType", 2}, {"specksAmount", 0}, {"magnifyZoom", 3},
                                       {"magnifyCenterX", 25}, {"magnifyCenterY", 70}}},
      {"line screen, magnifier near a corner", {{"screenType", 4}, {"specksAmount", 0}, {"magnifyZoom", 2},
                                                {"magnifyCenterX", 80}, {"magnifyCenterY", 20}}},
  };
  // The Smooth image serves as the four plate tones.
  const Image tones = HalfRounded(Smooth(kW, kH, 0.3f));
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    const KalvotypeKernelParams_t params = Params(look.overrides);
    KalvPass2Args args{};
    KalvBuildPass2Args(&params, kW, kW, kW, kH, &args);
    Image reference(kW, kH);
    ASSERT_TRUE(runner_->RunPass2(args, In(tones), Out(reference)).ok);
    const Image gl = RunGl(KalvGlslFragment::Pass2, [&](GLuint p) { kalvgltest::SetPass2Uniforms(p, args); },
                           {{"cmykTex", &tones}});
    const Difference d = Compare(gl, reference, kHalfTolerance);
    EXPECT_EQ(d.over, 0u) << "worst " << d.worst;
  }
}

// Hash-driven screens are judged by each lane's mean, within 0.005, and by the share of pixels
// within 0.1, at least 99.5 %.
TEST_F(GlslPassTest, Pass2HashScreensMatchTheKernelStatistically) {
  const Look looks[] = {
      {"voronoi defaults", {}},
      {"voronoi, diamonds, distortion", {{"dotShape", 3}, {"distortion", 40}}},
      {"stippled", {{"screenType", 5}}},
      {"atkinson", {{"screenType", 6}}},
      {"floyd-steinberg", {{"screenType", 7}}},
      {"voronoi, magnifier off centre", {{"magnifyZoom", 3}, {"magnifyCenterX", 25}, {"magnifyCenterY", 70}}},
      {"voronoi, magnifier near a corner", {{"magnifyZoom", 2}, {"magnifyCenterX", 80}, {"magnifyCenterY", 20}}},
  };
  const Image tones = HalfRounded(Smooth(kW, kH, 1.1f));
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    const KalvotypeKernelParams_t params = Params(look.overrides);
    KalvPass2Args args{};
    KalvBuildPass2Args(&params, kW, kW, kW, kH, &args);
    Image reference(kW, kH);
    ASSERT_TRUE(runner_->RunPass2(args, In(tones), Out(reference)).ok);
    const Image gl = RunGl(KalvGlslFragment::Pass2, [&](GLuint p) { kalvgltest::SetPass2Uniforms(p, args); },
                           {{"cmykTex", &tones}});
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_NEAR(MeanLane(gl, lane), MeanLane(reference, lane), 0.005) << "lane " << lane;
      EXPECT_GE(Agreement(gl, reference, lane), 0.995) << "lane " << lane;
    }
  }
}

// ---------------------------------------------------------------------------
// Halo
// ---------------------------------------------------------------------------

// Radii whose step is a whole number of pixels put every tap on a texel
// centre, where the program's interpolated taps equal the kernel's nearest.
TEST_F(GlslPassTest, HaloMatchesTheKernelOnWholePixelSteps) {
  // One coverage image is used for every radius, in both directions.
  const Image coverage = HalfRounded(Smooth(kW, kH, 2.0f));
  for (float radius : {4.0f, 8.0f, 12.0f}) {
    for (int vertical = 0; vertical < 2; ++vertical) {
      SCOPED_TRACE(::testing::Message() << "radius " << radius << (vertical ? " vertical" : " horizontal"));
      KalvHaloKernelValues v{};
      // The pitch equals the width, so rows are packed with no gap.
      v.inSrcPitch = v.inDstPitch = kW;
      v.inWidth = kW;
      v.inHeight = kH;
      // The direction is a unit vector along x or along y; together the two runs cover both
      // directions of the halo.
      v.directionX = vertical ? 0.0f : 1.0f;
      v.directionY = vertical ? 1.0f : 0.0f;
      v.haloRadius = radius;
      Image reference(kW, kH);
      ASSERT_TRUE(runner_->RunHalo(v, In(coverage), Out(reference)).ok);
      const Image gl = RunGl(KalvGlslFragment::Halo, [&](GLuint p) { kalvgltest::SetHaloUniforms(p, v); },
                             {{"srcTex", &coverage}});
      const Difference d = Compare(gl, reference, kHalfTolerance);
      EXPECT_EQ(d.over, 0u) << "worst " << d.worst;
    }
  }
}

// ---------------------------------------------------------------------------
// Pass 3
// ---------------------------------------------------------------------------

// Every noise stage of the sheet off: grain, crumple, ageing, ink variance,
// blots; the directional and three-point light only on flat backgrounds.
const Overrides kHashFree = {{"paperStructure", 0}, {"paperCrumpling", 0}, {"paperTone", 0}, {"colorIncon", 0},
                             {"darkSpecks", 0},     {"threePointLighting", 0}};

// Lays extra over kHashFree. A key in extra can turn one of those stages back on, as the "both
// lights" look does with threePointLighting 50.
Overrides With(Overrides extra) {
  Overrides all = kHashFree;
  for (auto& e : extra) all[e.first] = e.second;
  return all;
}

TEST_F(GlslPassTest, Pass3MatchesTheKernelOnHashFreeLooks) {
  const Look looks[] = {
      {"plain composite", With({})},
      {"beer-lambert, ink limit, pool", With({{"overprintMode", 2}, {"tacLimit", 180}, {"inkPool", 60}})},
      {"dot gain, curves, ghost, halo",
       With({{"dotGain", 1.6}, {"inkCurveC", 0.7}, {"inkCurveK", 1.3}, {"ghostOffsetX", 3}, {"ghostOffsetY", -2},
             {"ghostOpacity", 40}, {"haloRadius", 3}, {"haloIntensity", 60}})},
      {"fade, tint, reverse print", With({{"inkFade", 50}, {"fadeDirection", 30}, {"inkColorFactor", 40},
                                          {"reversePrint", 1}, {"outputGamma", 0.8}})},
      {"plate masks, black boost", With({{"plateMVisible", 0}, {"multiplyK", 150}, {"mixFactor", 80}})},
      {"plate 1 hidden", With({{"plateCVisible", 0}})},
      {"plate 3 hidden", With({{"plateYVisible", 0}})},
      {"plate 4 hidden", With({{"plateKVisible", 0}})},
      {"beer-lambert, each plate's translucency", With({{"overprintMode", 2}, {"inkCOpacity", 20}, {"inkMOpacity", 45},
                                                        {"inkYOpacity", 70}, {"inkKOpacity", 95}})},
      {"each plate's ink curve", With({{"inkCurveC", 0.6}, {"inkCurveM", 0.85}, {"inkCurveY", 1.25},
                                       {"inkCurveK", 1.8}})},
      {"original image, both lights", With({{"backgroundMode", 3}, {"lightIntensity", 80}, {"ambientLight", 30},
                                            {"threePointLighting", 50}})},
      {"transparent paper", With({{"backgroundMode", 2}})},
      {"dot mask view", With({{"proofMode", 2}})},
      {"plate view", With({{"proofMode", 4}})},
      {"four-up grid", With({{"proofMode", 7}, {"dotGain", 1.4}})},
  };
  // Each of the three inputs gets a different image, so samplers bound to the wrong inputs would
  // show as a difference.
  const Image halftone = HalfRounded(Smooth(kW, kH, 0.7f));
  const Image original = HalfRounded(Card(kW, kH));
  const Image halo = HalfRounded(Smooth(kW, kH, 2.9f));
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    const KalvotypeKernelParams_t params = Params(look.overrides);
    KalvPass3Args args{};
    KalvBuildPass3Args(&params, kW, kW, kW, kW, kW, kH, &args);
    args.hostPixelLayout = 2;
    args.colorSpaceMode = 0;  // encoding, soft proof and negative are SwizzleOut's
    args.softProof = 0;
    args.negativeOutput = 0;
    Image reference(kW, kH);
    // The runner takes halftone, original and halo in that order, while the GL side binds them by
    // sampler name.
    ASSERT_TRUE(runner_->RunPass3(args, In(halftone), In(original), In(halo), Out(reference)).ok);
    const Image gl = RunGl(KalvGlslFragment::Pass3, [&](GLuint p) { kalvgltest::SetPass3Uniforms(p, args); },
                           {{"inputTex", &original}, {"halftoneTex", &halftone}, {"halftoneBlurTex", &halo}});
    const Difference d = Compare(gl, reference, kHalfTolerance);
    EXPECT_EQ(d.over, 0u) << "worst " << d.worst;
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// SwizzleIn and SwizzleOut
// ---------------------------------------------------------------------------

struct SwizzleCase {
  const char* name;
  GLenum hostFormat;  // the host frame texture
  // About 65535/32768, so a 16-bit value of 32768, stored as 32768/65535, reads as 1.0.
  float multiplier16bit;
  // 1 decodes sRGB in SwizzleIn and encodes it again in SwizzleOut; 0 leaves the values as they
  // are.
  float srgb;
  // Host steps the round trip may move alpha and colour: none for 8-bit;
  // 16-bit values pass a half-float texture (11 significant bits, so about
  // 16 steps of 32768 per half-float step near 1.0, twice that after
  // premultiply and divide).
  long alphaSteps;
  long colourSteps;
};

// Host pixels through SwizzleIn into the working texture and straight back
// through SwizzleOut into a host-format target: every transform off, a
// half-transparent pixel comes back unchanged (premultiplied on the way in,
// unpremultiplied on the way out).
TEST_F(GlslPassTest, SwizzleInThenOutReturnsHostPixels) {
  // 8-bit must come back exact. 16-bit may move 16 alpha and 32 colour steps. The sRGB round trip
  // may move colour by one 8-bit step.
  const SwizzleCase cases[] = {
      {"8-bit", GL_RGBA8, 1.0f, 0.0f, 0, 0},
      {"16-bit", GL_RGBA16, 1.9999695f, 0.0f, 16, 32},
      {"8-bit through sRGB decode and encode", GL_RGBA8, 1.0f, 1.0f, 0, 1},
  };
  for (const SwizzleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool sixteen = c.hostFormat == GL_RGBA16;
    // For 16-bit, host 1.0 is 32768 of 65535. An 8-bit alpha of 128 is therefore written as
    // 128/255 * 32768/65535.
    const float full = sixteen ? 32768.0f / 65535.0f : 1.0f;  // host 1.0 in the texture's units
    const float scale = sixteen ? 65535.0f : 255.0f;
    // ARGB lanes: A = 128 / 255 (or 16384 / 32768), then colours.
    Image host(4, 1);
    // Four pixels: half-transparent; opaque with a zero green; alpha 1 of 255 with bright colours,
    // where unpremultiplying magnifies rounding; and fully transparent with colour left in it.
    const float argb[4][4] = {{128, 200, 100, 50}, {255, 255, 0, 30}, {1, 90, 180, 250}, {0, 10, 20, 30}};
    for (int x = 0; x < 4; ++x)
      for (int l = 0; l < 4; ++l) host.at(x, 0)[l] = sixteen ? argb[x][l] / 255.0f * full : argb[x][l] / 255.0f;
    GLuint hostTex = kalvgltest::MakeTexture(host, c.hostFormat);
    // What the host texture actually stored after 8- or 16-bit quantisation is the reference, not
    // the floats that were written.
    const Image hostRead = kalvgltest::ReadTexture(hostTex, 4, 1);

    GLuint in = Program(KalvGlslFragment::SwizzleIn);
    kalvgltest::SetFloat(in, "multiplier16bit", c.multiplier16bit);
    kalvgltest::SetFloat(in, "srgbLinearize", c.srgb);
    GLuint working = kalvgltest::MakeEmptyTexture(4, 1);
    kalvgltest::Draw(in, {{"videoTexture", hostTex}}, working, 4, 1);
    const Image rgba = kalvgltest::ReadTexture(working, 4, 1);
    // Only without sRGB, because decoding changes the colours that are checked.
    if (c.srgb == 0.0f) {
      // Lanes reordered to RGBA and premultiplied, in 0..1.
      const float a = hostRead.at(0, 0)[0] * c.multiplier16bit;
      EXPECT_NEAR(rgba.at(0, 0)[3], a, 1e-3);
      // Host lane 1 becomes working lane 0 and host lane 3 becomes lane 2, each multiplied by
      // alpha.
      EXPECT_NEAR(rgba.at(0, 0)[0], hostRead.at(0, 0)[1] * c.multiplier16bit * a, 1e-3);
      EXPECT_NEAR(rgba.at(0, 0)[2], hostRead.at(0, 0)[3] * c.multiplier16bit * a, 1e-3);
    }

    GLuint out = Program(KalvGlslFragment::SwizzleOut);
    kalvgltest::SetFloat(out, "multiplier16bit", c.multiplier16bit);
    kalvgltest::SetFloat(out, "srgbLinearize", c.srgb);
    kalvgltest::SetInt(out, "softProof", 0);
    kalvgltest::SetInt(out, "negativeOutput", 0);
    // The target uses the host's format, so the result is quantised as the host would store it.
    GLuint back = kalvgltest::MakeEmptyTexture(4, 1, c.hostFormat);
    kalvgltest::Draw(out, {{"videoTexture", working}}, back, 4, 1);
    const Image result = kalvgltest::ReadTexture(back, 4, 1);
    for (int x = 0; x < 4; ++x) {
      // Colour where alpha is 0 comes back as 0.
      EXPECT_LE(std::labs(std::lround(result.at(x, 0)[0] * scale) - std::lround(hostRead.at(x, 0)[0] * scale)),
                c.alphaSteps)
          << x;
      for (int l = 1; l < 4; ++l) {
        // Pixel 3 has alpha 0, so its colours must come back as 0 and not as the 10, 20, 30 that
        // went in.
        const long want = hostRead.at(x, 0)[0] == 0.0f ? 0 : std::lround(hostRead.at(x, 0)[l] * scale);
        EXPECT_LE(std::labs(std::lround(result.at(x, 0)[l] * scale) - want), c.colourSteps)
            << "pixel " << x << " lane " << l;
      }
    }
    GLuint textures[] = {hostTex, working, back};
    glDeleteTextures(3, textures);
  }
}

// A 16-bit host value of 32768 is 1.0 in the working texture.
TEST_F(GlslPassTest, SixteenBitHalfScaleReadsAsOne) {
  // 32768/65535 times 1.9999695 rounds to 1.0 in half float. The test requires exact equality in
  // every lane, alpha included, so premultiplying by alpha 1 must change nothing.
  Image host(1, 1);
  for (int l = 0; l < 4; ++l) host.at(0, 0)[l] = 32768.0f / 65535.0f;
  GLuint hostTex = kalvgltest::MakeTexture(host, GL_RGBA16);
  GLuint in = Program(KalvGlslFragment::SwizzleIn);
  kalvgltest::SetFloat(in, "multiplier16bit", 1.9999695f);
  kalvgltest::SetFloat(in, "srgbLinearize", 0.0f);
  GLuint working = kalvgltest::MakeEmptyTexture(1, 1);
  kalvgltest::Draw(in, {{"videoTexture", hostTex}}, working, 1, 1);
  const Image rgba = kalvgltest::ReadTexture(working, 1, 1);
  for (int l = 0; l < 4; ++l) EXPECT_EQ(rgba.at(0, 0)[l], 1.0f) << l;
  GLuint textures[] = {hostTex, working};
  glDeleteTextures(2, textures);
}

// SwizzleOut: transparent stays (0, 0, 0, 0) under every soft proof and
// negative; opaque pixels get soft proof, negative and encoding in order.
TEST_F(GlslPassTest, SwizzleOutTransformsInOrderAndKeepsTransparentBlack) {
  // Pixel 0 has alpha 0 but colour 0.25 left in it. Pixel 1 holds the straight colour
  // premultiplied by alpha 0.5.
  Image working(2, 1);
  const float straight[3] = {0.4f, 0.7f, 0.9f};
  for (int l = 0; l < 3; ++l) working.at(0, 0)[l] = 0.25f;  // alpha 0 with colour left in it
  working.at(0, 0)[3] = 0.0f;
  for (int l = 0; l < 3; ++l) working.at(1, 0)[l] = straight[l] * 0.5f;
  working.at(1, 0)[3] = 0.5f;
  // Expectations are computed from the rounded values, the same ones the program reads.
  const Image rounded = HalfRounded(working);
  // Rows are indexed by soft-proof mode. Row 0 is never read because mode 0 skips the multiply,
  // and row 3 leaves colours unchanged.
  const float multipliers[6][3] = {{1, 1, 1},          {0.96f, 0.91f, 0.78f}, {0.94f, 0.97f, 1.02f},
                                   {1.0f, 1.0f, 1.0f}, {0.91f, 0.93f, 0.96f}, {0.98f, 1.00f, 1.06f}};
  // sRGB encoding after clamping to 0..1. For example 0.5 gives 1.055 * 0.5^(1/2.4) - 0.055, about
  // 0.735.
  auto encode = [](float c) {
    c = std::min(1.0f, std::max(0.0f, c));
    return c < 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  };
  // Twelve runs, covering every soft-proof mode with and without the negative.
  for (int softProof = 0; softProof <= 5; ++softProof) {
    for (int negative = 0; negative <= 1; ++negative) {
      SCOPED_TRACE(::testing::Message() << "softProof " << softProof << " negative " << negative);
      const Image out = RunGl(KalvGlslFragment::SwizzleOut,
                              [&](GLuint p) {
                                kalvgltest::SetFloat(p, "multiplier16bit", 1.0f);
                                kalvgltest::SetFloat(p, "srgbLinearize", 1.0f);
                                kalvgltest::SetInt(p, "softProof", softProof);
                                kalvgltest::SetInt(p, "negativeOutput", negative);
                              },
                              {{"videoTexture", &rounded}});
      // Pixel 0 must be exactly 0 in every lane, including the colour that was left in it.
      for (int l = 0; l < 4; ++l) EXPECT_EQ(out.at(0, 0)[l], 0.0f);
      // Output lanes are in host order, alpha first, then straight colour in lanes 1 to 3.
      EXPECT_NEAR(out.at(1, 0)[0], 0.5f, 1e-3);
      for (int l = 0; l < 3; ++l) {
        // The order is unpremultiply, then soft proof, then negative, then encode. For red:
        // 0.2/0.5 = 0.4; mode 1 gives 0.384; the negative gives 0.616; that value is then encoded.
        float s = rounded.at(1, 0)[l] / rounded.at(1, 0)[3];
        if (softProof > 0) s = std::min(1.0f, std::max(0.0f, s)) * multipliers[softProof][l];
        if (negative) s = 1.0f - std::min(1.0f, std::max(0.0f, s));
        EXPECT_NEAR(out.at(1, 0)[l + 1], encode(s), kHalfTolerance) << "lane " << l;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Uniform interfaces
// ---------------------------------------------------------------------------

struct UniformCase {
  KalvGlslFragment program;
  const char* name;
  GLenum type;
  // The array length GL reports, 1 for a non-array.
  int size;
};

// The uniforms the frame render sets are live in the linked programs, with
// the types and array sizes it sets them with. Pass 3 reads halftoneTex in
// its four-up branch, so the sampler is active.
TEST_F(GlslPassTest, ProgramsExposeTheUniformsTheFrameRenderSets) {
  // Array uniforms are listed under their "[0]" names, the way GL reports active arrays.
  const UniformCase cases[] = {
      {KalvGlslFragment::SwizzleIn, "videoTexture", GL_SAMPLER_2D, 1},
      {KalvGlslFragment::SwizzleIn, "multiplier16bit", GL_FLOAT, 1},
      {KalvGlslFragment::SwizzleIn, "ModelviewProjection", GL_FLOAT_MAT4, 1},
      {KalvGlslFragment::SwizzleOut, "softProof", GL_INT, 1},
      {KalvGlslFragment::SwizzleOut, "negativeOutput", GL_INT, 1},
      {KalvGlslFragment::SwizzleOut, "srgbLinearize", GL_FLOAT, 1},
      {KalvGlslFragment::Pass1, "inputTex", GL_SAMPLER_2D, 1},
      {KalvGlslFragment::Pass1, "spotInk3", GL_FLOAT_VEC3, 1},
      {KalvGlslFragment::Pass1, "magCenter", GL_FLOAT_VEC2, 1},
      {KalvGlslFragment::Pass1, "spotPlateCount", GL_INT, 1},
      {KalvGlslFragment::Pass2, "cmykTex", GL_SAMPLER_2D, 1},
      {KalvGlslFragment::Pass2, "angles[0]", GL_FLOAT, 4},
      {KalvGlslFragment::Pass2, "offsets[0]", GL_FLOAT, 8},
      {KalvGlslFragment::Pass2, "channelFactors[0]", GL_FLOAT, 4},
      {KalvGlslFragment::Pass2, "plateSkews[0]", GL_FLOAT, 4},
      {KalvGlslFragment::Pass2, "dotShape", GL_INT, 1},
      {KalvGlslFragment::Pass2, "resolution", GL_FLOAT_VEC2, 1},
      {KalvGlslFragment::Halo, "srcTex", GL_SAMPLER_2D, 1},
      {KalvGlslFragment::Halo, "direction", GL_FLOAT_VEC2, 1},
      {KalvGlslFragment::Halo, "haloRadius", GL_FLOAT, 1},
      {KalvGlslFragment::Pass3, "inputTex", GL_SAMPLER_2D, 1},
      {KalvGlslFragment::Pass3, "halftoneTex", GL_SAMPLER_2D, 1},
      {KalvGlslFragment::Pass3, "halftoneBlurTex", GL_SAMPLER_2D, 1},
      {KalvGlslFragment::Pass3, "inkOpacity[0]", GL_FLOAT, 4},
      {KalvGlslFragment::Pass3, "inkCurve", GL_FLOAT_VEC4, 1},
      {KalvGlslFragment::Pass3, "plateMask", GL_FLOAT_VEC4, 1},
      {KalvGlslFragment::Pass3, "paperToneColor", GL_FLOAT_VEC3, 1},
      {KalvGlslFragment::Pass3, "impressions", GL_INT, 1},
      {KalvGlslFragment::Pass3, "proofMode", GL_INT, 1},
      {KalvGlslFragment::Pass3, "lightElevation", GL_FLOAT, 1},
  };
  // Active uniforms are queried once per program and reused for that program's later cases.
  std::map<KalvGlslFragment, std::map<std::string, std::pair<GLenum, int>>> active;
  for (const UniformCase& c : cases) {
    // A uniform the linker drops as unused does not appear in this list, so the lookup below fails
    // for any uniform the program never reads.
    if (!active.count(c.program)) active[c.program] = kalvgltest::ActiveUniforms(Program(c.program));
    const auto& uniforms = active[c.program];
    auto found = uniforms.find(c.name);
    ASSERT_NE(found, uniforms.end()) << c.name << " of program " << static_cast<int>(c.program);
    EXPECT_EQ(found->second.first, c.type) << c.name;
    EXPECT_EQ(found->second.second, c.size) << c.name;
  }
}

}  // namespace
