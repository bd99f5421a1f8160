// A stand-in After Effects / Premiere Pro host. It loads the effect module
// with dlopen and drives it only through PluginDataEntryFunction2 and
// EffectMain, in a host's order. It keeps the parameters the effect declares,
// applies the effect's write-backs and UI updates, serves suites by name and
// version, records every call, counts what it hands out (parameters, layers,
// suites, AEGP handles) and checks the balance after every command. Faults
// can be injected into every callback and suite the effect uses.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/aesdk/AeSdk.h"

namespace KalvAeHost {

class HostGLContext;

enum class HostApp { AfterEffects, Premiere };

// What a callback does instead of its work when a fault is armed.
enum class Throw { Nothing, BadAlloc, RuntimeError, Int };

// A fault on a numbered call (1-based, counted per callback) or on every call
// that concerns one parameter index. `error` is returned; `toss` is thrown
// instead when set (Throw::Int throws `error` itself, or 512).
struct CallFault {
  int onCall = 0;    // 0: any call
  int onIndex = -1;  // -1: any index
  PF_Err error = 0;
  Throw toss = Throw::Nothing;
  bool Armed() const { return error != 0 || toss != Throw::Nothing; }
};

struct Faults {
  // "PF Handle Suite" 2: allocation answers null; locking answers null.
  bool newHandle = false;
  bool lockHandle = false;
  CallFault addParam;
  CallFault checkout;
  CallFault checkin;
  // Smart render: input layer 0's pixels out and in, and the output world.
  CallFault layerPixels;
  CallFault layerPixelsCheckin;
  CallFault outputWorld;
  // Suites by name, or by "name version": withheld (acquire answers the
  // error) or granted as null.
  std::map<std::string, SPErr> withheldSuites;
  std::set<std::string> nullSuites;
  bool noSuiteAccess = false;  // pica_basicP is null
  // AEGP calls by name ("AEGP_RegisterWithAEGP", "AEGP_GetNewEffectForEffect",
  // "AEGP_GetNewEffectStreamByIndex", "AEGP_GetDynamicStreamFlags",
  // "AEGP_SetDynamicStreamFlag", "AEGP_DisposeStream", "AEGP_DisposeEffect").
  std::map<std::string, A_Err> aegp;
  // Pixel-format registration (Premiere).
  PF_Err clearPixelFormats = 0;
  PF_Err addPixelFormat = 0;
  SPErr releaseSuite = 0;
  // The answer of the interrupt query.
  PF_Err abortAnswer = 0;
};

// One parameter as the host keeps it.
struct HostParam {
  PF_ParamDef def{};
  int32_t diskId = 0;
  std::string items;     // popup items, owned by the host
  bool aegpHidden = false;  // After Effects' hidden stream flag
};

// What the registration callback was told.
// The layer of a frame as a host describes it in the input record: its size
// at full resolution and the downsample factors of a reduced-resolution
// preview (1/2 renders worlds of half the size). A region render gives the
// worlds an origin inside the downsampled layer (HostWorld::SetOrigin).
struct LayerGeometry {
  A_long width = 0, height = 0;  // 0: the input world's size
  PF_RationalScale downsampleX{1, 1}, downsampleY{1, 1};
};

struct Registration {
  int calls = 0;
  std::string name, matchName, category, entryPoint, supportUrl;
  A_long kind = 0, apiMajor = 0, apiMinor = 0, reservedInfo = 0;
};

// A host world with canary bytes before and after its pixels, and an optional
// row padding or bottom-up (negative row bytes) layout.
class HostWorld {
 public:
  HostWorld(PF_PixelFormat format, int width, int height, int padBytesPerRow = 0, bool bottomUp = false);
  PF_EffectWorld* world() { return &world_; }
  PF_PixelFormat format() const { return format_; }
  int bytesPerPixel() const;
  // Row y's first byte.
  uint8_t* Row(int y);
  bool CanariesIntact() const;
  // Where the world lies in the (downsampled) layer, as a host sets it for
  // a region of interest.
  void SetOrigin(int x, int y) {
    world_.origin_x = x;
    world_.origin_y = y;
  }

 private:
  PF_PixelFormat format_;
  PF_EffectWorld world_{};
  std::vector<uint8_t> storage_;
  size_t pixelBytes_ = 0;
};

class Host {
 public:
  explicit Host(HostApp app);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads the module and finds its two functions; false with a message. A
  // bundle folder (Name.plugin) loads its binary Contents/MacOS/Name. A file
  // that is no library for this machine or is damaged (cut short) is refused
  // unloaded, naming the file; a module without the functions is closed again.
  bool Load(const std::string& path, std::string* error);
  static std::string ModuleBinaryPath(const std::string& path);
  // Drives entry points linked into this process instead of a loaded module,
  // for tests that must reach the plug-in's process-wide state directly.
  void Attach(PF_PluginDataEntryFunc2 dataEntry, PF_EffectMainFunc effectMain) {
    dataEntry_ = dataEntry;
    effectMain_ = effectMain;
  }
  void* module() const { return module_; }
  PF_EffectMainFunc effectMain() const { return effectMain_; }
  // The module's default path in this build tree.
  static std::string DefaultPluginPath();
  // The test build of the module, on the fake CUDA device.
  static std::string FakeCudaPluginPath();
  // The macOS bundle folder, Kalvotype.plugin, of this build tree.
  static std::string MacPluginPath();

