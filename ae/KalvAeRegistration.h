// What the effect tells the host about itself: names, kind, API version,
// version and flags. The PiPL generator and global set-up both read these, so
// the resource and the output record cannot disagree.
#pragma once

#include "ae/KalvVersion.h"
#include "platform/aesdk/AeSdkBasics.h"

constexpr const char* kKalvPluginName = "Kalvotype";
constexpr const char* kKalvMatchName = "ADBE Kalvotype";
constexpr const char* kKalvCategory = "Stylize";
constexpr const char* kKalvEntryPointName = "EffectMain";
constexpr const char* kKalvSupportUrl = "https://kalvotype.example/ae-support";

constexpr A_long kKalvApiVersionMajor = 13;
constexpr A_long kKalvApiVersionMinor = 28;
constexpr A_long kKalvReservedInfo = 8;
constexpr A_short kKalvPiplVersionMajor = 2;
constexpr A_short kKalvPiplVersionMinor = 0;

// Deep colour and UI updates; smart render and float colour. No GPU-render,
// threaded-render or honour-collapsed-groups flags.
constexpr A_long kKalvOutFlags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
constexpr A_long kKalvOutFlags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE;
static_assert(kKalvOutFlags == 0x06000000, "output flags");
static_assert(kKalvOutFlags2 == 0x00001400, "output flags 2");

// The PiPL resource: type "PIPL", id 16000, language 1033, 338 bytes.
constexpr int kKalvPiplResourceId = 16000;
constexpr int kKalvPiplLanguage = 1033;
constexpr int kKalvPiplSize = 338;
// The ELF section of the Linux module that carries the resource.
#define KALV_PIPL_SECTION ".rsrc.PIPL.16000.1033"
