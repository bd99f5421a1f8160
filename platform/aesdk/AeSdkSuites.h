// The suite broker and the suites the effect acquires by name and version.
// Each suite is a table of host functions; only the functions this effect
// calls are declared, in a layout of our own.
#pragma once

#include "platform/aesdk/AeSdkParams.h"

// Suite broker: AcquireSuite hands back a function table for a name and version, and each
// acquisition is matched by ReleaseSuite with the same name and version.
typedef struct SPBasicSuite {
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
  A_Boolean (*IsEqual)(const char* a, const char* b);
  // Blocks from AllocateBlock go back through FreeBlock.
  SPErr (*AllocateBlock)(size_t size, void** block);
  SPErr (*FreeBlock)(void* block);
} SPBasicSuite;

// Suite names and versions.
#define kPFWorldSuite "PF World Suite"
// A suite is asked for by name and number together, and the declared table must match the layout
// of that number.
#define kPFWorldSuiteVersion2 2
#define kPFPixelFormatSuite "PF Pixel Format Suite"
// Both pixel-format versions map onto the one PF_PixelFormatSuite1 layout declared below.
#define kPFPixelFormatSuiteVersion1 1
#define kPFPixelFormatSuiteVersion2 2
#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3
#define kPFHandleSuite "PF Handle Suite"
#define kPFHandleSuiteVersion2 2
#define kPFGPUDeviceSuite "PF GPU Device Suite"
#define kPFGPUDeviceSuiteVersion1 1
#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFIterateFloatSuiteVersion2 2
#define kAEGPUtilitySuite "AEGP Utility Suite"
#define kAEGPUtilitySuiteVersion7 7
#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1
#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion11 11
#define kAEGPDynamicStreamSuite "AEGP Dynamic Stream Suite"
#define kAEGPDynamicStreamSuiteVersion5 5
#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPEffectSuiteVersion5 5

typedef struct PF_WorldSuite2 {
  // Fills the caller's PF_EffectWorld record; a world made here is released with PF_DisposeWorld.
  PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long width, A_long height, A_Boolean clear_pixB,
                        PF_PixelFormat pixel_format, PF_EffectWorld* world);
  PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
} PF_WorldSuite2;

// Premiere's pixel-format registration; versions 1 and 2 share these calls.
typedef A_u_long PrPixelFormat;
typedef struct PF_PixelFormatSuite1 {
  PF_Err (*AddSupportedPixelFormat)(PF_ProgPtr effect_ref, PrPixelFormat pixel_format);
  // Empties the registered list, so it goes before any AddSupportedPixelFormat calls that should
  // make up the new list.
  PF_Err (*ClearSupportedPixelFormats)(PF_ProgPtr effect_ref);
} PF_PixelFormatSuite1;
typedef PF_PixelFormatSuite1 PF_PixelFormatSuite2;

typedef struct PF_ParamUtilsSuite3 {
  PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef* def);
} PF_ParamUtilsSuite3;

typedef struct PF_HandleSuite2 {
  // A handle's memory is reached only between host_lock_handle and host_unlock_handle.
  PF_Handle (*host_new_handle)(A_u_longlong size);
  void* (*host_lock_handle)(PF_Handle handle);
  void (*host_unlock_handle)(PF_Handle handle);
  void (*host_dispose_handle)(PF_Handle handle);
  A_u_longlong (*host_get_handle_size)(PF_Handle handle);
  // Takes the handle by address because resizing may replace it.
  PF_Err (*host_resize_handle)(A_u_longlong new_size, PF_Handle* handle);
} PF_HandleSuite2;

// What the host tells about one of its GPU devices (56 bytes).
typedef struct PF_GPUDeviceInfo {
  A_long device_framework;  // PF_GPU_Framework_*
  A_Boolean compatibleB;
  void* platformPV;
  void* devicePV;
  void* contextPV;
  void* command_queuePV;
  void* offscreen_opengl_contextPV;
  void* offscreen_opengl_devicePV;
} PF_GPUDeviceInfo;

