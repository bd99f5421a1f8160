/*
 * Reports OpenCL failures for the GPU-device path. A fixed table gives known error codes a name
 * and a category, and MapOpenCLError turns a code into a host error. CheckOpenCLError combines
 * these: it keeps the first error, logs the step and sets the result. Output goes to the
 * diagnostic log and to files in the temporary folder: an appended error log, a build log
 * rewritten each time, and a set-up report listing the device's properties and every visible
 * platform and device.
 */
#include "ae/gpu/OpenCLLogs.h"

#include <cstring>
#include <string>
#include <vector>

#include "ae/KalvDiagLog.h"

namespace {

struct ErrorRow {
  cl_int error;
  const char* name;
  const char* category;
};
// Codes missing from this table are named "CL_UNKNOWN_ERROR" with category "unknown".
constexpr ErrorRow kErrors[] = {
    {-4, "CL_MEM_OBJECT_ALLOCATION_FAILURE", "resource/memory"},
    {-5, "CL_OUT_OF_RESOURCES", "resource/memory"},
    {-6, "CL_OUT_OF_HOST_MEMORY", "resource/memory"},
    {-11, "CL_BUILD_PROGRAM_FAILURE", "program-build"},
    {-48, "CL_INVALID_KERNEL", "kernel-argument"},
    {-49, "CL_INVALID_ARG_INDEX", "kernel-argument"},
    {-50, "CL_INVALID_ARG_VALUE", "kernel-argument"},
    {-51, "CL_INVALID_ARG_SIZE", "kernel-argument"},
    {-52, "CL_INVALID_KERNEL_ARGS", "kernel-argument"},
    {-53, "CL_INVALID_WORK_DIMENSION", "kernel-launch"},
    {-54, "CL_INVALID_WORK_GROUP_SIZE", "kernel-launch"},
    {-55, "CL_INVALID_WORK_ITEM_SIZE", "kernel-launch"},
    {-56, "CL_INVALID_GLOBAL_OFFSET", "kernel-launch"},
    {-63, "CL_INVALID_GLOBAL_WORK_SIZE", "kernel-launch"},
};

const ErrorRow* Find(cl_int error) {
  for (const ErrorRow& row : kErrors)
    if (row.error == error) return &row;
  return nullptr;
}

std::string TimeStamp() {
  const KalvOs::LocalClock t = KalvOs::LocalTimeNow();
  char text[32];
  // Zero-padded local time in year-month-day hour:minute:second order; 32 bytes hold the 19
  // characters that a four-digit year gives.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// A string property of at most capacity bytes, always terminated (a driver
// may fill the buffer without a terminator); a failed query reads empty.
bool ReadDeviceText(cl_device_id device, cl_device_info what, size_t capacity, std::string* out) {
  std::vector<char> text(capacity + 1, '\0');
  out->clear();
  // A failed query leaves out empty, since it was cleared above, and returns false, so the setup
  // report can skip the line.
  if (OpenCL().getDeviceInfo(device, what, capacity, text.data(), nullptr) != CL_SUCCESS) return false;
  text[capacity] = '\0';
  *out = text.data();
  return true;
}
std::string DeviceText(cl_device_id device, cl_device_info what, size_t capacity) {
  std::string text;
  ReadDeviceText(device, what, capacity, &text);
  return text;
}
std::string PlatformText(cl_platform_id platform, cl_platform_info what) {
  std::vector<char> text(257, '\0');
  // Platform strings are capped at 256 bytes; under OpenCL's rules a longer value makes the query
  // fail, and the text then reads empty.
  if (OpenCL().getPlatformInfo(platform, what, 256, text.data(), nullptr) != CL_SUCCESS) return std::string();
  text[256] = '\0';
  return text.data();
}
template <typename T>
bool DeviceValue(cl_device_id device, cl_device_info what, T* value) {
  // T must match the property's OpenCL type exactly, since sizeof(T) is the buffer size passed:
  // cl_uint for compute units, size_t for work-group size, cl_ulong for memory sizes.
  return OpenCL().getDeviceInfo(device, what, sizeof(T), value, nullptr) == CL_SUCCESS;
}

}  // namespace

PF_Err MapOpenCLError(cl_int error) {
  if (error == CL_SUCCESS) return PF_Err_NONE;
  // Only the three resource/memory codes become out-of-memory; any other failure, such as
  // CL_INVALID_KERNEL_ARGS (-52), becomes damaged internal state.
  if (error == -4 || error == -5 || error == -6) return PF_Err_OUT_OF_MEMORY;
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}
const char* OpenCLErrorName(cl_int error) {
  const ErrorRow* row = Find(error);
  return row ? row->name : "CL_UNKNOWN_ERROR";
}
const char* OpenCLErrorCategory(cl_int error) {
  const ErrorRow* row = Find(error);
  return row ? row->category : "unknown";
}

std::string OpenCLLogFolder() {
  // TEMP is tried first, then TMP, then /tmp when both are unset or empty.
  std::string folder = KalvOs::EnvValue("TEMP");
  if (folder.empty()) folder = KalvOs::EnvValue("TMP");
  if (folder.empty()) folder = "/tmp";
  return folder;
}

std::FILE* OpenTempLogFile(const char* name, KalvOs::OpenMode mode) {
  std::string path;
  // A null name or a failed JoinPath (limited to kOpenCLLogPathCapacity) gives null, and every
  // writer then skips its file.
  if (name == nullptr || !KalvOs::JoinPath(path, OpenCLLogFolder(), name, kOpenCLLogPathCapacity)) return nullptr;
  return KalvOs::OpenPrivateStream(path.c_str(), mode);
}

void LogOpenCLError(const char* step, cl_int error) {
  if (error == CL_SUCCESS) return;
  if (step == nullptr || step[0] == '\0') step = "OpenCL call";
  char line[1024];
  // This produces one line, such as "[Kalvotype][OpenCL] clFlush failed: CL_OUT_OF_RESOURCES (-5),
  // category=resource/memory, mapped PF_Err=" followed by the host error number; longer text is
  // cut at 1024 bytes.
  std::snprintf(line, sizeof line, "[Kalvotype][OpenCL] %s failed: %s (%d), category=%s, mapped PF_Err=%d", step,
                OpenCLErrorName(error), int(error), OpenCLErrorCategory(error), int(MapOpenCLError(error)));
  DiagLogText(line);
  // The error file is opened, appended to and closed for each error, so lines from separate
  // failures accumulate across runs.
  if (std::FILE* file = OpenTempLogFile("kalvotype_opencl_errors.log", KalvOs::OpenMode::Append)) {
    std::fprintf(file, "[%s] %s\n", TimeStamp().c_str(), line);
    std::fclose(file);
  }
}

void CheckOpenCLError(const char* step, cl_int error, cl_int* firstError, PF_Err* result) {
  if (error == CL_SUCCESS) return;
  // firstError keeps only the first error of a sequence, while result is overwritten by each new
  // error's mapping, so it ends up reflecting the latest error.
  if (firstError != nullptr && *firstError == CL_SUCCESS) *firstError = error;
  LogOpenCLError(step, error);
  if (result != nullptr) *result = MapOpenCLError(error);
}

void WriteOpenCLBuildLog(cl_int status, const char* text) {
  if (text == nullptr || text[0] == '\0') return;  // an empty log says nothing
  // Truncate mode means the file holds only the most recent non-empty build log.
  std::FILE* file = OpenTempLogFile("kalvotype_opencl_build.log", KalvOs::OpenMode::Truncate);
  if (file == nullptr) return;
  std::fprintf(file, "=== Kalvotype OpenCL clBuildProgram log ===\n");
  std::fprintf(file, "buildStatus = %d\n", int(status));
  std::fprintf(file, "%s\n", std::string(42, '-').c_str());
  std::fprintf(file, "%s\n", text);
  std::fclose(file);
}

void WriteOpenCLSetupLog(cl_device_id device, cl_int status) {
  if (device == nullptr) return;
  std::FILE* f = OpenTempLogFile("kalvotype_opencl_setup.log", KalvOs::OpenMode::Append);
  if (f == nullptr) return;
  std::fprintf(f, "\n=== Kalvotype OpenCL GPUDeviceSetup [%s] ===\n", TimeStamp().c_str());
  const struct {
    const char* name;
    cl_device_info what;
  } texts[] = {{"DEVICE_NAME", CL_DEVICE_NAME},
               {"DEVICE_VENDOR", CL_DEVICE_VENDOR},
               {"DEVICE_VERSION", CL_DEVICE_VERSION},
               {"DRIVER_VERSION", CL_DRIVER_VERSION}};
  // Each property is printed only when its query succeeds; a failed one is left out rather than
  // printed empty.
  for (const auto& t : texts) {
    std::string value;
    if (ReadDeviceText(device, t.what, 1024, &value)) std::fprintf(f, "  %-26s = %s\n", t.name, value.c_str());
  }
  cl_device_type type = 0;
  if (DeviceValue(device, CL_DEVICE_TYPE, &type)) {
    // The bits are tested GPU first, so a device reporting several types is labelled by its first
    // match.
    const char* kind = (type & CL_DEVICE_TYPE_GPU)           ? "GPU"
                       : (type & CL_DEVICE_TYPE_CPU)         ? "CPU (!! perf killer)"
                       : (type & CL_DEVICE_TYPE_ACCELERATOR) ? "ACCELERATOR"
                                                             : "Unknown";
    std::fprintf(f, "  %-26s = %s (0x%llx)\n", "DEVICE_TYPE", kind, static_cast<unsigned long long>(type));
  }
  cl_uint units = 0, clock = 0, vector = 0;
  size_t group = 0;
  cl_ulong global = 0, local = 0, constant = 0;
  if (DeviceValue(device, CL_DEVICE_MAX_COMPUTE_UNITS, &units)) std::fprintf(f, "  %-26s = %u\n", "MAX_COMPUTE_UNITS", units);
  if (DeviceValue(device, CL_DEVICE_MAX_CLOCK_FREQUENCY, &clock)) std::fprintf(f, "  %-26s = %u\n", "MAX_CLOCK_MHZ", clock);
  if (DeviceValue(device, CL_DEVICE_MAX_WORK_GROUP_SIZE, &group)) std::fprintf(f, "  %-26s = %zu\n", "MAX_WORKGROUP_SIZE", group);
  const struct {
    const char* name;
    cl_device_info what;
    cl_ulong* value;
  } sizes[] = {{"GLOBAL_MEM_SIZE", CL_DEVICE_GLOBAL_MEM_SIZE, &global},
               {"LOCAL_MEM_SIZE", CL_DEVICE_LOCAL_MEM_SIZE, &local},
               {"MAX_CONSTANT_BUFFER", CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, &constant}};
  for (const auto& s : sizes)
    if (DeviceValue(device, s.what, s.value))
      std::fprintf(f, "  %-26s = %llu (%llu MiB)\n", s.name, static_cast<unsigned long long>(*s.value),
                   static_cast<unsigned long long>(*s.value >> 20));
  if (DeviceValue(device, CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT, &vector))
    std::fprintf(f, "  %-26s = %u\n", "NATIVE_VECWIDTH_FLOAT", vector);
  // FAILED is written whatever status is passed; set-up in this code calls the report only after a
  // step has failed.
  std::fprintf(f, "  %-26s = %s\n", "BUILD_RESULT", "FAILED");
  std::fprintf(f, "  %-26s = %d\n", "BUILD_STATUS_CODE", int(status));

  std::fprintf(f, "\n  --- Visible OpenCL platforms (clGetPlatformIDs) ---\n");
  cl_uint count = 0;
  // Platforms are listed in two calls, first the count and then the IDs. With a count of 0 the
  // second call is skipped, and a line such as "returned 0 / 0 platforms" is written instead.
  const cl_int listed = OpenCL().getPlatformIDs(0, nullptr, &count);
  std::vector<cl_platform_id> platforms(count);
  if (listed != CL_SUCCESS || count == 0 || OpenCL().getPlatformIDs(count, platforms.data(), nullptr) != CL_SUCCESS) {
    std::fprintf(f, "  (clGetPlatformIDs returned %d / %u platforms)\n", int(listed), count);
  } else {
    for (cl_uint p = 0; p < count; ++p) {
      std::fprintf(f, "  Platform[%u]: %s\n", p, PlatformText(platforms[p], CL_PLATFORM_NAME).c_str());
      std::fprintf(f, "    vendor : %s\n", PlatformText(platforms[p], CL_PLATFORM_VENDOR).c_str());
      std::fprintf(f, "    version: %s\n", PlatformText(platforms[p], CL_PLATFORM_VERSION).c_str());
      cl_uint devices = 0;
      std::vector<cl_device_id> ids;
      // Each platform's devices are found with the same two calls; if the second call fails, the
      // list is cleared, and the platform prints "(no devices on this platform)".
      if (OpenCL().getDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, 0, nullptr, &devices) == CL_SUCCESS && devices > 0) {
        ids.resize(devices);
        if (OpenCL().getDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, devices, ids.data(), nullptr) != CL_SUCCESS) ids.clear();
      }
      if (ids.empty()) std::fprintf(f, "    (no devices on this platform)\n");
      for (cl_uint d = 0; d < ids.size(); ++d) {
        cl_device_type t = 0;
        // A failed type query leaves t at 0, which prints as "?".
        DeviceValue(ids[d], CL_DEVICE_TYPE, &t);
        const char* kind = (t & CL_DEVICE_TYPE_GPU) ? "GPU" : (t & CL_DEVICE_TYPE_CPU) ? "CPU" : (t & CL_DEVICE_TYPE_ACCELERATOR) ? "ACC" : "?";
        std::fprintf(f, "    Device[%u] %s: %s\n", d, kind, DeviceText(ids[d], CL_DEVICE_NAME, 256).c_str());
      }
    }
  }
  std::fclose(f);
}
