// The values of the benchmark library's flags a benchmark program refuses
// before the library reads them. The library (1.7.1) exits 0 with its usage
// for some bad values, aborts on a negative repetition count, measures
// nothing for none and reads any word but false, no and off as true; so a
// value it would not take as the user meant it is a bad command line, named
// before any benchmark runs or the report file is touched.
#pragma once

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Whole numbers, read as the library reads them: base 10, the whole text,
// within 32 bits.
struct KalvBenchCountFlag {
  const char* name;
  long least;
};
inline constexpr KalvBenchCountFlag kKalvBenchCountFlags[] = {
    {"benchmark_repetitions", 1},  // a negative count aborts, 0 measures nothing
    {"v", 0},
};

// Seconds: an infinite or NaN time never ends; a negative one means 0.
inline constexpr const char* kKalvBenchSecondsFlags[] = {"benchmark_min_time", "benchmark_min_warmup_time"};

// Flags that take one of a few words, spelled as the library spells them.
struct KalvBenchWordFlag {
  const char* name;
  const char* words[4];
  const char* list;  // the words, as the message names them
};
inline constexpr KalvBenchWordFlag kKalvBenchWordFlags[] = {
    {"benchmark_format", {"console", "json", "csv"}, "console, json or csv"},
    {"benchmark_out_format", {"console", "json", "csv"}, "console, json or csv"},
    {"benchmark_time_unit", {"ns", "us", "ms", "s"}, "ns, us, ms or s"},
};

// Flags the library reads as true or false; given bare, they mean true.
inline constexpr const char* kKalvBenchBooleanFlags[] = {
    "benchmark_list_tests", "benchmark_counters_tabular", "benchmark_report_aggregates_only",
    "benchmark_display_aggregates_only", "benchmark_enable_random_interleaving"};

// The library's spellings of true and false, in any case. It reads every
// other word as true, and an empty value or one other character as either.
inline constexpr const char* kKalvBenchTrueFalse[] = {"true", "false", "yes", "no", "on", "off",
                                                      "1",    "0",     "t",   "f",  "y",  "n"};

// The line that names the first value on the command line the library
// would not take as meant, or empty when there is none. Only --flag=value
// is read; a flag the library does not know is left for it to report.
inline std::string KalvBenchFlagProblem(int argc, char** argv) {
  const auto isTrueFalse = [](const std::string& value) {
    std::string lower = value;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : kKalvBenchTrueFalse)
      if (lower == word) return true;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* equals = std::strchr(arg, '=');
    if (std::strncmp(arg, "--", 2) != 0 || !equals) continue;
    const std::string name(arg + 2, equals);
    const std::string value(equals + 1);
    const std::string refused = "--" + name + " must be ";
    const std::string was = ", not '" + value + "'";
    for (const KalvBenchCountFlag& flag : kKalvBenchCountFlags) {
      if (name != flag.name) continue;
      errno = 0;
      char* end = nullptr;
      const long number = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || errno == ERANGE || number < flag.least || number > INT_MAX)
        return refused + std::to_string(flag.least) + ".." + std::to_string(INT_MAX) + was;
    }
    for (const char* flag : kKalvBenchSecondsFlags) {
      if (name != flag) continue;
      char* end = nullptr;
      const double seconds = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
        return refused + "a number of seconds, 0 or more" + was;
    }
    for (const KalvBenchWordFlag& flag : kKalvBenchWordFlags) {
      if (name != flag.name) continue;
      bool known = false;
      for (const char* word : flag.words) known = known || (word && value == word);
      if (!known) return refused + flag.list + was;
    }
    for (const char* flag : kKalvBenchBooleanFlags)
      if (name == flag && !isTrueFalse(value)) return refused + "true or false" + was;
    // "auto" only as spelled: the library reads "AUTO" as true.
    if (name == "benchmark_color" && value != "auto" && !isTrueFalse(value))
      return refused + "auto, true or false" + was;
    // An empty file name writes no report.
    if (name == "benchmark_out" && value.empty()) return "--benchmark_out needs a file name";
  }
  return "";
}

// Prints the line for a refused value on standard error; true when there
// was one, and the program then exits 2 before any work.
inline bool KalvRefuseBadBenchmarkFlags(int argc, char** argv) {
  const std::string refused = KalvBenchFlagProblem(argc, argv);
  if (refused.empty()) return false;
  std::fprintf(stderr, "%s\n", refused.c_str());
  return true;
}
