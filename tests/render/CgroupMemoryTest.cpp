// The cgroup memory limit, read from fixture trees that stand for the root
// of the file system: cgroup v2 and v1, "no limit" in either form, limits on
// ancestors, missing and malformed files; then the machine's limit as the
// smallest of available memory, the address-space limit and the cgroup's room.
#include "KalvCgroupMemory.h"
#include "KalvMemoryBudget.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// kMiB and kGiB are binary units, so the expected byte counts below are exact powers of two.
constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

using Files = std::vector<std::pair<std::string, std::string>>;

// A folder standing for "/", holding the given files, removed at the end.
class FixtureRoot {
public:
    // Each file path is relative to the fixture folder, and its parent folders are made first so
    // deep paths under sys/fs/cgroup can be written. Contents are written verbatim, so an empty
    // string or a missing newline is itself the input under test.
    explicit FixtureRoot(const Files& files) {
        char pattern[] = "/tmp/kalv_cgroup_XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
        for (const auto& file : files) {
            const fs::path at = fs::path(path_) / file.first;
            fs::create_directories(at.parent_path());
            // The temporary stream is closed at the end of the statement, so each file is complete
            // before the reader opens it.
            std::ofstream(at) << file.second;
        }
    }
    // remove_all takes an error_code so that a failed clean-up cannot throw out of the destructor.
    ~FixtureRoot() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes a byte count as one decimal line ending in a newline, the shape of the limit and usage
// files.
std::string N(uint64_t bytes) { return std::to_string(bytes) + "\n"; }

// Paths lack a leading slash so they join under the fixture root; the expected file names in the
// cases put "/" back, because the reader reports paths as seen from that root.
const std::string kV2App = "sys/fs/cgroup/user.slice/app.scope/";
const std::string kV2Slice = "sys/fs/cgroup/user.slice/";
const std::string kV1Group = "sys/fs/cgroup/memory/docker/abc/";

// found is the expected return value; limit, inUse and file are checked only when a limit is
// expected, and they default to zero and empty.
struct Case {
    std::string what;
    Files files;
    bool found;
    uint64_t limit = 0, inUse = 0;
    std::string file = "";
};

std::vector<Case> Cases() {
    const std::string v2Self = "0::/user.slice/app.scope\n";
    // Each v1 line is hierarchy:controllers:path, and the memory line's /docker/abc maps under
    // sys/fs/cgroup/memory/ as kV1Group. In the v1 case, 128 MiB in use less total_inactive_file
    // of 32 MiB gives 96 MiB; the plain cache and inactive_file lines of 1 are not what is
    // subtracted.
    const std::string v1Self = "12:pids:/docker/abc\n4:memory:/docker/abc\n1:name=systemd:/docker/abc\n0::/\n";
    // Worked use: 256 MiB current less inactive_file 48 MiB gives 208 MiB in use, so there is 816
    // MiB of room. When the parent is tighter, the group's room is 1 GiB less 100 MiB, or 924 MiB,
    // and the parent's is 4 GiB less 3.5 GiB, or 512 MiB. The parent is smaller, so its limit, use
    // and file are reported. When use is above the limit, the room is zero rather than a wrapped
    // subtraction.
    std::vector<Case> cases = {
        {"v2: limit on the group, less its use without the inactive file cache",
         {{"proc/self/cgroup", v2Self},
          {kV2App + "memory.max", N(kGiB)},
          {kV2App + "memory.current", N(256 * kMiB)},
          {kV2App + "memory.stat", "anon 201326592\nfile 67108864\ninactive_file 50331648\nactive_file 16777216\n"}},
         true, kGiB, 208 * kMiB, "/" + kV2App + "memory.max"},
        {"v2: \"max\" on the group and its parent",
         {{"proc/self/cgroup", v2Self}, {kV2App + "memory.max", "max\n"}, {kV2Slice + "memory.max", "max\n"}},
         false},
        {"v2: \"max\" on the group, a limit on the parent",
         {{"proc/self/cgroup", v2Self},
          {kV2App + "memory.max", "max\n"},
          {kV2Slice + "memory.max", N(2 * kGiB)},
          {kV2Slice + "memory.current", N(kGiB)}},
         true, 2 * kGiB, kGiB, "/" + kV2Slice + "memory.max"},
        {"v2: the parent leaves less room than the group's own limit",
         {{"proc/self/cgroup", v2Self},
          {kV2App + "memory.max", N(kGiB)},
          {kV2App + "memory.current", N(100 * kMiB)},
          {kV2Slice + "memory.max", N(4 * kGiB)},
          {kV2Slice + "memory.current", N(3 * kGiB + 512 * kMiB)}},
         true, 4 * kGiB, 3 * kGiB + 512 * kMiB, "/" + kV2Slice + "memory.max"},
        {"v2: group path not visible, the namespace root's limit",
         {{"proc/self/cgroup", "0::/docker/abc\n"}, {"sys/fs/cgroup/memory.max", N(512 * kMiB)}},
         true, 512 * kMiB, 0, "/sys/fs/cgroup/memory.max"},
        {"v1: the memory line wins over the v2 line",
         {{"proc/self/cgroup", v1Self},
          {"sys/fs/cgroup/memory.max", N(kMiB)},  // not the memory controller's hierarchy
          {kV1Group + "memory.limit_in_bytes", N(512 * kMiB)},
          {kV1Group + "memory.usage_in_bytes", N(128 * kMiB)},
          {kV1Group + "memory.stat", "cache 1\ninactive_file 1\ntotal_inactive_file 33554432\n"}},
         true, 512 * kMiB, 96 * kMiB, "/" + kV1Group + "memory.limit_in_bytes"},
        {"v1: memory among other controllers, no usage file",
         {{"proc/self/cgroup", "3:cpu,memory,blkio:/svc\n"},
          {"sys/fs/cgroup/memory/svc/memory.limit_in_bytes", N(256 * kMiB)}},
         true, 256 * kMiB, 0, "/sys/fs/cgroup/memory/svc/memory.limit_in_bytes"},
        {"v1: the no-limit value (4 KiB pages) on the group and the root",
         {{"proc/self/cgroup", v1Self},
          {kV1Group + "memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
         false},
        {"v1: the no-limit value with 64 KiB pages",
         {{"proc/self/cgroup", v1Self}, {kV1Group + "memory.limit_in_bytes", "9223372036854710272\n"}}, false},
        {"v1: just under the no-limit floor is a limit",
         {{"proc/self/cgroup", v1Self}, {kV1Group + "memory.limit_in_bytes", "4611686018427387903\n"}}, true,
         4611686018427387903ull, 0, "/" + kV1Group + "memory.limit_in_bytes"},
        {"use above the limit leaves no room",
         {{"proc/self/cgroup", v2Self}, {kV2App + "memory.max", N(100 * kMiB)},
          {kV2App + "memory.current", N(150 * kMiB)}},
         true, 100 * kMiB, 150 * kMiB, "/" + kV2App + "memory.max"},
        {"malformed use: the whole limit is room",
         {{"proc/self/cgroup", v2Self}, {kV2App + "memory.max", N(kGiB)}, {kV2App + "memory.current", "lots\n"}},
         true, kGiB, 0, "/" + kV2App + "memory.max"},
        {"no /proc/self/cgroup", {{kV2App + "memory.max", N(kGiB)}}, false},
        {"no limit files", {{"proc/self/cgroup", v2Self}}, false},
        {"no memory line and no v2 line",
         {{"proc/self/cgroup", "5:cpu:/x\n"}, {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", N(kGiB)}}, false},
    };
    // Every text here, whether empty, blank, negative, two numbers, hexadecimal, an exponent, a
    // leading space or past 64 bits, must read as no limit. None of these cases has a usage file.
    for (const char* bad : {"lots\n", "", "\n", "-5\n", "12 34\n", "0x10\n", "1e9\n", " 5\n", "99999999999999999999\n"})
        cases.push_back({std::string("malformed limit '") + bad + "'",
                         {{"proc/self/cgroup", v2Self}, {kV2App + "memory.max", bad}},
                         false});
    // Limit files wait at sys/fs/cgroup/elsewhere and sys/fs/cgroup/relative/path for a reader
    // that took these texts as paths. The expected false shows that neither is used.
    for (const char* bad : {"garbage\n", "0::relative/path\n", "0::/../../elsewhere\n", ""})
        cases.push_back({std::string("malformed /proc/self/cgroup '") + bad + "'",
                         {{"proc/self/cgroup", bad},
                          {"sys/fs/cgroup/elsewhere/memory.max", N(kGiB)},
                          {"sys/fs/cgroup/relative/path/memory.max", N(kGiB)}},
                         false});
    return cases;
}

// Each case gets its own fixture root and a fresh result. The room must equal the limit less the
// use, clamped at zero.
TEST(CgroupMemory, LimitOfTheGroupOrItsTightestAncestor) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        FixtureRoot root(c.files);
        KalvCgroupMemory group;
        const bool found = KalvReadCgroupMemory(root.path(), group);
        EXPECT_EQ(found, c.found);
        // If the found flags disagree, the EXPECT_EQ above has already reported it, so the fields
        // are not compared.
        if (!found || !c.found) continue;
        EXPECT_EQ(group.limit, c.limit);
        EXPECT_EQ(group.inUse, c.inUse);
        EXPECT_EQ(group.file, c.file);
        EXPECT_EQ(group.headroom(), c.limit > c.inUse ? c.limit - c.inUse : 0);
    }
}

// Reads the process's real /proc/self/status rather than a fixture, so the address-space limit
// below can be set above what the process already maps.
uint64_t RealVmSize() {
    std::ifstream in("/proc/self/status");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint64_t bytes = 0;
    EXPECT_TRUE(KalvParseVmSize(text, bytes));
    return bytes;
}

// Each of the three sources sets the limit when it is the tightest.
TEST(CgroupMemory, MachineLimitIsTheSmallestOfTheThree) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    // Only with an unlimited hard limit can the soft limit be moved to addressLimit and then set
    // back to the saved value. A finite hard limit could lie below addressLimit.
    if (saved.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "needs an address space without a hard limit";
    const std::string cgroup = "0::/app\n";
    const Files group = {{"proc/self/cgroup", cgroup},
                         {"sys/fs/cgroup/app/memory.max", N(kGiB)},
                         {"sys/fs/cgroup/app/memory.current", N(256 * kMiB)}};
    const Files roomyGroup = {{"proc/self/cgroup", cgroup}, {"sys/fs/cgroup/app/memory.max", N(1024 * kGiB)}};
    // The fixture's own status gives 100 MiB in use, which the address-space row subtracts from
    // its limit.
    const std::string status = "Name:\tkalvotype-render\nVmSize:\t  102400 kB\n";  // 100 MiB
    // An address-space limit above this process's real size, so it runs on.
    const uint64_t addressLimit = (RealVmSize() / kGiB + 2) * kGiB;
    struct Row {
        const char* what;
        Files files;
        bool limitAddressSpace;
        uint64_t bytes;
        std::string source;
    };
    // Files is taken by value, so each row gets its own copy with the extra file appended.
    auto with = [](Files files, const std::string& path, const std::string& text) {
        files.push_back({path, text});
        return files;
    };
    // group leaves 1 GiB less 256 MiB, or 768 MiB. In row one, MemAvailable of 8 GiB is larger, so
    // the cgroup wins; in row two, 512 MiB available is smaller. Row three has no meminfo at all.
    // In the last row roomyGroup allows 1024 GiB and 1 TiB is available, so addressLimit less the
    // fixture's 100 MiB is smallest.
    const Row rows[] = {
        {"the cgroup's room", with(with(group, "proc/meminfo", "MemAvailable: 8388608 kB\n"), "proc/self/status", status),
         false, 768 * kMiB, "cgroup limit 1.0 GiB less 256 MiB in use, /sys/fs/cgroup/app/memory.max"},
        {"available memory", with(group, "proc/meminfo", "MemAvailable: 524288 kB\n"), false, 512 * kMiB,
         "available memory"},
        {"the cgroup alone", group, false, 768 * kMiB,
         "cgroup limit 1.0 GiB less 256 MiB in use, /sys/fs/cgroup/app/memory.max"},
        {"the address-space limit",
         with(with(roomyGroup, "proc/meminfo", "MemAvailable: 1073741824 kB\n"), "proc/self/status", status), true,
         addressLimit - 100 * kMiB,
         "address-space limit " + KalvFormatBytes(addressLimit) + " less 100 MiB in use"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FixtureRoot root(r.files);
        // Only the address-space row lowers the soft limit; the other rows re-apply the saved
        // limits unchanged.
        rlimit lowered = saved;
        if (r.limitAddressSpace) lowered.rlim_cur = addressLimit;
        ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
        KalvMemoryLimit limit;
        std::string error;
        const bool known = KalvMachineMemoryLimit(limit, error, root.path());
        // The limits are restored before the assertions, so a failing ASSERT that returns from the
        // test cannot leave the lowered limit in place.
        ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
        ASSERT_TRUE(known) << error;
        EXPECT_EQ(limit.bytes, r.bytes);
        EXPECT_EQ(limit.source, r.source);
    }
    // Nothing to read and no address-space limit: no limit is known.
    FixtureRoot empty({});
    KalvMemoryLimit limit;
    std::string error;
    EXPECT_FALSE(KalvMachineMemoryLimit(limit, error, empty.path()));
    EXPECT_EQ(error, "cannot tell how much memory is available; give --max-memory");
}

}  // namespace
