#include "hosts/ae/KalvAeHost.h"

#include "hosts/ae/KalvAeHostGL.h"
#include "platform/os/KalvLibraryCheck.h"
#include "platform/os/KalvOs.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace KalvAeHost {
namespace {

// The host every C trampoline forwards to; the destructor clears it only if it still points at
// that host.
Host* gCurrent = nullptr;
// Fill byte for the guard zones before, after and between the rows of HostWorld storage;
// CanariesIntact looks for it.
constexpr uint8_t kCanary = 0xA5;
constexpr size_t kCanaryBytes = 64;
// Command plants this in start_sampL and dur_sampL before each call; if either changes, it is
// recorded as a write past the error text.
constexpr A_long kOutCanary = 0x5A5A5A5A;

// The effect reference is the host's own address, which NewEffectForEffect compares against.
PF_ProgPtr RefOf(Host* host) { return reinterpret_cast<PF_ProgPtr>(host); }

// C trampolines: the effect calls these through the records and suites.
PF_Err AddParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDef* def) { return Host::Current()->OnAddParam(index, def); }
PF_Err CheckoutParam(PF_ProgPtr, PF_ParamIndex index, A_long time, A_long step, A_u_long scale, PF_ParamDef* def) {
  return Host::Current()->OnCheckout(index, time, step, scale, def);
}
PF_Err CheckinParam(PF_ProgPtr, PF_ParamDef* def) { return Host::Current()->OnCheckin(def); }
PF_Err Abort(PF_ProgPtr) { return Host::Current()->OnAbort(); }
// Progress reports are accepted and ignored.
PF_Err Progress(PF_ProgPtr, A_long, A_long) { return 0; }
A_long HostSprintf(A_char* buffer, const A_char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The host's error text is 256 bytes; the host bounds every write to it.
  const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
  va_end(args);
  Host::Current()->Trace("sprintf");
  return n;
}
// Hands out the world's data only when its HostWorld format is 8-bit ARGB; otherwise null and a
// bad-parameter error. The error from OnGetPixelFormat is ignored, leaving format at 0 in that
// case.
PF_Err PixelData8(PF_EffectWorld* world, PF_PixelPtr, PF_Pixel8** out) {
  PF_PixelFormat format = 0;
  Host::Current()->OnGetPixelFormat(world, &format);
  *out = format == PF_PixelFormat_ARGB32 ? static_cast<PF_Pixel8*>(world->data) : nullptr;
  return *out ? 0 : PF_Err_BAD_CALLBACK_PARAM;
}
PF_Err PixelData16(PF_EffectWorld* world, PF_PixelPtr, PF_Pixel16** out) {
  PF_PixelFormat format = 0;
  Host::Current()->OnGetPixelFormat(world, &format);
  *out = format == PF_PixelFormat_ARGB64 ? static_cast<PF_Pixel16*>(world->data) : nullptr;
  return *out ? 0 : PF_Err_BAD_CALLBACK_PARAM;
}

SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
  return Host::Current()->OnAcquireSuite(name, version, suite);
}
SPErr ReleaseSuite(const char* name, int32_t version) { return Host::Current()->OnReleaseSuite(name, version); }
A_Boolean IsEqual(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
// A null result, which malloc may also give for a size of 0, is reported as out of memory.
SPErr AllocateBlock(size_t size, void** block) {
  *block = std::malloc(size);
  return *block ? 0 : PF_Err_OUT_OF_MEMORY;
}
SPErr FreeBlock(void* block) {
  std::free(block);
  return 0;
}

PF_Err UpdateParamUI(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def) {
  return Host::Current()->OnUpdateParamUI(index, def);
}
PF_Err ClearPixelFormats(PF_ProgPtr) { return Host::Current()->OnClearPixelFormats(); }
PF_Err AddPixelFormat(PF_ProgPtr, PrPixelFormat format) { return Host::Current()->OnAddPixelFormat(format); }
PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  return Host::Current()->OnGetPixelFormat(world, format);
}
// World creation is not served, so an effect that needs a world of its own gets an error here.
PF_Err NewWorld(PF_ProgPtr, A_long, A_long, A_Boolean, PF_PixelFormat, PF_EffectWorld*) {
  return PF_Err_INTERNAL_STRUCT_DAMAGED;  // not served by this host
}
PF_Err DisposeWorld(PF_ProgPtr, PF_EffectWorld*) { return PF_Err_INTERNAL_STRUCT_DAMAGED; }
// Walks both worlds up to the smaller height and width, handing pix_fn the pixels at the same x
// and y. The area rectangle is ignored. Rows are stepped by rowbytes, so bottom-up worlds with
// negative rowbytes work. The first nonzero error from pix_fn ends the walk and is returned.
PF_Err IterateFloat(PF_InData*, A_long, A_long, PF_EffectWorld* src, const PF_Rect*, void* refcon,
                    PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst) {
  if (!src || !dst || !pix_fn) return PF_Err_BAD_CALLBACK_PARAM;
  for (A_long y = 0; y < dst->height && y < src->height; ++y) {
    auto* in = reinterpret_cast<PF_PixelFloat*>(static_cast<uint8_t*>(src->data) + ptrdiff_t(y) * src->rowbytes);
    auto* out = reinterpret_cast<PF_PixelFloat*>(static_cast<uint8_t*>(dst->data) + ptrdiff_t(y) * dst->rowbytes);
    for (A_long x = 0; x < dst->width && x < src->width; ++x)
      if (PF_Err err = pix_fn(refcon, x, y, in + x, out + x)) return err;
  }
  return 0;
}

