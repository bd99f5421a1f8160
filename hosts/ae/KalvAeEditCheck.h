// What a host lets a user enter for a parameter: a finite number within a
// slider's valid range, a popup item from 1 to the last, a checkbox 0 or 1,
// an angle that fits the 16.16 value the host stores. Hosts clamp sliders and
// never send NaN or infinities, so the stand-in host refuses what a real one
// could not send instead of passing it to the effect.
#pragma once

#include <string>

#include "hosts/ae/KalvAeHost.h"

namespace KalvAeHost {

// True when value (in the units of Host::Edit) is one a host sends for
// parameter `index`; else false with the reason in *problem.
bool CheckEditValue(const HostParam& param, int index, double value, std::string* problem);

}  // namespace KalvAeHost
