// The built-in test card: a deterministic, procedural frame that exercises the
// print look where it is hardest to get right. From top to bottom: a hue ramp
// fading to pastel, a grey ramp with a 16-step wedge, skin tones as shaded
// faces beside a grid of primaries and memory colours, text-like glyph lines
// in three sizes (down to one-pixel strokes) beside a zone plate, and a
// colour-to-shadow gradient. Alpha is 1 except for a soft edge that fades the
// rightmost tenth of the frame to transparent.
#pragma once

#include "KalvFrame.h"

// Default size of the card: renders in a few seconds on the C++ back end.
constexpr int kKalvTestCardDefaultWidth = 1280;
constexpr int kKalvTestCardDefaultHeight = 720;

// Premultiplied float RGBA. Width and height must be at least 1.
KalvFrame KalvMakeTestCard(int width, int height);

// The card's alpha at column x (straight, 0..1); the same for every row.
float KalvTestCardAlpha(int x, int width);