// Fails with any fault set for AEGP_RegisterWithAEGP; otherwise hands out the fixed plug-in id
// that the other AEGP calls require.
A_Err RegisterWithAegp(AEGP_GlobalRefcon, const A_char* name, AEGP_PluginID* id) {
  Host* host = Host::Current();
  host->Trace(std::string("AEGP_RegisterWithAEGP ") + (name ? name : "(null)"));
  if (A_Err err = host->OnAegp("AEGP_RegisterWithAEGP", 0)) return err;
  *id = Host::kAegpPluginId;
  return 0;
}
A_Err NewEffectForEffect(AEGP_PluginID id, PF_ProgPtr ref, AEGP_EffectRefH* effect) {
  Host* host = Host::Current();
  // Only the host's own plug-in id and effect reference are accepted.
  if (id != Host::kAegpPluginId || ref != RefOf(host)) return A_Err_GENERIC + 2;  // a parameter error
  return host->OnNewEffect(effect);
}
A_Err NewStreamByIndex(AEGP_PluginID id, AEGP_EffectRefH effect, PF_ParamIndex index, AEGP_StreamRefH* stream) {
  if (id != Host::kAegpPluginId) return A_Err_GENERIC + 2;
  return Host::Current()->OnNewStream(effect, index, stream);
}
A_Err DisposeStream(AEGP_StreamRefH stream) { return Host::Current()->OnDisposeStream(stream); }
A_Err GetDynamicStreamFlags(AEGP_StreamRefH stream, AEGP_DynStreamFlags* flags) {
  return Host::Current()->OnGetStreamFlags(stream, flags);
}
A_Err SetDynamicStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean, A_Boolean set) {
  return Host::Current()->OnSetStreamFlag(stream, flag, set);
}
A_Err DisposeEffect(AEGP_EffectRefH effect) { return Host::Current()->OnDisposeEffect(effect); }

PF_Err CheckoutLayer(PF_ProgPtr, PF_ParamIndex index, A_long, const PF_RenderRequest* request, A_long, A_long,
                     A_u_long, PF_CheckoutResult* result) {
  return Host::Current()->OnCheckoutLayer(index, request, result);
}
PF_Err CheckoutLayerPixels(PF_ProgPtr, A_long id, PF_EffectWorld** pixels) {
  return Host::Current()->OnCheckoutLayerPixels(id, pixels);
}
PF_Err CheckinLayerPixels(PF_ProgPtr, A_long id) { return Host::Current()->OnCheckinLayerPixels(id); }
PF_Err CheckoutOutput(PF_ProgPtr, PF_EffectWorld** output) { return Host::Current()->OnCheckoutOutput(output); }

// Each table is registered under its suite name and version in the constructor, and OnAcquireSuite
// hands out its address.
const PF_ParamUtilsSuite3 kParamUtils3 = {UpdateParamUI};
const PF_PixelFormatSuite1 kPixelFormat = {AddPixelFormat, ClearPixelFormats};
const PF_WorldSuite2 kWorld2 = {NewWorld, DisposeWorld, GetPixelFormat};
const PF_iterateFloatSuite2 kIterateFloat2 = {IterateFloat};
// The last entry, the resize call, always fails.
const PF_HandleSuite2 kHandle2 = {
    [](A_u_longlong size) { return Host::Current()->OnNewHandle(size); },
    [](PF_Handle h) { return Host::Current()->OnLockHandle(h); },
    [](PF_Handle h) { Host::Current()->OnUnlockHandle(h); },
    [](PF_Handle h) { Host::Current()->OnDisposeHandle(h); },
    [](PF_Handle h) { return Host::Current()->OnHandleSize(h); },
    [](A_u_longlong, PF_Handle*) -> PF_Err { return PF_Err_INTERNAL_STRUCT_DAMAGED; }};
const AEGP_UtilitySuite7 kUtility7 = {RegisterWithAegp};
const AEGP_PFInterfaceSuite1 kPFInterface1 = {NewEffectForEffect};
const AEGP_StreamSuite11 kStream11 = {NewStreamByIndex, DisposeStream};
const AEGP_DynamicStreamSuite5 kDynamicStream5 = {GetDynamicStreamFlags, SetDynamicStreamFlag};
const AEGP_EffectSuite5 kEffect5 = {DisposeEffect};

// A thrown integer carries the fault's error code (512 when none is set).
[[noreturn]] void Toss(Throw kind, PF_Err error) {
  // Toss is only reached with a kind other than Throw::Nothing; each kind that is not named here
  // throws an integer.
  switch (kind) {
    case Throw::BadAlloc: throw std::bad_alloc();
    case Throw::RuntimeError: throw std::runtime_error("host callback failed");
    default: throw PF_Err(error ? error : PF_Err_INTERNAL_STRUCT_DAMAGED);
  }
}

}  // namespace

// ---- worlds ----

