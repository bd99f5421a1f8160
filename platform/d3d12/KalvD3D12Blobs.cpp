// Serialized forms: root signatures and compute-shader blobs. Little-endian
// words, each form starting with its own tag.
#include <cstring>

#include "platform/d3d12/KalvD3D12Objects.h"

namespace {

// The tag is the first word of every root-signature blob, and ParseRootSignature refuses any other
// first word; kShaderTag plays the same part for shader blobs.
constexpr uint32_t kRootSignatureTag = 0x3153524B;  // "KRS1"
constexpr uint32_t kShaderTag = 0x3153434B;         // "KCS1"

// Writes the least significant byte first, so 0x01020304 becomes the bytes 04 03 02 01 on any
// host.
void PutWord(std::vector<uint8_t>& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
}
// Writes a length-prefixed field: a word with the byte count, then the bytes. Reader::Bytes reads
// it back.
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t bytes) {
  PutWord(out, uint32_t(bytes));
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + bytes);
}

// A cursor over a byte span. p is the next unread byte and left is how many remain. Each read
// returns false rather than run past the end.
struct Reader {
  const uint8_t* p;
  size_t left;
  bool Word(uint32_t* word) {
    if (left < 4) return false;
    *word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    left -= 4;
    return true;
  }
  bool Bytes(std::vector<uint8_t>* out) {
    uint32_t n = 0;
    // The count is checked against what is left after the count word. A 10-byte field needs 14
    // bytes from where the read starts.
    if (!Word(&n) || n > left) return false;
    out->assign(p, p + n);
    p += n;
    left -= n;
    return true;
  }
};

// Holds the bytes it was made with. The interface name is passed to ComObject.
class Blob final : public KalvD3D12Impl::ComObject<ID3DBlob> {
 public:
  explicit Blob(std::vector<uint8_t> bytes) : ComObject("ID3DBlob"), bytes_(std::move(bytes)) {}
  void* GetBufferPointer() override { return bytes_.data(); }
  SIZE_T GetBufferSize() override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

namespace KalvD3D12Impl {
ID3DBlob* MakeBlob(std::vector<uint8_t> bytes) { return new Blob(std::move(bytes)); }
}  // namespace KalvD3D12Impl

// Writes the tag and the parameter count. For each parameter it then writes its visibility and
// range count, followed by four words per range. One parameter with two ranges gives 4 + 4 + 4 + 4
// + 2 × 16 = 48 bytes.
extern "C" HRESULT D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                               D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                               ID3DBlob** errorBlob) {
  // The error blob is cleared and never filled, so every failure is told only through the HRESULT.
  if (errorBlob != nullptr) *errorBlob = nullptr;
  if (blob == nullptr) return E_POINTER;
  *blob = nullptr;
  // A failure injected under this name answers E_FAIL before the description is looked at.
  if (KalvWin32::NoteCall("D3D12SerializeRootSignature")) return E_FAIL;
  if (desc == nullptr || version != D3D_ROOT_SIGNATURE_VERSION_1 || desc->NumStaticSamplers != 0 ||
      (desc->NumParameters != 0 && desc->pParameters == nullptr))
    return E_INVALIDARG;
  std::vector<uint8_t> out;
  PutWord(out, kRootSignatureTag);
  PutWord(out, desc->NumParameters);
  for (UINT i = 0; i < desc->NumParameters; ++i) {
    const D3D12_ROOT_PARAMETER& p = desc->pParameters[i];
    if (p.ParameterType != D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE ||
        (p.DescriptorTable.NumDescriptorRanges != 0 && p.DescriptorTable.pDescriptorRanges == nullptr))
      return E_INVALIDARG;
    PutWord(out, p.ShaderVisibility);
    PutWord(out, p.DescriptorTable.NumDescriptorRanges);
    for (UINT r = 0; r < p.DescriptorTable.NumDescriptorRanges; ++r) {
      const D3D12_DESCRIPTOR_RANGE& range = p.DescriptorTable.pDescriptorRanges[r];
      // Empty ranges and sampler ranges are refused, as ParseRootSignature also refuses them.
      // OffsetInDescriptorsFromTableStart is not written: RunDispatch reads a table's ranges back
      // to back from its base slot.
      if (range.NumDescriptors == 0 || range.RangeType > D3D12_DESCRIPTOR_RANGE_TYPE_CBV) return E_INVALIDARG;
      PutWord(out, range.RangeType);
      PutWord(out, range.NumDescriptors);
      PutWord(out, range.BaseShaderRegister);
      PutWord(out, range.RegisterSpace);
    }
  }
  *blob = KalvD3D12Impl::MakeBlob(std::move(out));
  return S_OK;
}

