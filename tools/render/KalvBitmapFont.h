// A small 5x7 bitmap font for labelling images the tools write (contact
// sheets). Letters are drawn as capitals; characters without a glyph are
// drawn as '?'.
#pragma once

#include "KalvFrame.h"

#include <string>

constexpr int kKalvGlyphWidth = 5;
constexpr int kKalvGlyphHeight = 7;
constexpr int kKalvGlyphAdvance = kKalvGlyphWidth + 1;

// Pixels a text takes horizontally at the given scale.
int KalvTextWidth(const std::string& text, int scale = 1);

// Draws the text with its top-left corner at (x, y), clipped to the frame and
// to maxWidth pixels (0 = no limit); the colour is opaque RGB 0..1.
void KalvDrawText(KalvFrame& frame, int x, int y, const std::string& text, const float rgb[3], int scale = 1,
                  int maxWidth = 0);