HostWorld::HostWorld(PF_PixelFormat format, int width, int height, int padBytesPerRow, bool bottomUp)
    : format_(format) {
  // For example, 10 pixels of ARGB64 with 4 pad bytes give 84-byte rows; at height 3 that is 252
  // pixel bytes inside 380 bytes of storage.
  const int row = width * bytesPerPixel() + padBytesPerRow;
  pixelBytes_ = size_t(row) * size_t(height);
  // All storage starts as canary, and then only the pixel bytes of each row are zeroed, so the 64
  // bytes at each end and the pad at each row's end stay canary.
  storage_.assign(pixelBytes_ + 2 * kCanaryBytes, kCanary);
  uint8_t* first = storage_.data() + kCanaryBytes;
  for (int y = 0; y < height; ++y) std::memset(first + size_t(y) * row, 0, size_t(width) * bytesPerPixel());
  world_.width = width;
  world_.height = height;
  // A bottom-up world starts data at the last stored row and steps back, so Row(0) is the last row
  // in memory.
  world_.rowbytes = bottomUp ? -row : row;
  world_.data = bottomUp ? first + size_t(height - 1) * row : first;
  world_.pix_aspect_ratio = {1, 1};
  // Points back to this HostWorld so OnGetPixelFormat can read its format; the world must stay at
  // this address while the effect holds it.
  world_.host_reserved[0] = this;
}

int HostWorld::bytesPerPixel() const {
  switch (format_) {
    case PF_PixelFormat_ARGB32: return 4;
    case PF_PixelFormat_ARGB64: return 8;
    default: return 16;  // 32-bit float ARGB, Premiere's float BGRA
  }
}

uint8_t* HostWorld::Row(int y) { return static_cast<uint8_t*>(world_.data) + ptrdiff_t(y) * world_.rowbytes; }

// Rows are checked in stored order from the start of storage, so every row's pad is covered
// whether or not the world is bottom-up.
bool HostWorld::CanariesIntact() const {
  for (size_t i = 0; i < kCanaryBytes; ++i)
    if (storage_[i] != kCanary || storage_[storage_.size() - 1 - i] != kCanary) return false;
  const size_t row = size_t(std::abs(world_.rowbytes)), used = size_t(world_.width) * bytesPerPixel();
  for (int y = 0; y < world_.height; ++y)
    for (size_t b = used; b < row; ++b)
      if (storage_[kCanaryBytes + y * row + b] != kCanary) return false;
  return true;
}

// ---- host ----

Host::Host(HostApp app) : app_(app) {
  // A new host takes over the callbacks at once, from any host made before it.
  gCurrent = this;
  in_.inter.add_param = AddParam;
  in_.inter.checkout_param = CheckoutParam;
  in_.inter.checkin_param = CheckinParam;
  in_.inter.abort = Abort;
  in_.inter.progress = Progress;
  utils_.ansi.sprintf = HostSprintf;
  utils_.get_pixel_data8 = PixelData8;
  utils_.get_pixel_data16 = PixelData16;
  in_.utils = &utils_;
  in_.effect_ref = RefOf(this);
  in_.appl_id = app == HostApp::Premiere ? PF_APPL_ID_PREMIERE : PF_APPL_ID_AFTER_EFFECTS;
  // Fixed values the effect sees; Command replaces width and height from the layer or the input
  // world when either is set.
  in_.version_major = 13;
  in_.version_minor = 28;
  in_.time_step = 1;
  in_.time_scale = 24;
  in_.width = 64;
  in_.height = 36;
  in_.downsample_x = in_.downsample_y = {1, 1};
  in_.pixel_aspect_ratio = {1, 1};
  // The basic suite reaches the effect through pica_basicP, which Command sets before each call.
  basic_ = {AcquireSuite, ReleaseSuite, IsEqual, AllocateBlock, FreeBlock};
  smartCallbacks_ = {CheckoutLayerPixels, CheckinLayerPixels, CheckoutOutput};
  preRenderCallbacks_ = {CheckoutLayer};

  AddSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &kParamUtils3);
  AddSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &kWorld2);
  AddSuite(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion2, &kIterateFloat2);
  AddSuite(kPFHandleSuite, kPFHandleSuiteVersion2, &kHandle2);
  AddSuite(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion7, &kUtility7);
  AddSuite(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &kPFInterface1);
  AddSuite(kAEGPStreamSuite, kAEGPStreamSuiteVersion11, &kStream11);
  AddSuite(kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5, &kDynamicStream5);
  AddSuite(kAEGPEffectSuite, kAEGPEffectSuiteVersion5, &kEffect5);
  // Only Premiere serves the pixel format suite, under versions 1 and 2 with the same table.
  if (app == HostApp::Premiere) {
    AddSuite(kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1, &kPixelFormat);
    AddSuite(kPFPixelFormatSuite, kPFPixelFormatSuiteVersion2, &kPixelFormat);
  }

  // Parameter 0: the input layer, which the host supplies.
  params_.emplace_back();
  // With the layer at index 0, the effect's own parameters start at 1, where ListParams starts.
  params_[0].def.param_type = PF_Param_LAYER;
}

Host::~Host() {
  // The module is closed before the host releases the callbacks, so no entry into it runs after
  // this.
  if (module_) dlclose(module_);
  if (gCurrent == this) gCurrent = nullptr;
}

Host* Host::Current() {
  if (!gCurrent) std::abort();  // a callback outside any host: a broken test
  return gCurrent;
}

std::string Host::DefaultPluginPath() { return KALV_AE_PLUGIN_PATH; }
std::string Host::FakeCudaPluginPath() { return KALV_AE_FAKE_CUDA_PLUGIN_PATH; }

std::string Host::MacPluginPath() { return KALV_AE_MAC_PLUGIN_PATH; }

