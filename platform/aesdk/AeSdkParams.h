// Parameter definitions: the record the effect hands to add_param and the
// host hands back at check-out, its types and its flags.
#pragma once

#include "platform/aesdk/AeSdkWorld.h"

enum {
  PF_Param_LAYER = 0,
  PF_Param_SLIDER = 1,
  PF_Param_FIX_SLIDER = 2,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_COLOR = 5,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
  PF_Param_CUSTOM = 8,
  PF_Param_NO_DATA = 9,
  PF_Param_FLOAT_SLIDER = 10,
  PF_Param_ARBITRARY_DATA = 11,
  PF_Param_PATH = 12,
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
  PF_Param_BUTTON = 15
};
typedef A_long PF_ParamType;

// Parameter flags (PF_ParamDef::flags).
enum {
  PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,
  PF_ParamFlag_START_COLLAPSED = 1 << 5,
  PF_ParamFlag_SUPERVISE = 1 << 6,
  PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN = 1 << 9
};

// UI flags (PF_ParamDef::ui_flags). Note 0x20 and 0x200 mean other things
// here than in the parameter flags.
enum {
  PF_PUI_NO_ECW_UI = 1 << 3,
  PF_PUI_DISABLED = 1 << 5,
  PF_PUI_INVISIBLE = 1 << 9
};

// Change flags (PF_ParamDef::uu.change_flags).
enum { PF_ChangeFlag_CHANGED_VALUE = 1 };

typedef struct PF_FloatSliderDef {
  PF_FpLong value;
  PF_FpLong phase;
  A_char value_desc[32];
  PF_FpShort valid_min, valid_max;
  PF_FpShort slider_min, slider_max;
  PF_FpShort dephault;
  A_short precision;
  A_short display_flags;
  A_long fs_flags;
  PF_FpShort curve_tolerance;
  A_Boolean useExponent;
  PF_FpShort exponent;
} PF_FloatSliderDef;

typedef struct PF_AngleDef {
  PF_Fixed value;
  PF_Fixed dephault;
  PF_Fixed valid_min, valid_max;
} PF_AngleDef;

typedef struct PF_CheckBoxDef {
  A_long value;
  A_long dephault;
  A_char reserved;
  A_char reserved1;
  A_short reserved2;
  union {
    const A_char* nameptr;
  } u;
} PF_CheckBoxDef;

typedef struct PF_ColorDef {
  PF_Pixel value;
  PF_Pixel dephault;
} PF_ColorDef;

typedef struct PF_PopupDef {
  A_long value;
  A_short num_choices;
  A_short dephault;
  union {
    const A_char* namesptr;  // items separated by '|'
  } u;
} PF_PopupDef;

typedef union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_FloatSliderDef fs_d;
  PF_AngleDef ad;
  PF_CheckBoxDef bd;
  PF_ColorDef cd;
  PF_PopupDef pd;
} PF_ParamDefUnion;

typedef struct PF_ParamDef {
  union {
    A_long id;            // the disk id, at add_param
    A_long change_flags;  // PF_ChangeFlag_*, on write-back
  } uu;
  PF_ParamType param_type;
  A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
  A_long flags;
  A_long ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamDefUnion u;
} PF_ParamDef;
typedef PF_ParamDef* PF_ParamList[];

#ifdef __cplusplus
static_assert(sizeof(PF_ParamDef) == 176, "parameter definition layout");
#endif
