// Conversions between straight-alpha PNG codes and premultiplied float frames.
#pragma once

#include "KalvFrame.h"
#include "KalvPng.h"

#include <string>

// Codes to float 0..1, colour multiplied by alpha.
void KalvPngToPremultiplied(const KalvPngImage& png, KalvFrame& frame);

// Colour divided by alpha, clamped to 0..1 and rounded to the nearest code of
// the requested depth (8 or 16). Fully transparent pixels become 0,0,0,0: their
// colour carries no information. Non-finite values count as 0.
bool KalvPremultipliedToPng(const KalvFrame& frame, int bitDepth, KalvPngImage& png, std::string& error);
