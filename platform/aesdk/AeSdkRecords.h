// The records of one command: the input record the host fills, the output
// record the effect writes, the host callbacks and the command's extra record.
#pragma once

#include "platform/aesdk/AeSdkSuites.h"

// Function table the host fills inside PF_InData; every entry takes the effect_ref from the same
// PF_InData as its first argument.
typedef struct PF_InteractCallbacks {
  // Reads a parameter's value at what_time, counted in units of time_scale (what_time 60 with
  // time_scale 30 is two seconds); a definition obtained here goes back through checkin_param.
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
  PF_Err (*abort)(PF_ProgPtr effect_ref);  // non-zero when the user interrupted
  // Reports progress as current out of total.
  PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
} PF_InteractCallbacks;

// Reached through the PF_InData::utils pointer rather than embedded like the interaction
// callbacks.
typedef struct PF_UtilCallbacks {
  struct {
    // Formats into the host's error text; the host bounds it to the 256 bytes
    // of PF_OutData::return_msg.
    A_long (*sprintf)(A_char* buffer, const A_char* format, ...);
  } ansi;
  // Gives a typed 8-bit pixel pointer into world; the 16-bit variant below does the same for
  // 16-bit worlds.
  PF_Err (*get_pixel_data8)(PF_EffectWorld* world, PF_PixelPtr pixels, PF_Pixel8** out);
  PF_Err (*get_pixel_data16)(PF_EffectWorld* world, PF_PixelPtr pixels, PF_Pixel16** out);
} PF_UtilCallbacks;

typedef struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  A_long quality;
  A_long version_major, version_minor;
  A_long appl_id;
  A_long num_params;
  // current_time, time_step, total_time and local_time_step are all counted in units of
  // time_scale.
  A_long current_time;
  A_long time_step;
  A_long total_time;
  A_long local_time_step;
  A_u_long time_scale;
  PF_Field field;
  A_long width, height;  // the input layer
  PF_Rect extent_hint;
  A_long output_origin_x, output_origin_y;
  // Rational factors by which the host has scaled the image for this render.
  PF_RationalScale downsample_x, downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  A_long in_flags;
  // The three handles mirror the PF_OutData fields of the same names, which carry the effect's
  // handles back to the host.
  PF_Handle global_data;
  PF_Handle sequence_data;
  PF_Handle frame_data;
  SPBasicSuite* pica_basicP;  // suite access; absent in some hosts
} PF_InData;

typedef struct PF_OutData {
  A_u_long my_version;
  // Fixed 32-byte buffer, so a stored name must end with its terminator inside it.
  A_char name[32];
  PF_Handle global_data;
  A_long num_params;
  PF_Handle sequence_data;
  A_long flat_sdata_size;
  PF_Handle frame_data;
  A_long width, height;
  PF_Point origin;
  PF_OutFlags out_flags;
  // One byte beyond PF_MAX_EFFECT_MSG_LEN keeps room for the terminator.
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
  A_long start_sampL, dur_sampL;
  void* dest_snd;
  PF_OutFlags2 out_flags2;
} PF_OutData;

// PF_Cmd_USER_CHANGED_PARAM.
typedef struct PF_UserChangedParamExtra {
  PF_ParamIndex param_index;
} PF_UserChangedParamExtra;

// The area, field and channels asked of a layer or of the effect's own output.
typedef struct PF_RenderRequest {
  PF_LRect rect;
  PF_Field field;
  A_u_long channel_mask;
  A_Boolean preserve_rgb_of_zero_alpha;
  // Padding and reserved words keep the host's record layout.
  A_char unused[3];
  A_long reserved[4];
} PF_RenderRequest;

// The host's answer to a layer checkout: result_rect is the area it will supply, max_result_rect
// the largest it could.
typedef struct PF_CheckoutResult {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  PF_RationalScale par;
  A_long solid;
  PF_Field ref_field;
  A_long ref_width, ref_height;
} PF_CheckoutResult;

// PF_Cmd_SMART_PRE_RENDER.
typedef struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  A_short bitdepth;
  // The pointer the effect returned in PF_GPUDeviceSetupOutput::gpu_data for this device.
  const void* gpu_data;
  A_long what_gpu;
  A_u_long device_index;
} PF_PreRenderInput;

// The host calls this with pre_render_data once it no longer needs that data.
typedef void (*PF_DeletePreRenderDataFunc)(void* pre_render_data);

typedef struct PF_PreRenderOutput {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  A_Boolean solid;
  A_Boolean reserved;
  A_short flags;  // PF_RenderOutputFlag_*
  // Handed back to the effect in PF_SmartRenderInput::pre_render_data, and freed through
  // delete_pre_render_data_func.
  void* pre_render_data;
  PF_DeletePreRenderDataFunc delete_pre_render_data_func;
} PF_PreRenderOutput;

typedef struct PF_PreRenderCallbacks {
  // checkout_id names this request; the render step fetches the same layer's pixels by that id
  // through checkout_layer_pixels.
  PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                           const PF_RenderRequest* request, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_CheckoutResult* result);
} PF_PreRenderCallbacks;

typedef struct PF_PreRenderExtra {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
} PF_PreRenderExtra;

// PF_Cmd_SMART_RENDER and PF_Cmd_SMART_RENDER_GPU.
typedef struct PF_SmartRenderInput {
  PF_RenderRequest output_request;
  A_short bitdepth;
  void* pre_render_data;
  const void* gpu_data;
  A_long what_gpu;
  A_u_long device_index;
} PF_SmartRenderInput;

typedef struct PF_SmartRenderCallbacks {
  // Pixels checked out by id are given back with checkin_layer_pixels using the same id.
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels);
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id);
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
} PF_SmartRenderCallbacks;

typedef struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
} PF_SmartRenderExtra;

// PF_Cmd_GPU_DEVICE_SETUP / PF_Cmd_GPU_DEVICE_SETDOWN.
typedef struct PF_GPUDeviceSetupInput {
  A_long what_gpu;
  A_u_long device_index;
} PF_GPUDeviceSetupInput;

typedef struct PF_GPUDeviceSetupOutput {
  void* gpu_data;
} PF_GPUDeviceSetupOutput;

// Both pointers are filled by the host for the setup command; the effect writes its per-device
// data into output.
typedef struct PF_GPUDeviceSetupExtra {
  PF_GPUDeviceSetupInput* input;
  PF_GPUDeviceSetupOutput* output;
} PF_GPUDeviceSetupExtra;

typedef struct PF_GPUDeviceSetdownInput {
  void* gpu_data;
  A_long what_gpu;
  A_u_long device_index;
} PF_GPUDeviceSetdownInput;

typedef struct PF_GPUDeviceSetdownExtra {
  PF_GPUDeviceSetdownInput* input;
} PF_GPUDeviceSetdownExtra;