  HostApp app() const { return app_; }
  Faults& faults() { return faults_; }

  // Registration through PluginDataEntryFunction2.
  PF_Err Register(Registration* out);

  // One command through EffectMain with this host's records; checks the
  // balance afterwards. `extra` is the command's extra record.
  PF_Err Command(PF_Cmd cmd, void* extra = nullptr);
  PF_Err GlobalSetup() { return Command(PF_Cmd_GLOBAL_SETUP); }
  PF_Err ParamsSetup() { return Command(PF_Cmd_PARAMS_SETUP); }
  PF_Err GlobalSetdown() { return Command(PF_Cmd_GLOBAL_SETDOWN); }
  PF_Err UpdateParamsUI() { return Command(PF_Cmd_UPDATE_PARAMS_UI); }
  PF_Err UserChangedParam(int index);

  // An edit as a host makes it: store the value, send command 13 when the
  // parameter is supervised, then command 14. Values in host units: sliders
  // as they are, angles in degrees, popups 1-based, checkboxes 0/1.
  PF_Err Edit(int index, double value);
  PF_Err EditColor(int index, int r, int g, int b);
  // Stores without telling the effect (a value loaded from a project).
  void SetValue(int index, double value);

  // Global set-up and parameter set-up, as a host does after loading.
  PF_Err Start();

  // Parameters (index 0 is the input layer).
  std::vector<HostParam>& params() { return params_; }
  const std::vector<HostParam>& params() const { return params_; }
  const HostParam& param(int index) const { return params_.at(index); }
  double Value(int index) const;  // in the units of Edit

  PF_InData& inData() { return in_; }
  PF_OutData& outData() { return out_; }

  // Every call of the effect into the host, in order ("add_param 5",
  // "checkout_param 37", "checkin_param 37", "PF_UpdateParamUI 4",
  // "acquire PF Param Utils Suite 3", "AEGP_SetDynamicStreamFlag 3 1", ...).
  std::vector<std::string>& trace() { return trace_; }
  std::vector<std::string> TraceMatching(const std::string& prefix) const;
  // Indices whose changed-value write-back the host applied, per command.
  const std::vector<int>& writeBacks() const { return writeBacks_; }
  // Failures of the balance check, one text each; empty when every command
  // returned everything it took.
  const std::vector<std::string>& imbalances() const { return imbalances_; }
  // Pixel formats Premiere was told (after clears).
  const std::vector<PrPixelFormat>& pixelFormats() const { return pixelFormats_; }
  int pixelFormatClears() const { return pixelFormatClears_; }
  AEGP_PluginID aegpPluginId() const { return kAegpPluginId; }

  // Worlds for smart render: input layer 0 and the output.
  void SetLayers(HostWorld* input, HostWorld* output) {
    inputWorld_ = input ? input->world() : nullptr;
    outputWorld_ = output ? output->world() : nullptr;
  }
  // The layer's full size and downsample factors for the next commands; by
  // default the layer is the input world at full resolution.
  void SetLayerGeometry(const LayerGeometry& geometry) { layer_ = geometry; }
  // Any world records, such as GPU worlds (KalvAeGpuSuites.h).
  void SetLayerWorlds(PF_EffectWorld* input, PF_EffectWorld* output) {
    inputWorld_ = input;
    outputWorld_ = output;
  }

  // Rendering as a host does it, with this host's callbacks in the extra
  // records: smart pre-render for the output world's area in the layer (the
  // whole layer without an output world; its output record goes to *result
  // when given), smart render of the same area, and the plain render command.
  PF_Err SmartPreRender(PF_PreRenderOutput* result = nullptr);
  PF_Err SmartRender();
  PF_Err LegacyRender() { return Command(PF_Cmd_RENDER); }
  // The smart-render callbacks a command's extra record carries.
  PF_SmartRenderCallbacks* smartCallbacks() { return &smartCallbacks_; }
  // The second flag word as the effect finds it at the start of a command
  // (a host may leave anything there).
  PF_OutFlags2 outFlags2Before = 0;

  // A host OpenGL context that must be current, with its texture bound,
  // after every command (checked with the balance); null: none.
  void SetHostGLContext(const HostGLContext* context) { hostGL_ = context; }

