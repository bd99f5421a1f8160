#include "KalvCgroupMemory.h"

#include "KalvDecimal.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// At or above this a v1 limit means "none": the kernel shows its page
// counter's maximum, 2^63 less one page (9223372036854771712 with 4 KiB pages).
constexpr uint64_t kNoLimitFloor = uint64_t(1) << 62;

struct Hierarchy {
    const char* mount;      // relative to the root
    const char* limitFile;
    const char* usageFile;
    const char* cacheKey;   // the inactive file cache in memory.stat
    bool acceptsMax;        // "max" means no limit
};
constexpr Hierarchy kV2{"sys/fs/cgroup", "memory.max", "memory.current", "inactive_file", true};
constexpr Hierarchy kV1{"sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes",
                        "total_inactive_file", false};

bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// One decimal number and a newline, as every limit and usage file holds.
bool ParseNumber(std::string text, uint64_t& value) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    int64_t number = 0;
    if (!KalvParseDecimalInteger(text, 0, INT64_MAX, number)) return false;
    value = uint64_t(number);
    return true;
}

bool ReadNumber(const std::string& path, uint64_t& value) {
    std::string text;
    return ReadText(path, text) && ParseNumber(text, value);
}

// The value of a "key value" line of memory.stat.
bool ReadStat(const std::string& path, const char* key, uint64_t& value) {
    std::string text;
    if (!ReadText(path, text)) return false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        if (space == std::string::npos || line.compare(0, space, key) != 0) continue;
        int64_t number = 0;
        if (!KalvParseDecimalInteger(line.substr(space + 1), 0, INT64_MAX, number)) return false;
        value = uint64_t(number);
        return true;
    }
    return false;
}

bool ListsMemory(const std::string& controllers) {
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
        if (name == "memory") return true;
    return false;
}

// The group path of the memory controller: a v1 line that lists "memory"
// wins (a controller belongs to one hierarchy only), else the v2 "0::" line.
// A group outside this namespace's view ("/../..") cannot be read.
bool FindGroup(const std::string& cgroupText, const Hierarchy*& hierarchy, std::string& group) {
    std::istringstream lines(cgroupText);
    const Hierarchy* found = nullptr;
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (ListsMemory(controllers)) {
            found = &kV1;
            group = line.substr(second + 1);
            break;
        }
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            found = &kV2;
            group = line.substr(second + 1);
        }
    }
    if (found == nullptr || group.empty() || group[0] != '/' || (group + "/").find("/../") != std::string::npos)
        return false;
    hierarchy = found;
    return true;
}

// The group's room, when it has a limit of its own.
bool ReadLevel(const std::string& root, const Hierarchy& h, const std::string& group, KalvCgroupMemory& level) {
    std::string folder = std::string(h.mount) + group;
    if (folder.back() != '/') folder += '/';
    const std::string limitFile = folder + h.limitFile;
    std::string text;
    if (!ReadText(root + limitFile, text)) return false;
    if (h.acceptsMax && (text == "max\n" || text == "max")) return false;
    uint64_t limit = 0;
    if (!ParseNumber(text, limit) || limit >= kNoLimitFloor) return false;
    uint64_t usage = 0, cache = 0;
    if (!ReadNumber(root + folder + h.usageFile, usage)) usage = 0;
    if (!ReadStat(root + folder + "memory.stat", h.cacheKey, cache) || cache > usage) cache = 0;
    level.limit = limit;
    level.inUse = usage - cache;
    level.file = "/" + limitFile;
    return true;
}

std::string Parent(const std::string& group) {
    const size_t slash = group.find_last_of('/', group.size() > 1 ? group.size() - 2 : 0);
    return slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
}

}  // namespace

bool KalvReadCgroupMemory(const std::string& root, KalvCgroupMemory& out) {
    std::string base = root.empty() ? "/" : root;
    if (base.back() != '/') base += '/';
    std::string cgroupText;
    const Hierarchy* hierarchy = nullptr;
    std::string group;
    if (!ReadText(base + "proc/self/cgroup", cgroupText) || !FindGroup(cgroupText, hierarchy, group)) return false;
    bool found = false;
    for (std::string level = group;; level = Parent(level)) {
        KalvCgroupMemory limited;
        if (ReadLevel(base, *hierarchy, level, limited) && (!found || limited.headroom() < out.headroom())) {
            out = limited;
            found = true;
        }
        if (level == "/") break;
    }
    return found;
}
