// The OpenCL form of the kernels: the embedded text, its build from two
// source strings, one argument per field in declaration order, and the half
// switch taking the value the prefix gives it.
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/KalvEmbeddedKernels.h"
#include "platform/gpu/KalvKernelTable.h"
#include "platform/gpu/KalvOpenCL.h"
#include "platform/gpu/KalvOpenCLDevice.h"
#include "platform/gpu/KalvThreadPool.h"

namespace {

struct ClProgram {
  cl_device_id device = nullptr;
  KalvClContext context;
  KalvClQueue queue;
  KalvClProgram program;
  std::string log;
};

// Builds the embedded text the way the back end does, with extra options.
bool BuildProgram(const char* prefix, const std::string& extraOptions, ClProgram* out) {
  cl_platform_id platform = nullptr;
  if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS) return false;
  if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &out->device, nullptr) != CL_SUCCESS) return false;
  cl_int err = CL_SUCCESS;
  out->context.reset(clCreateContext(nullptr, 1, &out->device, nullptr, nullptr, &err));
  if (err != CL_SUCCESS) return false;
  out->queue.reset(clCreateCommandQueue(out->context.get(), out->device, 0, &err));
  if (err != CL_SUCCESS) return false;
  const KalvEmbeddedText text = KalvOpenCLKernelText();
  const char* sources[2] = {prefix, text.text};
  const size_t lengths[2] = {std::strlen(prefix), text.size};
  out->program.reset(clCreateProgramWithSource(out->context.get(), 2, sources, lengths, &err));
  if (err != CL_SUCCESS) return false;
  const std::string options = std::string(kKalvOpenCLBuildOptions) + " " + extraOptions;
  err = clBuildProgram(out->program.get(), 1, &out->device, options.c_str(), nullptr, nullptr);
  if (err != CL_SUCCESS) {
    size_t size = 0;
    clGetProgramBuildInfo(out->program.get(), out->device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    out->log.resize(size);
    clGetProgramBuildInfo(out->program.get(), out->device, CL_PROGRAM_BUILD_LOG, size, &out->log[0], nullptr);
    return false;
  }
  return true;
}

TEST(OpenCLForm, TextIsOnePreprocessedSourceWithLineDirectives) {
  const std::string text = KalvOpenCLKernelText().str();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("#include"), std::string::npos);
  EXPECT_EQ(text.find("/*"), std::string::npos);
  EXPECT_EQ(text.find("//"), std::string::npos);
  EXPECT_NE(text.find("#line "), std::string::npos);
  EXPECT_NE(text.find("\"core/kernels/KalvHalo.h\""), std::string::npos);  // paths from the root
  EXPECT_EQ(text.find("BOOST_PP"), std::string::npos);
  EXPECT_NE(text.find("__kernel void KalvHaloKernel("), std::string::npos);
  // The half switch is left to the prefix: only a fallback under #ifndef.
  EXPECT_EQ(text.find("#define GF_OPENCL_SUPPORTS_16F"), text.find("#ifndef GF_OPENCL_SUPPORTS_16F\n") + 31);
  EXPECT_EQ(text.find("#define GF_OPENCL_SUPPORTS_16F", text.find("#define GF_OPENCL_SUPPORTS_16F") + 1),
            std::string::npos);
}

std::string Squeeze(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r') out += c;
  return out;
}

