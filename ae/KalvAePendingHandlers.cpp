// Handlers of parts that are not built into this module yet. Each answers
// 512: the host shows a failed frame instead of an unprocessed one. Remove a
// function here when its part lands.
#include "ae/KalvAeHandlers.h"

