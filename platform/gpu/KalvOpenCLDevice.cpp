#include "platform/gpu/KalvOpenCLDevice.h"

std::unique_ptr<KalvDevice> KalvCreateOpenCLDevice(bool, KalvStatus* status) {
  if (status) *status = KalvStatus::Error("the OpenCL back end is not available in this build yet");
  return nullptr;
}