// The #line directives point each line of the text at its source line: most
// lines are their source line verbatim (macro lines differ once expanded).
TEST(OpenCLForm, LineDirectivesPointAtTheSourceLines) {
  std::istringstream text(KalvOpenCLKernelText().str());
  std::map<std::string, std::vector<std::string>> sources;
  std::string line, file;
  long number = 0;
  int mapped = 0, verbatim = 0;
  const std::regex directive(R"re(^#line (\d+) "([^"]+)"$)re");
  while (std::getline(text, line)) {
    std::smatch m;
    if (std::regex_match(line, m, directive)) {
      number = std::stol(m[1]);
      file = m[2];
      if (!sources.count(file)) {
        std::ifstream in(std::string(KALV_SOURCE_DIR) + "/" + file);
        ASSERT_TRUE(in) << "#line names " << file << ", which is not a source file";
        std::vector<std::string>& lines = sources[file];
        for (std::string l; std::getline(in, l);) lines.push_back(l);
      }
      continue;
    }
    if (file.empty()) {  // the prologue before the first directive
      continue;
    }
    const std::vector<std::string>& lines = sources[file];
    ASSERT_LE(number, long(lines.size())) << file;
    ++mapped;
    verbatim += Squeeze(lines[number - 1]) == Squeeze(line);
    ++number;
  }
  ASSERT_GT(mapped, 50);
  EXPECT_GT(verbatim * 2, mapped) << verbatim << " of " << mapped << " lines match their source line";
}

// One argument per buffer and per field, named and ordered as declared:
// Pass 1 34, Pass 2 50, halo 10, Pass 3 103.
TEST(OpenCLForm, KernelArgumentsFollowTheDeclaration) {
  ClProgram cl;
  ASSERT_TRUE(BuildProgram("#define GF_OPENCL_SUPPORTS_16F 0\n", "-cl-kernel-arg-info", &cl)) << cl.log;
  const cl_uint expectedCounts[kKalvKernelCount] = {34, 50, 10, 103};
  for (int k = 0; k < kKalvKernelCount; ++k) {
    const KalvKernelInfo& info = KalvGetKernelInfo(static_cast<KalvKernelId>(k));
    cl_int err = CL_SUCCESS;
    KalvClKernel kernel(clCreateKernel(cl.program.get(), info.entryName, &err));
    ASSERT_EQ(err, CL_SUCCESS) << info.entryName << ": " << KalvClErrorName(err);
    cl_uint count = 0;
    ASSERT_EQ(clGetKernelInfo(kernel.get(), CL_KERNEL_NUM_ARGS, sizeof count, &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, expectedCounts[k]) << info.entryName;
    EXPECT_EQ(count, info.bufferCount + info.fieldCount) << info.entryName;
    for (cl_uint a = 0; a < count; ++a) {
      char name[128] = {};
      ASSERT_EQ(clGetKernelArgInfo(kernel.get(), a, CL_KERNEL_ARG_NAME, sizeof name, name, nullptr), CL_SUCCESS);
      const char* expected = a < info.bufferCount ? info.bufferNames[a] : info.fields[a - info.bufferCount].name;
      EXPECT_STREQ(name, expected) << info.entryName << " argument " << a;
    }
  }
}

// A program built from other source must carry every pass kernel: one that
// lacks any is refused, naming the first missing entry, and hands out none.
TEST(OpenCLForm, AProgramLackingAKernelIsRefused) {
  ClProgram cl;
  ASSERT_TRUE(BuildProgram("#define GF_OPENCL_SUPPORTS_16F 0\n", "", &cl)) << cl.log;
  KalvClKernel whole[kKalvKernelCount];
  const KalvStatus st = KalvCreatePassKernels(cl.program.get(), whole);
  ASSERT_TRUE(st.ok) << st.message;
  for (const KalvClKernel& k : whole) EXPECT_TRUE(k);

  // Small programs that define every entry but the lacking ones.
  struct Case {
    unsigned kept;  // bit k: kernel k of the table is defined
    const char* missing;
  };
  const Case cases[] = {{14, "KalvPass1Kernel"}, {13, "KalvPass2Kernel"}, {11, "KalvHaloKernel"},
                        {7, "KalvPass3Kernel"},  {0, "KalvPass1Kernel"}};
  for (const Case& c : cases) {
    std::string text = "__kernel void Unrelated(__global float* a) { a[0] = 0.0f; }\n";
    for (int k = 0; k < kKalvKernelCount; ++k)
      if (c.kept & (1u << k))
        text += std::string("__kernel void ") + KalvGetKernelInfo(static_cast<KalvKernelId>(k)).entryName +
                "(__global float* a) { a[0] = 1.0f; }\n";
    cl_int err = CL_SUCCESS;
    const char* source = text.c_str();
    KalvClProgram program(clCreateProgramWithSource(cl.context.get(), 1, &source, nullptr, &err));
    ASSERT_EQ(err, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(program.get(), 1, &cl.device, "", nullptr, nullptr), CL_SUCCESS) << text;
    KalvClKernel kernels[kKalvKernelCount];
    const KalvStatus refused = KalvCreatePassKernels(program.get(), kernels);
    EXPECT_FALSE(refused.ok) << c.missing;
    EXPECT_EQ(refused.code, CL_INVALID_KERNEL_NAME);
    EXPECT_EQ(refused.message, std::string("OpenCL program has no ") + c.missing);
    for (const KalvClKernel& k : kernels) EXPECT_FALSE(k) << "a refused program hands out no kernel";
  }
}

// Halo H over a 4 x 2 window whose buffers hold halves, run with in16f = 1.
// With the switch on, the halves are read; with it off, float4 is read
// whatever the flag says.
std::vector<float> RunHaloWithFlag(const char* prefix, const std::vector<unsigned char>& input,
                                   size_t outputBytes) {
  ClProgram cl;
  EXPECT_TRUE(BuildProgram(prefix, "", &cl)) << cl.log;
  cl_int err = CL_SUCCESS;
  KalvClKernel kernel(clCreateKernel(cl.program.get(), "KalvHaloKernel", &err));
  EXPECT_EQ(err, CL_SUCCESS);
  KalvClMem src(clCreateBuffer(cl.context.get(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, input.size(),
                               const_cast<unsigned char*>(input.data()), &err));
  std::vector<unsigned char> zeros(outputBytes, 0);
  KalvClMem dst(clCreateBuffer(cl.context.get(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, outputBytes,
                               zeros.data(), &err));
  cl_mem s = src.get(), d = dst.get();
  const int pitch = 4, in16f = 1;
  const cl_uint w = 4, h = 2;
  const float dx = 1.0f, dy = 0.0f, radius = 0.0f;
  clSetKernelArg(kernel.get(), 0, sizeof s, &s);
  clSetKernelArg(kernel.get(), 1, sizeof d, &d);
  clSetKernelArg(kernel.get(), 2, 4, &pitch);
  clSetKernelArg(kernel.get(), 3, 4, &pitch);
  clSetKernelArg(kernel.get(), 4, 4, &in16f);
  clSetKernelArg(kernel.get(), 5, 4, &w);
  clSetKernelArg(kernel.get(), 6, 4, &h);
  clSetKernelArg(kernel.get(), 7, 4, &dx);
  clSetKernelArg(kernel.get(), 8, 4, &dy);
  clSetKernelArg(kernel.get(), 9, 4, &radius);
  const size_t global[2] = {16, 16}, local[2] = {16, 16};
  EXPECT_EQ(clEnqueueNDRangeKernel(cl.queue.get(), kernel.get(), 2, nullptr, global, local, 0, nullptr, nullptr),
            CL_SUCCESS);
  std::vector<float> out(outputBytes / 4);
  EXPECT_EQ(clEnqueueReadBuffer(cl.queue.get(), d, CL_TRUE, 0, outputBytes, out.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  return out;
}

TEST(OpenCLForm, HalfSwitchTakesThePrefixValue) {
  // 8 pixels of half4 (1.0, 2.0, 0.5, 0.25) = 64 bytes; as float4 those bytes
  // are 4 pixels of other values, and the rest of a 128-byte buffer is 0.
  const uint16_t half4[4] = {0x3c00, 0x4000, 0x3800, 0x3400};
  std::vector<unsigned char> input(128, 0);
  for (int p = 0; p < 8; ++p) std::memcpy(&input[p * 8], half4, 8);

  // On: halves in, halves out (uniform rows stay uniform).
  const std::vector<float> on = RunHaloWithFlag("#define GF_OPENCL_SUPPORTS_16F 1\n", input, 64);
  uint16_t outHalves[4];
  std::memcpy(outHalves, on.data(), 8);
  EXPECT_EQ(outHalves[0], 0x3c00u);
  EXPECT_EQ(outHalves[1], 0x4000u);
  EXPECT_EQ(outHalves[3], 0x3400u);

  // Off: the same bytes are read as float4, so pixel 4.. (zeros) blur to 0 in
  // row 1, and the result is written as float4.
  const std::vector<float> off = RunHaloWithFlag("#define GF_OPENCL_SUPPORTS_16F 0\n", input, 128);
  float asFloat[4];
  std::memcpy(asFloat, input.data(), 16);
  EXPECT_GT(std::fabs(asFloat[0]), 0.0f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(off[4 * 4 + c], 0.0f);   // row 1 of float4 zeros
  EXPECT_NEAR(off[0], asFloat[0], 1e-6f * std::fabs(asFloat[0]));  // uniform row 0 of float4 pixels
}

}  // namespace
