// Probe of the shared helpers in the OpenCL build, on PoCL. The built-ins
// fract and smoothstep differ between dialects (fract stops just below 1,
// smoothstep is undefined for equal edges), so the helpers spell out their
// own formulas; this probe checks that the embedded OpenCL text, built with
// the shipping options, gives what the C++ build gives.
#define KALV_FLAVOUR_CPP 1
#include "core/kernels/Kalvotype_Kernel.h"

#include "platform/gpu/KalvEmbeddedKernels.h"
#include "platform/gpu/KalvOpenCL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Appended to the kernel text: one work item per input triple (a, b, c),
// kProbeOutputs results each. The layer's constructor macros are expanded
// when the text is made, so this OpenCL C spells its vectors natively.
constexpr int kProbeOutputs = 10;
constexpr const char* kProbeSource = R"CL(
__kernel void KalvHelperProbe(__global const float* in, __global float* out, int count) {
  int i = (int)get_global_id(0);
  if (i >= count) return;
  float a = in[3 * i], b = in[3 * i + 1], c = in[3 * i + 2];
  __global float* o = out + 10 * i;
  o[0] = KalvFract(a);
  o[1] = KalvSmoothstep(a, b, c);
  o[2] = KalvStep(a, c);
  o[3] = KalvClamp01(a);
  o[4] = KalvMix(a, b, c);
  o[5] = KalvFract2((float2)(b, c)).y;
  float3 hsv = KalvRGBToHSV((float3)(KalvClamp01(a), KalvClamp01(b), KalvClamp01(c)));
  o[6] = hsv.x;
  o[7] = KalvHSVToRGB(hsv).y;
  o[8] = KalvSrgbToLinearF(a);
  o[9] = KalvLinearToSrgbF(c);
}
)CL";

struct Triple {
    float a, b, c;
};

std::vector<float> CppProbe(const std::vector<Triple>& in)
{
    using namespace KalvKernel;
    std::vector<float> out;
    for (const Triple& t : in) {
        float3 hsv = KalvRGBToHSV(make_float3(KalvClamp01(t.a), KalvClamp01(t.b), KalvClamp01(t.c)));
        const float r[kProbeOutputs] = {KalvFract(t.a),
                                        KalvSmoothstep(t.a, t.b, t.c),
                                        KalvStep(t.a, t.c),
                                        KalvClamp01(t.a),
                                        KalvMix(t.a, t.b, t.c),
                                        KalvFract2(make_float2(t.b, t.c)).y,
                                        hsv.x,
                                        KalvHSVToRGB(hsv).y,
                                        KalvSrgbToLinearF(t.a),
                                        KalvLinearToSrgbF(t.c)};
        out.insert(out.end(), r, r + kProbeOutputs);
    }
    return out;
}

std::string ClErr(const char* what, cl_int err) { return std::string(what) + ": " + KalvClErrorName(err); }

// Builds the embedded text plus the probe on the first OpenCL device and runs
// it; false with a message when any step fails.
bool ClProbe(const std::vector<Triple>& in, std::vector<float>* out, std::string* error)
{
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_int err = clGetPlatformIDs(1, &platform, nullptr);
    if (err != CL_SUCCESS) return *error = ClErr("platform", err), false;
    err = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr);
    if (err != CL_SUCCESS) return *error = ClErr("device", err), false;
    KalvClContext context(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &err));
    if (err != CL_SUCCESS) return *error = ClErr("context", err), false;

    const KalvEmbeddedText text = KalvOpenCLKernelText();
    const char* prefix = "#define GF_OPENCL_SUPPORTS_16F 0\n";
    const char* sources[3] = {prefix, text.text, kProbeSource};
    const size_t lengths[3] = {std::strlen(prefix), text.size, std::strlen(kProbeSource)};
    KalvClProgram program(clCreateProgramWithSource(context.get(), 3, sources, lengths, &err));
    if (err != CL_SUCCESS) return *error = ClErr("program", err), false;
    err = clBuildProgram(program.get(), 1, &device, kKalvOpenCLBuildOptions, nullptr, nullptr);
    if (err != CL_SUCCESS) {
        size_t size = 0;
        clGetProgramBuildInfo(program.get(), device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
        std::string log(size, '\0');
        clGetProgramBuildInfo(program.get(), device, CL_PROGRAM_BUILD_LOG, size, &log[0], nullptr);
        return *error = ClErr("build", err) + "\n" + log, false;
    }
    KalvClKernel kernel(clCreateKernel(program.get(), "KalvHelperProbe", &err));
    if (err != CL_SUCCESS) return *error = ClErr("kernel", err), false;
    KalvClQueue queue(clCreateCommandQueue(context.get(), device, 0, &err));
    if (err != CL_SUCCESS) return *error = ClErr("queue", err), false;

    const int count = (int)in.size();
    out->assign(in.size() * kProbeOutputs, -1.0f);
    KalvClMem inBuf(clCreateBuffer(context.get(), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, in.size() * sizeof(Triple),
                                   const_cast<Triple*>(in.data()), &err));
    if (err != CL_SUCCESS) return *error = ClErr("input buffer", err), false;
    KalvClMem outBuf(clCreateBuffer(context.get(), CL_MEM_WRITE_ONLY, out->size() * sizeof(float), nullptr, &err));
    if (err != CL_SUCCESS) return *error = ClErr("output buffer", err), false;
    cl_mem inMem = inBuf.get(), outMem = outBuf.get();
    err = clSetKernelArg(kernel.get(), 0, sizeof(cl_mem), &inMem);
    err |= clSetKernelArg(kernel.get(), 1, sizeof(cl_mem), &outMem);
    err |= clSetKernelArg(kernel.get(), 2, sizeof(int), &count);
    if (err != CL_SUCCESS) return *error = ClErr("arguments", err), false;
    const size_t global = in.size();
    err = clEnqueueNDRangeKernel(queue.get(), kernel.get(), 1, nullptr, &global, nullptr, 0, nullptr, nullptr);
    if (err != CL_SUCCESS) return *error = ClErr("dispatch", err), false;
    err = clEnqueueReadBuffer(queue.get(), outBuf.get(), CL_TRUE, 0, out->size() * sizeof(float), out->data(), 0,
                              nullptr, nullptr);
    if (err != CL_SUCCESS) return *error = ClErr("read back", err), false;
    return true;
}

