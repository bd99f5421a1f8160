// Fitting a photograph to a tile: scaled (keeping its aspect) until it covers
// the tile, centred and cropped, each output pixel the area average of the
// source pixels under it. Premultiplied values average correctly.
#pragma once

#include "KalvFrame.h"

// `width` x `height` from `source`; both sizes must be positive.
KalvFrame KalvResizeToCover(const KalvFrame& source, int width, int height);

// The height that keeps the source's aspect at `width` (at least 1).
int KalvHeightForAspect(const KalvFrame& source, int width);