// For a directory, such as a Mac bundle, returns the binary inside. For example, "/x/Foo.plugin/"
// becomes "/x/Foo.plugin/Contents/MacOS/Foo"; a name without a dot is kept whole. Anything that is
// not a directory, or cannot be stat'ed, comes back unchanged.
std::string Host::ModuleBinaryPath(const std::string& path) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return path;
  std::string binary = path;
  if (binary.back() != '/') binary += '/';
  std::string name = path.substr(0, path.find_last_not_of('/') + 1);
  name = name.substr(name.find_last_of('/') + 1);
  name = name.substr(0, name.rfind('.'));
  return binary + "Contents/MacOS/" + name;
}

bool Host::Load(const std::string& path, std::string* error) {
  const std::string binary = ModuleBinaryPath(path);
  std::string damage;
  // A library the check refuses is never opened.
  if (!KalvOs::CheckLoadableLibrary(binary, damage)) {
    if (error) *error = damage;
    return false;
  }
  // The path names a file, as the check read it; never one for the loader to search for.
  module_ = dlopen(KalvOs::LoadableFilePath(binary).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    if (error) *error = dlerror();
    return false;
  }
  // Register and Command call through these without checking, so they need a Load that returned
  // true.
  dataEntry_ = reinterpret_cast<PF_PluginDataEntryFunc2>(dlsym(module_, KALV_AE_DATA_ENTRY_NAME));
  effectMain_ = reinterpret_cast<PF_EffectMainFunc>(dlsym(module_, KALV_AE_EFFECT_MAIN_NAME));
  if (!dataEntry_ || !effectMain_) {
    if (error) *error = binary + ": the module does not export both entry points";
    // A refused module is closed at once.
    dlclose(module_);
    module_ = nullptr;
    dataEntry_ = nullptr;
    effectMain_ = nullptr;
    return false;
  }
  return true;
}

// A second table under the same name and version replaces the first.
void Host::AddSuite(const std::string& name, int32_t version, const void* table) { suites_[{name, version}] = table; }
const void* Host::SuiteTable(const std::string& name, int32_t version) const {
  auto found = suites_.find({name, version});
  return found == suites_.end() ? nullptr : found->second;
}
void Host::RemoveSuite(const std::string& name, int32_t version) { suites_.erase({name, version}); }

namespace {
// Fills the Registration that Register passes in. A null string becomes empty, and each call
// overwrites the fields of the one before; calls counts them.
PF_Err RegistrationCallback(void* host_ptr, const A_u_char* name, const A_u_char* match, const A_u_char* category,
                            const A_u_char* entry, A_long kind, A_long major, A_long minor, A_long reserved,
                            const A_u_char* url) {
  auto* r = static_cast<Registration*>(host_ptr);
  auto text = [](const A_u_char* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); };
  ++r->calls;
  r->name = text(name);
  r->matchName = text(match);
  r->category = text(category);
  r->entryPoint = text(entry);
  r->supportUrl = text(url);
  r->kind = kind;
  r->apiMajor = major;
  r->apiMinor = minor;
  r->reservedInfo = reserved;
  return 0;
}
}  // namespace

PF_Err Host::Register(Registration* out) {
  gCurrent = this;
  return dataEntry_(out, RegistrationCallback);
}

PF_Err Host::Command(PF_Cmd cmd, void* extra) {
  gCurrent = this;
  // The output record is cleared on every command, so flags from an earlier command never carry
  // over; out_flags2 is then preset from outFlags2Before.
  std::memset(&out_, 0, sizeof out_);
  out_.start_sampL = out_.dur_sampL = kOutCanary;
  out_.out_flags2 = outFlags2Before;
  // The noSuiteAccess fault hides the basic suite for this command.
  in_.pica_basicP = faults_.noSuiteAccess ? nullptr : &basic_;
  in_.num_params = A_long(params_.size());
  // Parameter 0 takes a fresh copy of the input world on every command.
  if (inputWorld_) params_[0].def.u.ld = *inputWorld_;
  // A set layer size wins over the input world's size; with neither, in_ keeps its last width and
  // height.
  if (layer_.width > 0) {
    in_.width = layer_.width;
    in_.height = layer_.height;
  } else if (inputWorld_) {
    in_.width = inputWorld_->width;
    in_.height = inputWorld_->height;
  }
  in_.downsample_x = layer_.downsampleX;
  in_.downsample_y = layer_.downsampleY;
  // The effect gets a copy of every parameter; what it marks as changed is
  // taken back afterwards.
  work_.clear();
  for (const HostParam& p : params_) {
    work_.push_back(p.def);
    work_.back().uu.change_flags = 0;
    if (p.def.param_type == PF_Param_POPUP) work_.back().u.pd.u.namesptr = p.items.c_str();
  }
  // Built only after work_ is complete, since a later push_back could move its elements; the null
  // entry ends the array.
  std::vector<PF_ParamDef*> array;
  for (PF_ParamDef& def : work_) array.push_back(&def);
  array.push_back(nullptr);
  writeBacks_.clear();
  Trace("command " + std::to_string(cmd));

  const PF_Err err = effectMain_(cmd, &in_, &out_, array.data(), outputWorld_,
                                 extra);

  // Only records flagged CHANGED_VALUE are taken back, and only their value union. The popup names
  // pointer is cleared so params_ never keeps it.
  for (size_t i = 0; i < work_.size() && i < params_.size(); ++i) {
    if (!(work_[i].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE)) continue;
    params_[i].def.u = work_[i].u;
    if (params_[i].def.param_type == PF_Param_POPUP) params_[i].def.u.pd.u.namesptr = nullptr;
    writeBacks_.push_back(int(i));
    Trace("write_back " + std::to_string(i));
  }
  if (out_.start_sampL != kOutCanary || out_.dur_sampL != kOutCanary)
    imbalances_.push_back("command " + std::to_string(cmd) + ": output record written past the error text");
  CheckBalance(cmd);
  return err;
}

