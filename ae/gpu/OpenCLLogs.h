// OpenCL error reporting of the GPU-device path: the error table, the line
// in the diagnostic log, and the three OpenCL log files in the temporary
// folder (TEMP, else TMP, else "/tmp").
#pragma once

#include <cstdio>

#include "ae/gpu/OpenCLCalls.h"
#include "platform/aesdk/AeSdk.h"
#include "platform/os/KalvOs.h"

// 4 for -4, -5 and -6 (memory), 512 for every other error, 0 for 0.
PF_Err MapOpenCLError(cl_int error);
const char* OpenCLErrorName(cl_int error);      // "CL_UNKNOWN_ERROR" when not in the table
const char* OpenCLErrorCategory(cl_int error);  // "unknown" when not in the table

// Nothing for 0. Otherwise keeps the first error in firstError (when given
// and still 0), logs it and writes the mapped error into result (when given).
void CheckOpenCLError(const char* step, cl_int error, cl_int* firstError, PF_Err* result);
void LogOpenCLError(const char* step, cl_int error);
// Appends a report of the device and the visible platforms to
// "kalvotype_opencl_setup.log".
void WriteOpenCLSetupLog(cl_device_id device, cl_int status);
// Replaces "kalvotype_opencl_build.log" with a failed build's log text.
void WriteOpenCLBuildLog(cl_int status, const char* text);

// A log file in the temporary folder, opened privately (no link followed,
// not inherited, mode 0600); null when the path does not fit or the open fails.
std::FILE* OpenTempLogFile(const char* name, KalvOs::OpenMode mode);
// The folder OpenTempLogFile uses.
std::string OpenCLLogFolder();
constexpr size_t kOpenCLLogPathCapacity = 512;
