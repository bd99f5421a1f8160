// Frames between the render tool's premultiplied float RGBA and a host world
// of any depth: 8-bit and 16-bit ARGB (0..255, 0..32768), float ARGB, and
// Premiere's float BGRA.
#pragma once

#include "KalvFrame.h"
#include "hosts/ae/KalvAeHost.h"

namespace KalvAeHost {

// The world must have the frame's size. Integer depths are rounded to the
// nearest code and clamped.
void FrameToWorld(const KalvFrame& frame, HostWorld& world);
KalvFrame WorldToFrame(HostWorld& world);

}  // namespace KalvAeHost
