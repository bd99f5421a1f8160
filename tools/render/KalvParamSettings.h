// Parameters set by catalogue name on the command line.
#pragma once

#include "KalvParamValueStore.h"

#include <string>
#include <utility>
#include <vector>

// True when the row's value reaches the kernel parameter block: the row has a
// kernel id and the block builder reads it (the retired show-through and
// colour-vision rows have ids but are never read).
bool KalvRowFeedsKernels(CatalogRow row);

// Sets each (name, value) in order. Stops at the first unknown name, a row
// that does not feed the kernels, or a value the row rejects, with a message
// naming the parameter.
bool KalvApplyParamSettings(const std::vector<std::pair<std::string, std::string>>& settings,
                            KalvParamValueStore& store, std::string& error);

// One line per settable parameter: name, kind, default, range or options.
std::string KalvDescribeSettableParams();
