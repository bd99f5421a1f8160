// A host error raised inside the OpenGL fallback render, with the step it came
// from; smart render reports it under that step's name. Deliberately not a
// std::exception, so no generic handler mistakes it for an unknown failure.
#pragma once

#include "platform/aesdk/AeSdkBasics.h"

struct KalvOpenGLPfErr {
  const char* where;  // a text with static lifetime naming the step
  PF_Err error;
};
