// Replacing a file so that a failed write never leaves a partial file behind
// and never destroys the file that was there: the bytes go to a new temporary
// file in the target's folder, which is flushed to disk, closed and only then
// renamed over the target. On any failure the temporary file is removed and
// the target is left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A target that is a symbolic link is resolved, so the file it points to is
// replaced and the link stays. A target that is not a regular file (a device
// such as /dev/null, a pipe) is written to directly, never replaced. A new file gets the usual permissions (0666
// less the umask); a replaced file keeps its permission bits.
// False with a message naming the path and the system's reason.
bool KalvWriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, std::string& error);