// Records every resource still outstanding after a command and resets the counts, so each command
// starts from zero; imbalances_ itself keeps growing across commands.
void Host::CheckBalance(PF_Cmd cmd) {
  const std::string where = "command " + std::to_string(cmd) + ": ";
  for (auto& held : suitesHeld_)
    if (held.second != 0)
      imbalances_.push_back(where + "suite " + held.first.first + " " + std::to_string(held.first.second) +
                            " held " + std::to_string(held.second));
  suitesHeld_.clear();
  for (auto& out : checkedOut_) imbalances_.push_back(where + "parameter " + std::to_string(out.second) + " not checked in");
  checkedOut_.clear();
  if (layersOut_ != 0) imbalances_.push_back(where + "layer pixels checked out " + std::to_string(layersOut_));
  layersOut_ = 0;
  if (effectsOut_ != 0) imbalances_.push_back(where + "AEGP effects not disposed " + std::to_string(effectsOut_));
  effectsOut_ = 0;
  if (!streams_.empty()) imbalances_.push_back(where + "AEGP streams not disposed " + std::to_string(streams_.size()));
  streams_.clear();
  if (hostGL_) {
    const std::string gl = hostGL_->Check();
    if (!gl.empty()) imbalances_.push_back(where + gl);
  }
  // Handles are reached under handleMutex_, as every handle callback takes it. Each handle left
  // over gives one entry, and a second one when it is still locked.
  std::lock_guard<std::mutex> lock(handleMutex_);
  for (auto& h : hostHandles_) {
    imbalances_.push_back(where + "handle not disposed");
    if (h.second.second != 0) imbalances_.push_back(where + "handle locked " + std::to_string(h.second.second));
  }
  hostHandles_.clear();
}

// The handle is the address of the byte vector, not of its bytes; OnLockHandle returns the bytes.
PF_Handle Host::OnNewHandle(A_u_longlong size) {
  if (faults_.newHandle) return nullptr;
  std::lock_guard<std::mutex> lock(handleMutex_);
  auto bytes = std::make_unique<std::vector<uint8_t>>(size_t(size), uint8_t(0xA5));  // not cleared, as a host's is not
  PF_Handle handle = bytes.get();
  hostHandles_[handle] = {std::move(bytes), 0};
  return handle;
}

// Locks nest: each one raises the count that OnUnlockHandle lowers and CheckBalance reports. An
// unknown handle locks to null.
void* Host::OnLockHandle(PF_Handle handle) {
  if (faults_.lockHandle) return nullptr;
  std::lock_guard<std::mutex> lock(handleMutex_);
  auto it = hostHandles_.find(handle);
  if (it == hostHandles_.end()) return nullptr;
  ++it->second.second;
  return it->second.first->data();
}

// Unlocking an unknown or unlocked handle is ignored.
void Host::OnUnlockHandle(PF_Handle handle) {
  std::lock_guard<std::mutex> lock(handleMutex_);
  auto it = hostHandles_.find(handle);
  if (it != hostHandles_.end() && it->second.second > 0) --it->second.second;
}

void Host::OnDisposeHandle(PF_Handle handle) {
  std::lock_guard<std::mutex> lock(handleMutex_);
  auto it = hostHandles_.find(handle);
  if (it == hostHandles_.end()) {
    imbalances_.push_back("dispose of an unknown handle");
    return;
  }
  // A locked handle is still freed, after the fault is recorded.
  if (it->second.second != 0) imbalances_.push_back("handle disposed while locked");
  hostHandles_.erase(it);
}

A_u_longlong Host::OnHandleSize(PF_Handle handle) {
  std::lock_guard<std::mutex> lock(handleMutex_);
  auto it = hostHandles_.find(handle);
  return it == hostHandles_.end() ? 0 : it->second.first->size();
}

// An armed fault fires on every call when onCall is 0, and on every index when onIndex is
// negative. For example, onCall 2 with onIndex -1 fails only the second call. It throws when toss
// is set, else returns its error code.
PF_Err Host::Fault(CallFault& fault, int call, int index) {
  if (!fault.Armed()) return 0;
  if (fault.onCall != 0 && fault.onCall != call) return 0;
  if (fault.onIndex >= 0 && fault.onIndex != index) return 0;
  if (fault.toss != Throw::Nothing) Toss(fault.toss, fault.error);
  return fault.error;
}

PF_Err Host::OnAddParam(PF_ParamIndex index, PF_ParamDef* def) {
  ++addParamCalls_;
  Trace("add_param " + std::to_string(params_.size()));
  // The fault sees the index the parameter would get, and runs before the arguments are checked.
  if (PF_Err err = Fault(faults_.addParam, addParamCalls_, int(params_.size()))) return err;
  // Only appending, with index -1, is accepted.
  if (index != -1 || !def) return PF_Err_BAD_CALLBACK_PARAM;
  HostParam p;
  p.def = *def;
  p.diskId = def->uu.id;
  // The popup's item text is copied into the host's own string, so nothing in params_ points at
  // the effect's memory.
  if (def->param_type == PF_Param_POPUP && def->u.pd.u.namesptr) p.items = def->u.pd.u.namesptr;
  p.def.u.pd.u.namesptr = nullptr;
  // Clearing namesptr wrote into the shared union for every type, so other types take their value
  // back from the effect's record.
  if (def->param_type != PF_Param_POPUP) p.def.u = def->u;
  params_.push_back(p);
  return 0;
}

