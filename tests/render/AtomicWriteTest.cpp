// Writing the output PNG: a failure at any step leaves the earlier file as it
// was and no partial or temporary file behind.
#include "KalvPng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A fresh folder per test, removed with its contents.
class ScratchFolder {
public:
    // mkdtemp replaces XXXXXX with a unique suffix and creates the folder; on failure path_ stays
    // empty, which the first test asserts against.
    ScratchFolder() {
        char pattern[] = "/tmp/kalv_atomic_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made) path_ = made;
    }
    ~ScratchFolder() {
        // Only the folder's own entries are removed; POSIX remove also takes an empty folder such
        // as "taken" and removes a link without touching its file.
        for (const std::string& name : Entries()) std::remove((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string file(const char* name) const { return path_ + "/" + name; }
    // readdir order is unspecified, so a test comparing more than one entry sorts first.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }

private:
    std::string path_;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Noise compresses badly, so the encoded PNG is large enough to fail part way.
KalvPngImage NoisyImage(uint32_t side) {
    KalvPngImage image;
    image.width = image.height = side;
    image.bitDepth = 16;
    image.samples.resize(size_t(side) * side * 4);
    // A linear congruential generator fills the samples, keeping its high 16 bits, which vary more
    // than its low ones; 128 by 128 pixels of four 16-bit samples is 131072 bytes before
    // compression, far past a 4096-byte limit.
    uint32_t state = 12345;
    for (uint16_t& s : image.samples) {
        state = state * 1664525u + 1013904223u;
        s = uint16_t(state >> 16);
    }
    return image;
}

// A file-size limit makes the write fail with EFBIG after the first bytes,
// like a disk that fills up during the write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ is ignored first, so going over the limit makes the write fail with EFBIG
        // instead of ending the process.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        // Only the soft limit changes, and the hard limit is kept, so the destructor can raise it
        // back; active_ stays false if setrlimit refuses.
        limited.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        // The limit is restored before the old handler, so no write can pass the limit while
        // SIGXFSZ would end the process.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

TEST(AtomicWrite, AWriteThatFailsPartWayKeepsTheEarlierFileAndLeavesNoTemporary) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string target = folder.file("print.png");
    const std::string earlier = "an earlier good file";
    WriteText(target, earlier);

    std::string error;
    {
        // The limit lives only inside this block, so the test's later reads and writes are not cut
        // off.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(KalvWritePngFile(target, NoisyImage(128), error));
    }
    EXPECT_NE(error.find(target), std::string::npos) << error;
    // strerror gives "File too large" for EFBIG, so the message carries the system's reason along
    // with the path.
    EXPECT_NE(error.find("too large"), std::string::npos) << "the system's reason is reported: " << error;
    EXPECT_TRUE(ReadAll(target) == earlier) << "the earlier file must stand";
    // A folder holding only print.png shows no temporary file was left.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"print.png"});

    // Where nothing stood before, nothing stands after.
    const std::string fresh = folder.file("fresh.png");
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(KalvWritePngFile(fresh, NoisyImage(128), error));
    }
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"print.png"});
}

TEST(AtomicWrite, FailuresBeforeTheWriteNameThePathAndTouchNothing) {
    ScratchFolder folder;
    ASSERT_EQ(mkdir(folder.file("taken").c_str(), 0755), 0);
    // Three failures found before any data is written: a missing parent folder, a target that is a
    // folder, and an empty path; each message must hold its reason and the path.
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder.file("missing/print.png"), "No such file or directory"},
        {folder.file("taken"), "Is a directory"},
        {"", "no output file"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(KalvWritePngFile(c.path, NoisyImage(8), error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
    // Nothing new appears in the folder after these failures.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"taken"});
}

TEST(AtomicWrite, ReplacesTheFileKeepingItsPermissionsAndFollowingALink) {
    ScratchFolder folder;
    const KalvPngImage image = NoisyImage(16);
    std::vector<uint8_t> encoded;
    std::string error;
    // The file must hold exactly the in-memory encoding of the same image.
    ASSERT_TRUE(KalvEncodePng(image, encoded, error)) << error;
    const std::string expected(encoded.begin(), encoded.end());

    const std::string target = folder.file("print.png");
    WriteText(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // link.png is a relative symbolic link to print.png in the same folder.
    ASSERT_EQ(symlink("print.png", folder.file("link.png").c_str()), 0);

    ASSERT_TRUE(KalvWritePngFile(folder.file("link.png"), image, error)) << error;
    struct stat st;
    ASSERT_EQ(lstat(folder.file("link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept, its file replaced";
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAll(target), expected);

    // A name near the file system's limit still gets its temporary file.
    const std::string longName = folder.file((std::string(240, 'n') + ".png").c_str());
    ASSERT_TRUE(KalvWritePngFile(longName, image, error)) << error;
    EXPECT_EQ(ReadAll(longName), expected);
    std::remove(longName.c_str());

    // A new file gets 0666 less the umask, as any newly created file.
    const mode_t mask = umask(022);
    const std::string fresh = folder.file("fresh.png");
    ASSERT_TRUE(KalvWritePngFile(fresh, image, error)) << error;
    umask(mask);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadAll(fresh), expected);
    std::vector<std::string> entries = folder.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"fresh.png", "link.png", "print.png"}));
}

TEST(AtomicWrite, DevicesAndPipesAreWrittenToNotReplaced) {
    std::string error;
    // /dev/null is a character device: the write succeeds and the device is not replaced by a
    // regular file.
    EXPECT_TRUE(KalvWritePngFile("/dev/null", NoisyImage(8), error)) << error;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null must stay a device";

    ScratchFolder folder;
    const std::string fifo = folder.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(KalvEncodePng(NoisyImage(8), encoded, error)) << error;
    // The reader drains the pipe while the writer fills it.
    std::string received;
    // Opening a FIFO for writing blocks until a reader opens it, and a full pipe blocks further
    // writes, so the reader runs on its own thread, started before the write.
    std::thread reader([&] { received = ReadAll(fifo); });
    EXPECT_TRUE(KalvWritePngFile(fifo, NoisyImage(8), error)) << error;
    reader.join();
    EXPECT_TRUE(received == std::string(encoded.begin(), encoded.end()));
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The pipe is still a FIFO, and no temporary file sits beside it.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"pipe"});
}

}  // namespace
