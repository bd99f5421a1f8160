// The macOS staged renderer: the host's CPU worlds converted to packed float
// B, G, R, A staging buffers, rendered by the dense staged Metal renderer and
// converted back at the output's depth. There is no fallback on macOS, so
// every failure here fails the frame (514 included). RenderStagedGpu,
// RenderPremiereLegacyStaged and ReleaseStagingCache (KalvAeHandlers.h) are
// this renderer's in the macOS bundle.
#pragma once

#include <cstddef>

#include "platform/aesdk/AeSdk.h"

// Format codes of a world pair: 0 Premiere's float BGRA, 1 8-bit ARGB,
// 2 16-bit ARGB (0..32768), 3 float ARGB.
enum MacStagedFormatCode : int { kMacStagedPremiere = 0, kMacStaged8 = 1, kMacStaged16 = 2, kMacStaged32f = 3 };
// Host bytes per pixel of a code; 0 outside 0..3.
size_t MacStagedBytesPerPixel(int code);

PF_Err RenderStagedMetal(PF_InData* in_data, PF_OutData* out_data, PF_EffectWorld* source,
                         PF_EffectWorld* destination, const char* render_label);

// The pair's format code: 0 in Premiere without asking the host; else from
// the World Suite (514 when the two differ or are not ARGB). Throws host
// error 13, with the host's message set, when the World Suite is missing.
PF_Err GetWorldPixelFormat(PF_InData* in_data, PF_OutData* out_data, const PF_EffectWorld* source,
                           const PF_EffectWorld* destination, int* code);

// Conversions between a world's rows and packed staging rows; nothing is
// written for a width or height below 1.
void CopyWorldToStaging(const PF_EffectWorld* source, int width, int height, int code, float* staging);
void CopyStagingToWorld(const float* staging, int width, int height, int code, PF_EffectWorld* destination);

// The renderer's failure in the diagnostic log, and its host error: texts
// naming an allocation, a buffer or memory are 4, the rest 512.
void LogPremiereMetalFailure(const char* message);
PF_Err MetalErrorToPfErr(const char* message);
