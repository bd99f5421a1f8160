// The effect's version, as the PiPL, global set-up, About and the log show it.
#pragma once

constexpr int kKalvVersionMajor = 1;
constexpr int kKalvVersionMinor = 0;
constexpr int kKalvVersionBug = 1;
constexpr int kKalvVersionStage = 3;  // release
constexpr int kKalvVersionBuild = 0;

// Packed as the host expects: major << 19 | minor << 15 | bug << 11 | stage << 9 | build.
constexpr unsigned kKalvPackedVersion = (unsigned(kKalvVersionMajor) << 19) | (unsigned(kKalvVersionMinor) << 15) |
                                        (unsigned(kKalvVersionBug) << 11) | (unsigned(kKalvVersionStage) << 9) |
                                        unsigned(kKalvVersionBuild);
static_assert(kKalvPackedVersion == 0x00080E00, "packed version 1.0.1 release build 0");
