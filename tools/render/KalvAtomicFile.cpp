#include "KalvAtomicFile.h"

#include "platform/os/KalvCheckedWriter.h"
#include "platform/os/KalvInterruptCleanup.h"
#include "platform/os/KalvStandardOutput.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>  // realpath
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file that a write to `path` should replace: the end of a symbolic link
// chain, or `path` itself when it does not exist yet.
std::string ResolveTarget(const std::string& path) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    return path;  // a dangling link: replaced like any other name
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a hidden, uniquely named file next to `target`, with mode 0666
// less the umask like any new file; its descriptor, or -1 with errno set.
// Each name is registered for removal on an interrupt before it is created.
int CreateTemporaryBeside(const std::string& target, std::string& temporary, int& interruptSlot) {
    // The name is shortened so the temporary file's name stays within the
    // file system's limit even when the target's name is near it.
    const std::string stem = FolderOf(target) + "/." + BaseName(target).substr(0, 160) + ".";
    static std::atomic<unsigned> counter{0};
    const unsigned long long clock =
        (unsigned long long)std::chrono::steady_clock::now().time_since_epoch().count();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, "%ld-%u-%llx.tmp", long(getpid()), counter++, clock);
        const std::string candidate = stem + suffix;
        interruptSlot = KalvOs::RemoveOnInterrupt(candidate.c_str());
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            temporary = candidate;
            return fd;
        }
        const int openError = errno;
        KalvOs::ForgetOnInterrupt(interruptSlot);
        interruptSlot = -1;
        if (openError != EEXIST) {
            errno = openError;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

KalvFileReplacement::~KalvFileReplacement() {
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
    KalvOs::ForgetOnInterrupt(interruptSlot_);
}

bool KalvFileReplacement::Fail(const char* what, const std::string& path, int code, std::string& error) {
    errorCode_ = code;
    reason_ = std::strerror(code);
    error = std::string(what) + " '" + path + "': " + reason_;
    return false;
}

bool KalvFileReplacement::CloseNow() {
    const int result = close(fd_);
    fd_ = -1;
    return result == 0;
}

bool KalvFileReplacement::Begin(const std::string& path, std::string& error) {
    if (path.empty()) {
        errorCode_ = ENOENT;
        reason_ = error = "no output file name";
        return false;
    }
    path_ = path;
    // Known by the file the path opens, however it is spelled: standard
    // output is written where it points, never replaced; the file standard
    // error carries is the program's log.
    switch (KalvOs::ReachOf(path)) {
    case KalvOs::OutputReach::StandardOutput:
        fd_ = KalvOs::TakeStandardOutputForFile();
        if (fd_ < 0) return Fail("cannot write", path, errno, error);
        target_ = path;
        standardOutput_ = true;
        return true;
    case KalvOs::OutputReach::StandardError:
        errorCode_ = EINVAL;
        reason_ = KalvOs::kStandardErrorRefusal;
        error = KalvOs::StandardErrorRefusal(path);
        return false;
    case KalvOs::OutputReach::OwnFile:
        break;
    }
    target_ = ResolveTarget(path);
    struct stat existing;
    const bool replacing = stat(target_.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) return Fail("cannot write", path, EISDIR, error);
    // A device, pipe or socket (/dev/null, a FIFO) cannot be
    // replaced by a rename, and must not be: it is written to directly.
    if (replacing && !S_ISREG(existing.st_mode)) {
        fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) return Fail("cannot open", path, errno, error);
        return true;
    }
    fd_ = CreateTemporaryBeside(target_, temporary_, interruptSlot_);
    if (fd_ < 0) return Fail("cannot create a temporary file beside", target_, errno, error);
    if (replacing && fchmod(fd_, existing.st_mode & 07777) != 0)
        return Fail("cannot set the permissions of", temporary_, errno, error);
    return true;
}

bool KalvFileReplacement::Commit(std::string& error) {
    if (fd_ < 0) return Fail("cannot write", path_, errorCode_ != 0 ? errorCode_ : EBADF, error);
    if (temporary_.empty()) {
        // Written directly: only the close is left to fail.
        if (!CloseNow()) return Fail("cannot write", path_, errno, error);
        return true;
    }
    // The bytes must be on disk before the name points at them, or a crash
    // could leave an empty file under the target's name.
    if (fsync(fd_) != 0) return Fail("cannot write", path_, errno, error);
    if (!CloseNow()) return Fail("cannot write", path_, errno, error);
    if (rename(temporary_.c_str(), target_.c_str()) != 0) return Fail("cannot replace", path_, errno, error);
    temporary_.clear();
    KalvOs::ForgetOnInterrupt(interruptSlot_);
    interruptSlot_ = -1;
    return true;
}

bool KalvFileReplacement::CommitBytes(const uint8_t* data, size_t size, std::string& error) {
    if (fd_ < 0) return Commit(error);
    KalvOs::CheckedWriter writer(fd_);
    writer.sputn(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (const int code = writer.Flush(); code != 0) return Fail("cannot write", path_, code, error);
    return Commit(error);
}