PF_Err Host::OnCheckout(PF_ParamIndex index, A_long time, A_long step, A_u_long scale, PF_ParamDef* def) {
  ++checkoutCalls_;
  Trace("checkout_param " + std::to_string(index) + " t=" + std::to_string(time) + "/" + std::to_string(step) +
        "/" + std::to_string(scale));
  if (PF_Err err = Fault(faults_.checkout, checkoutCalls_, index)) return err;
  // The record is filled with the stored disk id and, for popups, names that point into the host's
  // item string.
  if (!def || index < 0 || index >= int(params_.size())) return PF_Err_BAD_CALLBACK_PARAM;
  *def = params_[index].def;
  def->uu.id = params_[index].diskId;
  if (def->param_type == PF_Param_POPUP) def->u.pd.u.namesptr = params_[index].items.c_str();
  // Keyed by the record's address, so two checkouts into one record leave a single entry, found
  // again at check-in.
  checkedOut_[def] = index;
  return 0;
}

PF_Err Host::OnCheckin(PF_ParamDef* def) {
  ++checkinCalls_;
  auto it = checkedOut_.find(def);
  const int index = it == checkedOut_.end() ? -1 : it->second;
  Trace("checkin_param " + std::to_string(index));
  if (it == checkedOut_.end()) {
    imbalances_.push_back("check-in of a record that was not checked out");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // The host takes the record back even when it then reports a failure.
  checkedOut_.erase(it);
  return Fault(faults_.checkin, checkinCalls_, index);
}

SPErr Host::OnAcquireSuite(const char* name, int32_t version, const void** suite) {
  Trace(std::string("acquire ") + name + " " + std::to_string(version));
  *suite = nullptr;
  const std::string versioned = std::string(name) + " " + std::to_string(version);
  // A suite is withheld by its bare name or by "name version"; a withheld suite returns its code
  // and is not counted as held.
  for (const std::string& key : {std::string(name), versioned}) {
    auto withheld = faults_.withheldSuites.find(key);
    if (withheld != faults_.withheldSuites.end()) return withheld->second;
  }
  auto found = suites_.find({name, version});
  // An unknown name or version fails and is not counted as held.
  if (found == suites_.end()) return A_Err_GENERIC;
  // A suite listed in nullSuites still counts as held, but the effect gets a null table.
  if (!faults_.nullSuites.count(name) && !faults_.nullSuites.count(versioned)) *suite = found->second;
  ++suitesHeld_[{name, version}];
  return 0;
}

SPErr Host::OnReleaseSuite(const char* name, int32_t version) {
  Trace(std::string("release ") + name + " " + std::to_string(version));
  // operator[] creates a zero count for a suite never acquired, which then falls into the not-held
  // case.
  int& held = suitesHeld_[{name, version}];
  if (held <= 0) {
    imbalances_.push_back(std::string("release of a suite not held: ") + name + " " + std::to_string(version));
    return A_Err_GENERIC;
  }
  --held;
  // The release fault is returned after the count has already dropped.
  return faults_.releaseSuite;
}

PF_Err Host::OnUpdateParamUI(PF_ParamIndex index, const PF_ParamDef* def) {
  Trace("PF_UpdateParamUI " + std::to_string(index));
  if (!def || index < 0 || index >= int(params_.size())) return PF_Err_BAD_CALLBACK_PARAM;
  // Only the name and ui_flags are taken from the update; the value stays as it was.
  std::memcpy(params_[index].def.name, def->name, sizeof def->name);
  params_[index].def.ui_flags = def->ui_flags;
  return 0;
}

// Faults for AEGP calls are looked up by call name; the index is ignored.
A_Err Host::OnAegp(const std::string& call, int) {
  auto it = faults_.aegp.find(call);
  return it == faults_.aegp.end() ? 0 : it->second;
}

A_Err Host::OnNewEffect(AEGP_EffectRefH* effect) {
  Trace("AEGP_GetNewEffectForEffect");
  if (A_Err err = OnAegp("AEGP_GetNewEffectForEffect", 0)) return err;
  // Each effect reference is a fresh allocation kept until the host is destroyed; only the count
  // of effects out is tracked, so disposing any reference lowers it.
  handles_.push_back(std::make_unique<int>(-1));
  *effect = reinterpret_cast<AEGP_EffectRefH>(handles_.back().get());
  ++effectsOut_;
  return 0;
}

A_Err Host::OnDisposeEffect(AEGP_EffectRefH) {
  Trace("AEGP_DisposeEffect");
  if (A_Err err = OnAegp("AEGP_DisposeEffect", 0)) return err;
  // A count below zero is recorded here, and CheckBalance reports it and resets it to 0.
  if (--effectsOut_ < 0) imbalances_.push_back("AEGP effect disposed twice");
  return 0;
}

A_Err Host::OnNewStream(AEGP_EffectRefH, PF_ParamIndex index, AEGP_StreamRefH* stream) {
  Trace("AEGP_GetNewEffectStreamByIndex " + std::to_string(index));
  if (A_Err err = OnAegp("AEGP_GetNewEffectStreamByIndex", index)) return err;
  // The index is checked only after the fault has had its turn.
  if (index < 0 || index >= int(params_.size())) return A_Err_GENERIC + 2;
  handles_.push_back(std::make_unique<int>(index));
  *stream = reinterpret_cast<AEGP_StreamRefH>(handles_.back().get());
  // Streams map to their parameter index until disposed or until CheckBalance clears them.
  streams_[*stream] = index;
  return 0;
}

A_Err Host::OnDisposeStream(AEGP_StreamRefH stream) {
  Trace("AEGP_DisposeStream");
  if (A_Err err = OnAegp("AEGP_DisposeStream", 0)) return err;
  if (!streams_.erase(stream)) imbalances_.push_back("AEGP stream disposed that was not handed out");
  return 0;
}

A_Err Host::OnGetStreamFlags(AEGP_StreamRefH stream, AEGP_DynStreamFlags* flags) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return A_Err_GENERIC + 2;
  Trace("AEGP_GetDynamicStreamFlags " + std::to_string(it->second));
  if (A_Err err = OnAegp("AEGP_GetDynamicStreamFlags", it->second)) return err;
  *flags = params_[it->second].aegpHidden ? AEGP_DynStreamFlag_HIDDEN : 0;
  return 0;
}

