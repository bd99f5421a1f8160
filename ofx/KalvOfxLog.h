// The OpenFX build's diagnostic log: one file shared by every process and
// instance, one timestamped line per call.
#pragma once

namespace KalvOfx {

// Appends "[HH:MM:SS] " + the formatted text + a newline to kalvotype_ofx.log
// in the first of TMPDIR, TEMP, TMP, HOME that is set and not empty. Takes no
// lock and reports nothing: a line that cannot be written is dropped.
void RLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace KalvOfx
