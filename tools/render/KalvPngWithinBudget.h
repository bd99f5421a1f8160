// Reading an input PNG under a memory limit: the file size and the header are
// checked before the image is decoded, so a small hostile file cannot make
// the tool allocate gigabytes.
#pragma once

#include "KalvMemoryBudget.h"
#include "KalvPng.h"

#include <functional>
#include <string>

// Bytes the caller will need for a frame of this size once it is read (the
// render, say); 0 when it needs nothing more.
using KalvNeedForSize = std::function<uint64_t(uint32_t width, uint32_t height)>;

// Reads and decodes `path` when the larger of the read's own need and
// `laterNeed` fits under `limit`; otherwise false with a message naming the
// size, the need and the limit, before the pixels are allocated.
bool KalvReadPngWithinBudget(const std::string& path, const KalvMemoryLimit& limit, const KalvNeedForSize& laterNeed,
                             KalvPngImage& out, std::string& error, KalvPngSourceFormat* format = nullptr);