  // Adds or replaces a suite the host serves.
  void AddSuite(const std::string& name, int32_t version, const void* table);
  // The table served for a suite (null when none), and taking one away.
  const void* SuiteTable(const std::string& name, int32_t version) const;
  void RemoveSuite(const std::string& name, int32_t version);

  // Tab-separated parameter listing (see kalvotype-ae-host --list-params).
  std::string ListParams() const;

  // Internal: the callbacks find their host here.
  static Host* Current();

  static constexpr AEGP_PluginID kAegpPluginId = 4242;

  // Callback bodies (public for the C trampolines).
  PF_Err OnAddParam(PF_ParamIndex index, PF_ParamDef* def);
  PF_Err OnCheckout(PF_ParamIndex index, A_long time, A_long step, A_u_long scale, PF_ParamDef* def);
  PF_Err OnCheckin(PF_ParamDef* def);
  SPErr OnAcquireSuite(const char* name, int32_t version, const void** suite);
  SPErr OnReleaseSuite(const char* name, int32_t version);
  PF_Err OnUpdateParamUI(PF_ParamIndex index, const PF_ParamDef* def);
  A_Err OnAegp(const std::string& call, int detail);
  A_Err OnNewEffect(AEGP_EffectRefH* effect);
  A_Err OnDisposeEffect(AEGP_EffectRefH effect);
  A_Err OnNewStream(AEGP_EffectRefH effect, PF_ParamIndex index, AEGP_StreamRefH* stream);
  A_Err OnDisposeStream(AEGP_StreamRefH stream);
  A_Err OnGetStreamFlags(AEGP_StreamRefH stream, AEGP_DynStreamFlags* flags);
  A_Err OnSetStreamFlag(AEGP_StreamRefH stream, AEGP_DynStreamFlags flag, A_Boolean set);
  PF_Err OnClearPixelFormats();
  PF_Err OnAddPixelFormat(PrPixelFormat format);
  PF_Err OnAbort() { return faults_.abortAnswer; }
  PF_Err OnCheckoutLayer(PF_ParamIndex index, const PF_RenderRequest* request, PF_CheckoutResult* result);
  PF_Err OnCheckoutLayerPixels(A_long id, PF_EffectWorld** pixels);
  PF_Err OnCheckinLayerPixels(A_long id);
  PF_Err OnCheckoutOutput(PF_EffectWorld** output);
  PF_Err OnGetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format);
  PF_Handle OnNewHandle(A_u_longlong size);
  void* OnLockHandle(PF_Handle handle);
  void OnUnlockHandle(PF_Handle handle);
  void OnDisposeHandle(PF_Handle handle);
  A_u_longlong OnHandleSize(PF_Handle handle);
  void Trace(const std::string& line) { trace_.push_back(line); }

 private:
  PF_Err Fault(CallFault& fault, int call, int index);
  PF_LRect RequestRect() const;
  void CheckBalance(PF_Cmd cmd);
  int SuperviseFlag(int index) const;

  HostApp app_;
  Faults faults_;
  void* module_ = nullptr;
  PF_PluginDataEntryFunc2 dataEntry_ = nullptr;
  PF_EffectMainFunc effectMain_ = nullptr;

  PF_InData in_{};
  PF_OutData out_{};
  PF_UtilCallbacks utils_{};
  SPBasicSuite basic_{};
  PF_SmartRenderCallbacks smartCallbacks_{};
  PF_PreRenderCallbacks preRenderCallbacks_{};
  std::vector<HostParam> params_;
  std::vector<PF_ParamDef> work_;  // the array handed to the effect for one command
  std::vector<int> writeBacks_;

  std::map<std::pair<std::string, int32_t>, const void*> suites_;
  std::map<std::pair<std::string, int32_t>, int> suitesHeld_;
  std::map<PF_ParamDef*, int> checkedOut_;  // effect's record -> index
  int layersOut_ = 0;
  int effectsOut_ = 0;
  std::map<AEGP_StreamRefH, int> streams_;  // stream -> index
  std::vector<std::unique_ptr<int>> handles_;  // backing storage of AEGP handles
  int addParamCalls_ = 0, checkoutCalls_ = 0, checkinCalls_ = 0;
  int layerPixelsCalls_ = 0, layerPixelsCheckinCalls_ = 0, outputWorldCalls_ = 0;
  std::vector<PrPixelFormat> pixelFormats_;
  int pixelFormatClears_ = 0;
  // Handles of the handle suite and their lock counts; render threads may
  // call at once.
  const HostGLContext* hostGL_ = nullptr;
  std::mutex handleMutex_;
  std::map<PF_Handle, std::pair<std::unique_ptr<std::vector<uint8_t>>, int>> hostHandles_;
  PF_EffectWorld* inputWorld_ = nullptr;
  PF_EffectWorld* outputWorld_ = nullptr;
  LayerGeometry layer_;

  std::vector<std::string> trace_;
  std::vector<std::string> imbalances_;
};

}  // namespace KalvAeHost