namespace KalvD3D12 {

bool ParseRootSignature(const void* blob, size_t bytes, std::vector<std::vector<RootTableRange>>* tables) {
  if (blob == nullptr) return false;
  Reader in{static_cast<const uint8_t*>(blob), bytes};
  uint32_t tag = 0, count = 0;
  // The caps of 64 tables and 64 ranges per table bound what a corrupt count can make the parser
  // allocate.
  if (!in.Word(&tag) || tag != kRootSignatureTag || !in.Word(&count) || count > 64) return false;
  std::vector<std::vector<RootTableRange>> result(count);
  for (auto& table : result) {
    uint32_t visibility = 0, ranges = 0;
    // The visibility word is read and dropped.
    if (!in.Word(&visibility) || !in.Word(&ranges) || ranges > 64) return false;
    for (uint32_t r = 0; r < ranges; ++r) {
      uint32_t type = 0;
      RootTableRange range{};
      if (!in.Word(&type) || !in.Word(&range.count) || !in.Word(&range.baseRegister) || !in.Word(&range.space))
        return false;
      if (type > D3D12_DESCRIPTOR_RANGE_TYPE_CBV || range.count == 0) return false;
      range.type = int(type);
      table.push_back(range);
    }
  }
  // Trailing bytes make the blob invalid, even when everything before them parsed.
  if (in.left != 0) return false;
  // The caller's vector is written only on success, and a null tables pointer just validates.
  if (tables != nullptr) *tables = std::move(result);
  return true;
}

// Layout: the tag, then entry, root signature and HLSL as length-prefixed fields in that order, as
// ParseShaderBlob expects. For example, entry "Pass1", a 48-byte signature and empty HLSL give 4 +
// 9 + 52 + 4 = 69 bytes.
std::vector<uint8_t> MakeShaderBlob(const std::string& entry, const std::string& hlsl,
                                    const void* rootSignature, size_t rootSignatureBytes) {
  std::vector<uint8_t> out;
  PutWord(out, kShaderTag);
  PutBytes(out, entry.data(), entry.size());
  PutBytes(out, rootSignature, rootSignatureBytes);
  PutBytes(out, hlsl.data(), hlsl.size());
  return out;
}

bool ParseShaderBlob(const void* blob, size_t bytes, std::string* entry, std::string* hlsl,
                     std::vector<uint8_t>* rootSignature) {
  if (blob == nullptr) return false;
  Reader in{static_cast<const uint8_t*>(blob), bytes};
  uint32_t tag = 0;
  std::vector<uint8_t> e, r, h;
  // A short field or a leftover byte rejects the whole blob, and then no output is touched.
  if (!in.Word(&tag) || tag != kShaderTag || !in.Bytes(&e) || !in.Bytes(&r) || !in.Bytes(&h) || in.left != 0)
    return false;
  // A null output pointer skips that field.
  if (entry) entry->assign(e.begin(), e.end());
  if (hlsl) hlsl->assign(h.begin(), h.end());
  if (rootSignature) *rootSignature = std::move(r);
  return true;
}

}  // namespace KalvD3D12
