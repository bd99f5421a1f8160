// The whole After Effects / Premiere Pro effect interface stand-in.
#pragma once

#include "platform/aesdk/AeSdkEntry.h"
