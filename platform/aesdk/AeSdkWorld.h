// A host image: the effect's view of an After Effects or Premiere world.
#pragma once

#include "platform/aesdk/AeSdkBasics.h"

// Row i of the image starts at data + i * rowbytes; rowbytes is signed, so a
// negative value walks upwards through memory.
typedef struct PF_EffectWorld {
  A_long world_flags;
  A_long reserved0;
  PF_PixelPtr data;
  A_long rowbytes;
  A_long width;
  A_long height;
  PF_LRect extent_hint;
  A_long origin_x;
  A_long origin_y;
  A_long reserved1;
  PF_RationalScale pix_aspect_ratio;
  void* platform_ref;
  void* host_reserved[6];  // the host's own bookkeeping
} PF_EffectWorld;
typedef PF_EffectWorld PF_LayerDef;

#ifdef __cplusplus
static_assert(sizeof(PF_EffectWorld) == 120, "world record layout");
#endif
