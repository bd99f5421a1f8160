// The macOS form of the diagnostic log: the file goes to TMPDIR, else
// HOME/Library/Logs/, else HOME/; the header has no process-id line (the id
// is in the file name) and lines carry only the thread id.
#pragma once

#include <string>
#include <vector>

#include "ae/KalvDiagLog.h"

// The folders in order, each ending in "/"; TMPDIR only when set and not
// empty, the HOME folders only when HOME is.
std::vector<std::string> MacDiagLogFolders();
const KalvDiagLogForm& MacDiagLogForm();
