#include "KalvAtomicFile.h"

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

std::string SystemError(const char* what, const std::string& path, int code) {
    return std::string(what) + " '" + path + "': " + std::strerror(code);
}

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

// The temporary file, removed unless it was renamed into place.
class TemporaryFile {
public:
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    // Creates a hidden, uniquely named file next to `target`, with mode 0666
    // less the umask like any new file.
    bool create(const std::string& target, std::string& error) {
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
            const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                fd_ = fd;
                path_ = candidate;
                return true;
            }
            if (errno != EEXIST) {
                error = SystemError("cannot create a temporary file beside", target, errno);
                return false;
            }
        }
        error = SystemError("cannot create a temporary file beside", target, EEXIST);
        return false;
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Closes the descriptor, reporting a failed close (a delayed write error).
    int closeNow() {
        const int result = close(fd_);
        fd_ = -1;
        return result;
    }
    void keep() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool WriteToSpecialFile(const std::string& target, const std::string& path, const uint8_t* data, size_t size,
                        std::string& error) {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot open", path, errno);
        return false;
    }
    const bool written = WriteAll(fd, data, size);
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        error = SystemError("cannot write", path, written ? errno : writeError);
        return false;
    }
    return true;
}

}  // namespace

bool KalvWriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, std::string& error) {
    if (path.empty()) {
        error = "no output file name";
        return false;
    }
    const std::string target = ResolveTarget(path);
    struct stat existing;
    const bool replacing = stat(target.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) {
        error = SystemError("cannot write", path, EISDIR);
        return false;
    }
    // A device, pipe or socket (/dev/null, /dev/stdout, a FIFO) cannot be
    // replaced by a rename, and must not be: it is written to directly.
    if (replacing && !S_ISREG(existing.st_mode)) return WriteToSpecialFile(target, path, data, size, error);

    TemporaryFile temp;
    if (!temp.create(target, error)) return false;
    if (replacing && fchmod(temp.fd(), existing.st_mode & 07777) != 0) {
        error = SystemError("cannot set the permissions of", temp.path(), errno);
        return false;
    }
    if (!WriteAll(temp.fd(), data, size)) {
        error = SystemError("cannot write", path, errno);
        return false;
    }
    // The bytes must be on disk before the name points at them, or a crash
    // could leave an empty file under the target's name.
    if (fsync(temp.fd()) != 0) {
        error = SystemError("cannot write", path, errno);
        return false;
    }
    if (temp.closeNow() != 0) {
        error = SystemError("cannot write", path, errno);
        return false;
    }
    if (rename(temp.path().c_str(), target.c_str()) != 0) {
        error = SystemError("cannot replace", path, errno);
        return false;
    }
    temp.keep();
    return true;
}