typedef struct PF_GPUDeviceSuite1 {
  PF_Err (*GetDeviceCount)(PF_ProgPtr effect_ref, A_u_long* device_count);
  // device_index runs from 0 to one less than the count GetDeviceCount reports.
  PF_Err (*GetDeviceInfo)(PF_ProgPtr effect_ref, A_u_long device_index, PF_GPUDeviceInfo* info);
  // Exclusive access is acquired and released in pairs for the same device_index.
  PF_Err (*AcquireExclusiveDeviceAccess)(PF_ProgPtr effect_ref, A_u_long device_index);
  PF_Err (*ReleaseExclusiveDeviceAccess)(PF_ProgPtr effect_ref, A_u_long device_index);
  // Each Allocate call pairs with the matching Free call; the Purge calls report through purged
  // how much was released.
  PF_Err (*AllocateDeviceMemory)(PF_ProgPtr effect_ref, A_u_long device_index, size_t size, void** memory);
  PF_Err (*FreeDeviceMemory)(PF_ProgPtr effect_ref, A_u_long device_index, void* memory);
  PF_Err (*PurgeDeviceMemory)(PF_ProgPtr effect_ref, A_u_long device_index, size_t size, size_t* purged);
  PF_Err (*AllocateHostMemory)(PF_ProgPtr effect_ref, size_t size, void** memory);
  PF_Err (*FreeHostMemory)(PF_ProgPtr effect_ref, void* memory);
  PF_Err (*PurgeHostMemory)(PF_ProgPtr effect_ref, size_t size, size_t* purged);
  // Hands back a host-owned world through world, released with DisposeGPUWorld; GetGPUWorldData
  // then yields its device pixel pointer.
  PF_Err (*CreateGPUWorld)(PF_ProgPtr effect_ref, A_u_long device_index, A_long width, A_long height,
                           PF_RationalScale pixel_aspect_ratio, PF_Field field, PF_PixelFormat pixel_format,
                           A_Boolean clear_pixB, PF_EffectWorld** world);
  PF_Err (*DisposeGPUWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
  PF_Err (*GetGPUWorldData)(PF_ProgPtr effect_ref, PF_EffectWorld* world, void** pixels);
  PF_Err (*GetGPUWorldSize)(PF_ProgPtr effect_ref, PF_EffectWorld* world, size_t* device_bytes);
  PF_Err (*GetGPUWorldDeviceIndex)(PF_ProgPtr effect_ref, PF_EffectWorld* world, A_u_long* device_index);
} PF_GPUDeviceSuite1;

// Forward declaration, because AeSdkRecords.h includes this header before it defines PF_InData.
struct PF_InData;
// Called per pixel with its coordinates and the refcon given to iterate.
typedef PF_Err (*PF_IteratePixelFloatFunc)(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                           PF_PixelFloat* out);
typedef struct PF_iterateFloatSuite2 {
  // progress_base and progress_final set the progress range reported while area of src is
  // processed into dst.
  PF_Err (*iterate)(struct PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                    const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
} PF_iterateFloatSuite2;

// AEGP: the host's project-level interface, used to hide parameter streams.
typedef A_long AEGP_PluginID;
typedef A_long AEGP_DynStreamFlags;
typedef void* AEGP_GlobalRefcon;
// Opaque handle types; only the host knows what they point to.
typedef struct AEGP_EffectRef_* AEGP_EffectRefH;
typedef struct AEGP_StreamRef_* AEGP_StreamRefH;

// A single bit within AEGP_DynStreamFlags.
enum { AEGP_DynStreamFlag_HIDDEN = 1 << 1 };

typedef struct AEGP_UtilitySuite7 {
  // The plugin_id obtained here is the first argument of the other AEGP calls declared below.
  A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_name,
                                 AEGP_PluginID* plugin_id);
} AEGP_UtilitySuite7;

typedef struct AEGP_PFInterfaceSuite1 {
  // The returned effect reference is released with AEGP_DisposeEffect.
  A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref, AEGP_EffectRefH* effect);
} AEGP_PFInterfaceSuite1;

typedef struct AEGP_StreamSuite11 {
  // Each stream obtained here is released with AEGP_DisposeStream.
  A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect, PF_ParamIndex index,
                                          AEGP_StreamRefH* stream);
  A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH stream);
} AEGP_StreamSuite11;

typedef struct AEGP_DynamicStreamSuite5 {
  A_Err (*AEGP_GetDynamicStreamFlags)(AEGP_StreamRefH stream, AEGP_DynStreamFlags* flags);
  // Sets or clears the one flag given, according to setB.
  A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH stream, AEGP_DynStreamFlags one_flag, A_Boolean undoableB,
                                     A_Boolean setB);
} AEGP_DynamicStreamSuite5;

typedef struct AEGP_EffectSuite5 {
  A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect);
} AEGP_EffectSuite5;

#ifdef __cplusplus
// Only C++ checks the layout; on a 32-bit build the same fields total 32 bytes and compilation
// stops here.
static_assert(sizeof(PF_GPUDeviceInfo) == 56, "device information layout");
#endif
