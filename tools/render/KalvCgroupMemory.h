// The memory limit a container or service manager puts on this process's
// control group, so a render is refused before the kernel's out-of-memory
// killer ends it. Files are read under a root folder ("/" in use; a fixture
// tree in tests): /proc/self/cgroup names the group; its memory.max (cgroup
// v2, under /sys/fs/cgroup) or memory.limit_in_bytes (cgroup v1, under
// /sys/fs/cgroup/memory) holds the limit. A group is bound by its ancestors'
// limits too, so the group and every ancestor are read, up to the hierarchy's
// root (inside a container that is the container's own group).
#pragma once

#include <cstdint>
#include <string>

struct KalvCgroupMemory {
    uint64_t limit = 0;  // the limit of the group whose room is the smallest
    uint64_t inUse = 0;  // what that group uses, less its inactive file cache (dropped first)
    std::string file;    // that limit's file, as seen from the root ("/sys/fs/cgroup/...")
    uint64_t headroom() const { return limit > inUse ? limit - inUse : 0; }
};

// True with the tightest group when the process's group or an ancestor has a
// limit. "max" (v2) and the v1 no-limit value (2^63 less a page, or anything
// at or above 2^62) are no limit; an unreadable or malformed limit file is
// passed over. When the usage cannot be read the whole limit counts as room.
bool KalvReadCgroupMemory(const std::string& root, KalvCgroupMemory& out);