A_Err Host::OnSetStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean set) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return A_Err_GENERIC + 2;
  Trace("AEGP_SetDynamicStreamFlag " + std::to_string(it->second) + " " + std::to_string(int(set)));
  if (A_Err err = OnAegp("AEGP_SetDynamicStreamFlag", it->second)) return err;
  if (flag == AEGP_DynStreamFlag_HIDDEN) params_[it->second].aegpHidden = set != 0;
  return 0;
}

PF_Err Host::OnClearPixelFormats() {
  Trace("ClearSupportedPixelFormats");
  // A clear fault returns before the list is touched.
  if (faults_.clearPixelFormats) return faults_.clearPixelFormats;
  pixelFormats_.clear();
  ++pixelFormatClears_;
  return 0;
}

PF_Err Host::OnAddPixelFormat(PrPixelFormat format) {
  Trace("AddSupportedPixelFormat");
  if (faults_.addPixelFormat) return faults_.addPixelFormat;
  pixelFormats_.push_back(format);
  return 0;
}

PF_Err Host::OnCheckoutLayer(PF_ParamIndex index, const PF_RenderRequest* request, PF_CheckoutResult* result) {
  Trace("checkout_layer " + std::to_string(index));
  // Only the input layer, index 0, can be checked out.
  if (!request || !result || index != 0) return PF_Err_BAD_CALLBACK_PARAM;
  std::memset(result, 0, sizeof *result);
  const PF_LRect layer = {0, 0, in_.width, in_.height};
  // The result is the request intersected with the layer. For example, a request of
  // (-10,-10,100,50) on a 64 by 36 layer gives (0,0,64,36).
  result->result_rect = {std::max(layer.left, request->rect.left), std::max(layer.top, request->rect.top),
                         std::min(layer.right, request->rect.right), std::min(layer.bottom, request->rect.bottom)};
  result->max_result_rect = layer;
  result->par = {1, 1};
  return 0;
}

PF_Err Host::OnCheckoutLayerPixels(A_long id, PF_EffectWorld** pixels) {
  Trace("checkout_layer_pixels " + std::to_string(id));
  if (PF_Err err = Fault(faults_.layerPixels, ++layerPixelsCalls_, id)) return err;
  if (!pixels || !inputWorld_) return PF_Err_BAD_CALLBACK_PARAM;
  *pixels = inputWorld_;
  ++layersOut_;
  return 0;
}

PF_Err Host::OnCheckinLayerPixels(A_long id) {
  Trace("checkin_layer_pixels " + std::to_string(id));
  // The count drops before the fault runs, so a failing check-in still settles the balance.
  if (--layersOut_ < 0) imbalances_.push_back("layer pixels checked in that were not checked out");
  // A failing check-in still gives the layer back: the host owns it.
  return Fault(faults_.layerPixelsCheckin, ++layerPixelsCheckinCalls_, id);
}

PF_Err Host::OnCheckoutOutput(PF_EffectWorld** output) {
  Trace("checkout_output");
  // Output faults match on index -1.
  if (PF_Err err = Fault(faults_.outputWorld, ++outputWorldCalls_, -1)) return err;
  if (!output || !outputWorld_) return PF_Err_BAD_CALLBACK_PARAM;
  *output = outputWorld_;
  return 0;
}

PF_Err Host::OnGetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  // Only worlds made by HostWorld carry the pointer in host_reserved[0]; any other world is
  // refused.
  if (!world || !format || !world->host_reserved[0]) return PF_Err_BAD_CALLBACK_PARAM;
  *format = static_cast<const HostWorld*>(world->host_reserved[0])->format();
  return 0;
}

// The output world's origin and size when there is one, else the whole layer.
PF_LRect Host::RequestRect() const {
  if (outputWorld_)
    return {outputWorld_->origin_x, outputWorld_->origin_y, outputWorld_->origin_x + outputWorld_->width,
            outputWorld_->origin_y + outputWorld_->height};
  return {0, 0, in_.width, in_.height};
}

