// Scalar types, commands, error codes, flags, application ids and pixel
// formats of the After Effects / Premiere Pro effect interface, as plain
// numbers. Four-character codes are written as the 32-bit value of their
// characters (first character in the top byte), never as multi-character
// literals, so every compiler reads the same value.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef uint8_t A_u_char;
typedef uint8_t A_Boolean;
typedef uint64_t A_u_longlong;

// Every host error travels as this type: callback results, suite results and
// the values the plug-in throws.
typedef int PF_Err;
typedef int A_Err;
typedef int SPErr;

typedef int32_t PF_Fixed;  // 16.16 fixed point
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef A_long PF_ParamIndex;
typedef A_long PF_Cmd;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_PixelFormat;
typedef A_long PF_Field;
typedef void* PF_Handle;
typedef void* PF_PixelPtr;

// The host's opaque reference to one effect instance.
typedef struct PF_ProgressInfo_* PF_ProgPtr;

typedef struct PF_LRect {
  A_long left, top, right, bottom;
} PF_LRect;
typedef PF_LRect PF_Rect;

typedef struct PF_Point {
  A_long h, v;
} PF_Point;

typedef struct PF_RationalScale {
  A_long num;
  A_u_long den;
} PF_RationalScale;

typedef struct PF_Pixel {
  A_u_char alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;

typedef struct PF_Pixel16 {
  A_u_short alpha, red, green, blue;
} PF_Pixel16;

typedef struct PF_PixelFloat {
  PF_FpShort alpha, red, green, blue;
} PF_PixelFloat;

#define KALV_AE_FOURCC(a, b, c, d) \
  ((A_long)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))

// Commands sent to EffectMain.
enum {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_UNUSED_0 = 2,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_RESETUP = 6,
  PF_Cmd_SEQUENCE_FLATTEN = 7,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
  PF_Cmd_USER_CHANGED_PARAM = 13,
  PF_Cmd_UPDATE_PARAMS_UI = 14,
  PF_Cmd_EVENT = 15,
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24,
  PF_Cmd_SMART_RENDER_GPU = 31,
  PF_Cmd_GPU_DEVICE_SETUP = 32,
  PF_Cmd_GPU_DEVICE_SETDOWN = 33
};

// Host error codes.
enum {
  PF_Err_NONE = 0,
  A_Err_GENERIC = 1,
  PF_Err_OUT_OF_MEMORY = 4,
  A_Err_MISSING_SUITE = 13,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Err_BAD_CALLBACK_PARAM = 516,
  PF_Interrupt_CANCEL = 517
};

// Output flags (PF_OutData::out_flags).
enum {
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1 << 8,
  PF_OutFlag_FORCE_RERENDER = 1 << 22,
  PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,
  PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26
};

// Output flags 2 (PF_OutData::out_flags2).
enum {
  PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 1 << 3,
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 1 << 10,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 1 << 12,
  PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 = 1 << 25,
  PF_OutFlag2_SUPPORTS_DIRECTX_RENDERING = 1 << 29
};

// Pre-render output flags.
enum { PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 0x1 };

// Application ids (PF_InData::appl_id).
enum {
  PF_APPL_ID_PREMIERE = KALV_AE_FOURCC('P', 'r', 'M', 'r'),  // 0x50724D72
  PF_APPL_ID_AFTER_EFFECTS = KALV_AE_FOURCC('F', 'X', 'T', 'C')
};

// Effect kind for registration and the PiPL.
enum { PF_KIND_EFFECT = KALV_AE_FOURCC('e', 'F', 'K', 'T') };

// After Effects world pixel formats, and Premiere's 32-bit float BGRA.
enum {
  PF_PixelFormat_ARGB32 = KALV_AE_FOURCC('a', 'r', 'g', 'b'),
  PF_PixelFormat_ARGB64 = KALV_AE_FOURCC('a', 'e', '1', '6'),
  PF_PixelFormat_ARGB128 = KALV_AE_FOURCC('a', 'e', '3', '2'),
  PF_PixelFormat_INVALID = KALV_AE_FOURCC('b', 'a', 'd', 'f'),
  PrPixelFormat_BGRA_4444_32f = 0x61724742,  // 'BGra' as stored by Premiere
  // GPU worlds: four 32-bit floats per pixel, B, G, R, A, as the host names them.
  PrPixelFormat_GPU_BGRA_4444_32f = 0x41444340
};

// GPU frameworks (what_gpu).
enum {
  PF_GPU_Framework_NONE = 0,
  PF_GPU_Framework_OPENCL = 1,
  PF_GPU_Framework_METAL = 2,
  PF_GPU_Framework_CUDA = 3,
  PF_GPU_Framework_DIRECTX = 4
};

enum { PF_MAX_EFFECT_MSG_LEN = 255, PF_MAX_EFFECT_PARAM_NAME_LEN = 31, PF_MAX_EFFECT_NAME_LEN = 31 };
