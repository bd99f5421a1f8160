#include "platform/metal/KalvMetalStandInState.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>

namespace {

using KalvMetalStandIn::Fault;

// Starting values of State, restored again by Reset.
constexpr uint64_t kDefaultExecutionWidth = 32;
constexpr uint64_t kDefaultMaxTotalThreads = 1024;
constexpr const char* kDefaultCommandBufferError =
    "Execution of the command buffer was aborted due to an error during execution.";

// times 0 means the fault is off, which is how the value-initialized array starts; negative times
// fails every call once skip has run out.
struct FaultSetting {
  int skip = 0;
  int times = 0;
};

// live is indexed by KalvObjectKind and faults by Fault, each sized by its Count enumerator; every
// field is read and written only under mutex.
struct State {
  std::mutex mutex;
  std::array<long, static_cast<int>(KalvObjectKind::Count)> live{};
  long autoreleasedWithoutPool = 0;
  std::array<FaultSetting, static_cast<int>(Fault::Count)> faults{};
  uint64_t refuseBuffersFrom = 0;
  std::set<std::string> hiddenFunctions;
  std::string commandBufferError = kDefaultCommandBufferError;
  uint64_t executionWidth = kDefaultExecutionWidth;
  uint64_t maxTotalThreads = kDefaultMaxTotalThreads;
  std::vector<KalvMetalStandIn::BufferRecord> buffers;
  std::vector<KalvMetalStandIn::DispatchRecord> dispatches;
  long committed = 0;
  std::map<std::string, std::string> bundles;
};

// Never destroyed: objects may be released from static destructors of the
// process and from the executor thread while the process exits.
State& TheState() {
  // Function-local static initialization runs once even when the first calls come from several
  // threads at the same time.
  static State* state = new State();
  return *state;
}

}  // namespace

namespace KalvMetalStandInState {

void CountCreated(KalvObjectKind kind) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.live[static_cast<int>(kind)];
}

void CountDestroyed(KalvObjectKind kind) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  --s.live[static_cast<int>(kind)];
}

void CountAutoreleasedWithoutPool() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.autoreleasedWithoutPool;
}

// Example: after InjectFault(f, 2, 1), calls one and two pass while skip drops to 0, call three
// fails and drops times to 0, and call four passes again. Skip is consumed only while times is
// nonzero, and negative times is never decremented.
bool TakeFault(Fault fault) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  FaultSetting& f = s.faults[static_cast<int>(fault)];
  if (f.times == 0) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  if (f.times > 0) --f.times;
  return true;
}

// The threshold is inclusive: with 4096 set, a 4096-byte buffer is refused and a 4095-byte one is
// not.
bool BufferRefused(uint64_t length) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.refuseBuffersFrom != 0 && length >= s.refuseBuffersFrom;
}

bool FunctionHidden(const char* name) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.hiddenFunctions.count(name) != 0;
}

std::string CommandBufferErrorText() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.commandBufferError;
}

// Both limits are read under one lock, so a concurrent SetPipelineLimits cannot mix old and new
// values.
void PipelineLimits(uint64_t* threadExecutionWidth, uint64_t* maxTotalThreads) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  *threadExecutionWidth = s.executionWidth;
  *maxTotalThreads = s.maxTotalThreads;
}

void LogBuffer(uint64_t length, uint64_t options, bool withBytes) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.buffers.push_back({length, options, withBytes});
}

void LogDispatch(KalvMetalStandIn::DispatchRecord record) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.dispatches.push_back(std::move(record));
}

void LogCommit() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.committed;
}

// A null identifier answers empty without locking; a bundle registered with an empty path also
// reads as not registered.
std::string RegisteredBundlePath(const char* identifier) {
  if (identifier == nullptr) return std::string();
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.bundles.find(identifier);
  return it == s.bundles.end() ? std::string() : it->second;
}

}  // namespace KalvMetalStandInState

namespace KalvMetalStandIn {

// Fault::Count is ignored, a negative skip is clamped to 0, and times 0 turns the fault off.
void InjectFault(Fault fault, int skip, int times) {
  if (fault == Fault::Count) return;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.faults[static_cast<int>(fault)] = FaultSetting{std::max(0, skip), times};
}

void FailBuffersOfAtLeast(uint64_t bytes) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.refuseBuffersFrom = bytes;
}

// Names accumulate until Reset; a null name is ignored.
void HideFunction(const char* name) {
  if (name == nullptr) return;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hiddenFunctions.insert(name);
}

// Null sets the text to empty rather than restoring the default.
void SetCommandBufferErrorText(const char* text) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.commandBufferError = text != nullptr ? text : "";
}

void SetPipelineLimits(uint64_t threadExecutionWidth, uint64_t maxTotalThreads) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.executionWidth = threadExecutionWidth;
  s.maxTotalThreads = maxTotalThreads;
}

// Live counts, the pool-less autorelease count and the bundle registry survive Reset.
void Reset() {
  WaitIdle();
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.faults = {};
  s.refuseBuffersFrom = 0;
  s.hiddenFunctions.clear();
  s.commandBufferError = kDefaultCommandBufferError;
  s.executionWidth = kDefaultExecutionWidth;
  s.maxTotalThreads = kDefaultMaxTotalThreads;
  s.buffers.clear();
  s.dispatches.clear();
  s.committed = 0;
}

// KalvObjectKind::Count yields the total across all kinds.
long LiveObjects(KalvObjectKind kind) {
  if (kind == KalvObjectKind::Count) return LiveObjects();
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.live[static_cast<int>(kind)];
}

long LiveObjects() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  long total = 0;
  for (long n : s.live) total += n;
  return total;
}

long AutoreleasedWithoutPool() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.autoreleasedWithoutPool;
}

// Copies the log without waiting for committed work, unlike DispatchLog.
std::vector<BufferRecord> BufferLog() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.buffers;
}

// Waits first, so every committed command buffer has completed before the copy is taken.
std::vector<DispatchRecord> DispatchLog() {
  WaitIdle();
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.dispatches;
}

long CommittedCommandBuffers() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.committed;
}

void ClearLogs() {
  WaitIdle();
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.buffers.clear();
  s.dispatches.clear();
  s.committed = 0;
}

// Null arguments are ignored; registering an identifier again replaces its path.
void RegisterBundle(const char* identifier, const char* path) {
  if (identifier == nullptr || path == nullptr) return;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.bundles[identifier] = path;
}

void ClearBundleRegistry() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.bundles.clear();
}

}  // namespace KalvMetalStandIn
