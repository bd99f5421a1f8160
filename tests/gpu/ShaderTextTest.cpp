// The generated HLSL shaders (one per kernel) and Metal text: bindings,
// group size and value fields as the kernel declarations give them.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/gpu/KalvKernelTable.h"

namespace {

// Reads the whole file through its stream buffer and returns false only when the file cannot be
// opened.
bool ReadText(const std::string& path, std::string* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Each test runs once per listed kernel id and compares the generated text with that kernel's
// entry from KalvGetKernelInfo.
class ShaderTextTest : public testing::TestWithParam<KalvKernelId> {};

// b0: the value block as words; u0: destination; t0..: sources in order;
// 16 x 16 x 1 threads; fields loaded word after word in block order.
TEST_P(ShaderTextTest, HlslShaderHasTheDeclaredBindings) {
  const KalvKernelInfo& info = KalvGetKernelInfo(GetParam());
  std::string text;
  ASSERT_TRUE(ReadText(std::string(KALV_SHADER_DIR) + "/hlsl/" + info.entryName + ".hlsl", &text))
      << info.entryName << ": every kernel has its shader";
  const std::string k = info.entryName;
  EXPECT_NE(text.find("cbuffer KalvValueWords : register(b0)"), std::string::npos);
  EXPECT_NE(text.find("[numthreads(16, 16, 1)] void " + k + "(uint3 kalvThread : SV_DispatchThreadID)"),
            std::string::npos);
  for (uint32_t b = 0; b < info.bufferCount; ++b) {
    // Output buffers are declared read-write at u0, and every other buffer b is read-only at t<b>,
    // so a source's register number is its position in the table, not its rank among the sources.
    const std::string decl = info.bufferIsOutput[b]
        ? "RWByteAddressBuffer " + k + "_" + info.bufferNames[b] + " : register(u0);"
        : "ByteAddressBuffer " + k + "_" + info.bufferNames[b] + " : register(t" + std::to_string(b) + ");";
    EXPECT_NE(text.find(decl), std::string::npos) << decl;
  }
  // No other resource registers than those.
  EXPECT_EQ(std::regex_search(text, std::regex(R"(register\(u[1-9])")), false);
  // With bufferCount 3, this rejects any text that contains register(t2).
  EXPECT_EQ(std::regex_search(text, std::regex("register\\(t" + std::to_string(info.bufferCount - 1) + "\\)")), false);
  size_t at = 0;
  // Each search starts where the previous field's load was found, so the loads must appear in the
  // table's field order; a field loaded before its predecessor is reported as missing.
  for (uint32_t f = 0; f < info.fieldCount; ++f) {
    const std::string load = "kalvValues." + std::string(info.fields[f].name) + " = ";
    const size_t next = text.find(load, at);
    ASSERT_NE(next, std::string::npos) << "field " << info.fields[f].name << " missing or out of order";
    at = next;
    const size_t step = text.find("kalvWord += ", at);
    ASSERT_NE(step, std::string::npos);
    // The 12 skips the length of "kalvWord += ". A 16-byte field must advance by 4u words and any
    // other field by 1u, so a float4 field reads "4u".
    const std::string words = text.substr(step + 12, 2);
    EXPECT_EQ(words, info.fields[f].size == 16 ? "4u" : "1u") << info.fields[f].name;
  }
  std::string spv;
  // This checks only that the compiled .spv exists and can be opened, not what it holds.
  EXPECT_TRUE(ReadText(std::string(KALV_SHADER_DIR) + "/hlsl/" + k + ".spv", &spv)) << "compile check output";
}

// Buffers at indices 0..n-1, the value record (member for member the host
// block) at n, the thread position in the grid as the pixel.
TEST_P(ShaderTextTest, MetalKernelHasTheDeclaredBindings) {
  const KalvKernelInfo& info = KalvGetKernelInfo(GetParam());
  std::string text;
  ASSERT_TRUE(ReadText(std::string(KALV_SHADER_DIR) + "/Kalvotype_Kernel.metal", &text));
  // rfind from position 0 can only match at the start, so the file must begin with the include
  // line.
  EXPECT_EQ(text.rfind("#include <metal_stdlib>\n", 0), 0u);
  const std::string k = info.entryName;
  const size_t entry = text.find("kernel void " + k + "(");
  ASSERT_NE(entry, std::string::npos) << k;
  // The signature is the text from the entry's name up to its first opening brace, and the binding
  // checks below search only there.
  const std::string signature = text.substr(entry, text.find('{', entry) - entry);
  for (uint32_t b = 0; b < info.bufferCount; ++b) {
    // The asterisk is escaped for the regex. Outputs are device float4* and sources are device
    // const float4*, each at buffer(b), with an optional space inside the parentheses.
    const std::string type = info.bufferIsOutput[b] ? "device float4\\* " : "device const float4\\* ";
    EXPECT_TRUE(std::regex_search(signature, std::regex(type + info.bufferNames[b] + " \\[\\[buffer\\( ?" +
                                                        std::to_string(b) + " ?\\)\\]\\]")))
        << signature;
  }
  const std::string record = k.substr(0, k.size() - 6) + "KernelValues";  // KalvHaloKernel -> KalvHaloKernelValues
  // The value record follows the buffers, so a kernel with three buffers takes it at buffer(3).
  EXPECT_TRUE(std::regex_search(signature, std::regex("constant " + record + " ?& kalvValues \\[\\[buffer\\( ?" +
                                                      std::to_string(info.bufferCount) + " ?\\)\\]\\]")))
      << signature;
  EXPECT_NE(signature.find("uint2 kalvPixel [[thread_position_in_grid]]"), std::string::npos);
  // The record's members, in block order.
  size_t at = text.find("struct " + record + " {");
  ASSERT_NE(at, std::string::npos) << record;
  const size_t end = text.find("};", at);
  for (uint32_t f = 0; f < info.fieldCount; ++f) {
    const std::string type = info.fields[f].size == 16 ? "float4 " : "";
    // Searching on from the previous member enforces block order. A miss returns npos, which
    // exceeds end, so ASSERT_LT catches both a missing member and an out-of-order one. A 16-byte
    // field must be spelled float4; for other fields only the name is matched.
    at = text.find(type + info.fields[f].name + ";", at);
    ASSERT_LT(at, end) << record << "." << info.fields[f].name << " missing or out of order";
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, ShaderTextTest,
                         testing::Values(KalvKernelId::Pass1, KalvKernelId::Pass2, KalvKernelId::Halo,
                                         KalvKernelId::Pass3),
                         [](const testing::TestParamInfo<KalvKernelId>& info) {
                           return std::string(KalvGetKernelInfo(info.param).entryName);
                         });

}  // namespace
