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
// such as /dev/null, a pipe) is written to directly, never replaced. A path
// that reaches the program's standard output, by any name or link, is
// written to it, and standard output carries that file alone from then on
// (stdio goes to standard error); one that reaches the file, pipe or socket
// standard error carries is refused, also where standard output carries it
// too (KalvOs::ReachOf). A new file gets the usual permissions (0666 less
// the umask); a replaced file keeps its permission bits. SIGINT, SIGTERM,
// SIGHUP or SIGPIPE before the rename removes the temporary file
// (KalvOs::RemoveOnInterrupt) and leaves the target as it was.
//
// Begin() opens the output before the program's work, so an output that
// cannot be written (a missing folder, the log on standard error, a closed
// standard output) is refused before anything is rendered. For output
// written as it is made (a report) the caller then writes to Descriptor()
// and Commit() puts the file in place; CommitBytes() does both for bytes
// made whole. Destroyed before Commit() succeeded, it removes the temporary
// file. Each failure gives a message naming the path and keeps the system's
// reason in ErrorCode() and Reason().
class KalvFileReplacement {
public:
    KalvFileReplacement() = default;
    ~KalvFileReplacement();
    KalvFileReplacement(const KalvFileReplacement&) = delete;
    KalvFileReplacement& operator=(const KalvFileReplacement&) = delete;

    bool Begin(const std::string& path, std::string& error);
    // Where the bytes go; -1 before Begin() succeeded and after Commit().
    int Descriptor() const { return fd_; }
    bool Commit(std::string& error);
    // Writes the whole of `data`, then commits.
    bool CommitBytes(const uint8_t* data, size_t size, std::string& error);
    int ErrorCode() const { return errorCode_; }
    // The last failure's reason, without the path.
    const std::string& Reason() const { return reason_; }
    // The path reached standard output, which now carries this file alone.
    bool WritesStandardOutput() const { return standardOutput_; }

private:
    bool Fail(const char* what, const std::string& path, int code, std::string& error);
    bool CloseNow();

    std::string path_;       // as the caller named it
    std::string target_;     // the file replaced or written
    std::string temporary_;  // removed unless renamed into place
    int fd_ = -1;
    int interruptSlot_ = -1;  // the temporary file's, removed on an interrupt
    int errorCode_ = 0;
    std::string reason_;
    bool standardOutput_ = false;
};