TEST(KalvHelpersOpenCL, ProbeMatchesTheCppBuild)
{
    const std::vector<Triple> in = {
        {0.3f, 0.3f, 0.3f},           // equal edges, x on the edge: 0
        {0.3f, 0.3f, 0.30001f},       // equal edges, x just above: 1
        {0.5f, 0.2f, 0.4f},           // reversed edges, below e0
        {0.5f, 0.2f, 0.6f},           // reversed edges, above e0
        {0.0f, 1.0f, 0.25f},          // ordinary curve
        {-1e-9f, 1.0f, -0.25f},       // fract of a tiny negative rounds to 1
        {-2.75f, 3.5f, -7.0f},        // fract of negatives and integers
        {1.25f, -0.5f, 2.0f},         // mix extrapolates; clamps at both ends
        {0.04045f, 0.5f, 0.0031308f}, // sRGB branch points
        {1.0f, 0.0f, 0.0f},           // hue of red
        {0.0f, 1.0f, 0.0f},           // hue of green
        {0.2f, 0.4f, 0.8f},           // a mixed hue
        {1.0f, 1.0f, 0.0f},           // tie between channels
    };
    std::vector<float> cl;
    std::string error;
    ASSERT_TRUE(ClProbe(in, &cl, &error)) << error;
    const std::vector<float> cpp = CppProbe(in);
    ASSERT_EQ(cl.size(), cpp.size());

    const char* names[kProbeOutputs] = {"fract", "smoothstep", "step", "clamp01", "mix",
                                        "fract2", "hue", "hsv->g", "srgb->lin", "lin->srgb"};
    for (size_t i = 0; i < in.size(); ++i) {
        for (int k = 0; k < kProbeOutputs; ++k) {
            const float a = cpp[i * kProbeOutputs + k], b = cl[i * kProbeOutputs + k];
            // Clamps, steps and fract are exact in both builds; the rest may
            // differ in the last bits (contraction allowed, pow's accuracy).
            const bool exact = k == 0 || k == 2 || k == 3 || k == 5;
            if (exact) {
                EXPECT_EQ(a, b) << names[k] << " of input " << i;
            } else {
                EXPECT_NEAR(a, b, 2e-6f) << names[k] << " of input " << i;
            }
        }
    }
    // The facts the probe exists for, on the OpenCL side itself.
    EXPECT_EQ(cl[0 * kProbeOutputs + 1], 0.0f);
    EXPECT_EQ(cl[1 * kProbeOutputs + 1], 1.0f);
    EXPECT_EQ(cl[2 * kProbeOutputs + 1], 0.0f);
    EXPECT_EQ(cl[3 * kProbeOutputs + 1], 1.0f);
    EXPECT_EQ(cl[5 * kProbeOutputs + 0], 1.0f);   // x - floor(x), not the built-in's 0x1.fffffep-1
    EXPECT_EQ(cl[5 * kProbeOutputs + 5], 0.75f);
    EXPECT_EQ(cl[6 * kProbeOutputs + 0], 0.25f);
    EXPECT_EQ(cl[6 * kProbeOutputs + 5], 0.0f);
}

}  // namespace