// Asks for all four channels at 32 bits over RequestRect; the output is copied to result even when
// the command fails.
PF_Err Host::SmartPreRender(PF_PreRenderOutput* result) {
  PF_PreRenderInput input{};
  input.output_request.rect = RequestRect();
  input.output_request.channel_mask = 0xF;
  input.bitdepth = 32;
  PF_PreRenderOutput output{};
  PF_PreRenderExtra extra{&input, &output, &preRenderCallbacks_};
  const PF_Err err = Command(PF_Cmd_SMART_PRE_RENDER, &extra);
  if (result) *result = output;
  return err;
}

PF_Err Host::SmartRender() {
  PF_SmartRenderInput input{};
  input.output_request.rect = RequestRect();
  input.output_request.channel_mask = 0xF;
  input.bitdepth = 32;
  PF_SmartRenderExtra extra{&input, &smartCallbacks_};
  return Command(PF_Cmd_SMART_RENDER, &extra);
}

PF_Err Host::UserChangedParam(int index) {
  PF_UserChangedParamExtra extra{index};
  return Command(PF_Cmd_USER_CHANGED_PARAM, &extra);
}

// Nonzero when the parameter has the supervise flag set, not always 1.
int Host::SuperviseFlag(int index) const { return params_.at(index).def.flags & PF_ParamFlag_SUPERVISE; }

void Host::SetValue(int index, double value) {
  PF_ParamDef& def = params_.at(index).def;
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER: def.u.fs_d.value = value; break;
    case PF_Param_POPUP: def.u.pd.value = A_long(std::lround(value)); break;
    case PF_Param_CHECKBOX: def.u.bd.value = A_long(std::lround(value)); break;
    case PF_Param_ANGLE: def.u.ad.value = PF_Fixed(std::lround(value * 65536.0)); break;
    default: throw std::invalid_argument("parameter " + std::to_string(index) + " takes no single value");
  }
}

// USER_CHANGED_PARAM is sent only for supervised parameters, while UpdateParamsUI always runs; the
// first error is returned.
PF_Err Host::Edit(int index, double value) {
  SetValue(index, value);
  PF_Err err = SuperviseFlag(index) ? UserChangedParam(index) : 0;
  const PF_Err ui = UpdateParamsUI();
  return err ? err : ui;
}

PF_Err Host::EditColor(int index, int r, int g, int b) {
  PF_ParamDef& def = params_.at(index).def;
  // Alpha is always 255, and each channel is cut to a byte, so 256 becomes 0.
  def.u.cd.value = {255, A_u_char(r), A_u_char(g), A_u_char(b)};
  PF_Err err = SuperviseFlag(index) ? UserChangedParam(index) : 0;
  const PF_Err ui = UpdateParamsUI();
  return err ? err : ui;
}

double Host::Value(int index) const {
  const PF_ParamDef& def = params_.at(index).def;
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER: return def.u.fs_d.value;
    case PF_Param_POPUP: return def.u.pd.value;
    case PF_Param_CHECKBOX: return def.u.bd.value;
    // Angles come back in degrees, undoing the 16.16 scaling of SetValue.
    case PF_Param_ANGLE: return def.u.ad.value / 65536.0;
    default: return 0.0;
  }
}

// ParamsSetup runs only after GlobalSetup succeeds.
PF_Err Host::Start() {
  if (PF_Err err = GlobalSetup()) return err;
  return ParamsSetup();
}

std::vector<std::string> Host::TraceMatching(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : trace_)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

// One tab-separated line per parameter from index 1: index, disk id, type letter, flags and
// ui_flags in hex, hidden, value, and at most 32 characters of the name. An unknown type shows '?'
// with value "-".
std::string Host::ListParams() const {
  std::string out;
  char line[512];
  for (size_t i = 1; i < params_.size(); ++i) {
    const HostParam& p = params_[i];
    const PF_ParamDef& d = p.def;
    char type = '?';
    char value[64] = "-";
    switch (d.param_type) {
      case PF_Param_FLOAT_SLIDER: type = 'F'; std::snprintf(value, sizeof value, "%.6g", d.u.fs_d.value); break;
      case PF_Param_POPUP: type = 'P'; std::snprintf(value, sizeof value, "%d", int(d.u.pd.value)); break;
      case PF_Param_CHECKBOX: type = 'C'; std::snprintf(value, sizeof value, "%d", d.u.bd.value ? 1 : 0); break;
      case PF_Param_COLOR:
        type = 'K';
        std::snprintf(value, sizeof value, "%d,%d,%d", d.u.cd.value.red, d.u.cd.value.green, d.u.cd.value.blue);
        break;
      case PF_Param_ANGLE: type = 'A'; std::snprintf(value, sizeof value, "%.6g", d.u.ad.value / 65536.0); break;
      case PF_Param_GROUP_START: type = 'G'; break;
      case PF_Param_GROUP_END: type = 'E'; break;
    }
    // Premiere hides through PF_PUI_INVISIBLE in ui_flags; After Effects hides through the AEGP
    // stream flag.
    const bool hidden = app_ == HostApp::Premiere ? (d.ui_flags & PF_PUI_INVISIBLE) != 0 : p.aegpHidden;
    std::snprintf(line, sizeof line, "%zu\t%d\t%c\t0x%X\t0x%X\t%d\t%s\t%.32s\n", i, p.diskId, type,
                  unsigned(d.flags), unsigned(d.ui_flags), hidden ? 1 : 0, value, d.name);
    out += line;
  }
  return out;
}

}  // namespace KalvAeHost
