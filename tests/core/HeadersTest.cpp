// Every public header of the core compiles on its own, and the C view of the
// shared block agrees with the C++ one.
#include "core/IKalvParamReader.h"
#include "core/KalvHaloKernelValues.h"
#include "core/KalvKernelParamBuilder.h"
#include "core/KalvParamIds.h"
#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"
#include "core/KalvPassArgs.h"
#include "core/KalvotypeConstants.h"
#include "core/KalvotypeKernelParams.h"

#include <gtest/gtest.h>

#include <cstddef>

// Declared with C linkage and indexed 0 to 4. The test pairs each index with one member of the
// block, so the offset the C view reports must equal the C++ offsetof of that member.
extern "C" size_t KalvSharedHeadersOffsetInC(int field);

TEST(Headers, RecordSizesMatchTheSharedConstants) {
  EXPECT_EQ(KalvSharedHeadersOffsetInC(0), offsetof(KalvotypeKernelParams_t, brightness));
  EXPECT_EQ(KalvSharedHeadersOffsetInC(1), offsetof(KalvotypeKernelParams_t, magCenter));
  EXPECT_EQ(KalvSharedHeadersOffsetInC(2), offsetof(KalvotypeKernelParams_t, backgroundMode));
  EXPECT_EQ(KalvSharedHeadersOffsetInC(3), offsetof(KalvotypeKernelParams_t, hostPixelLayout));
  EXPECT_EQ(KalvSharedHeadersOffsetInC(4), offsetof(KalvotypeKernelParams_t, dstBasePixel));
  // Brace initialisation gives each macro the type of the left side, so every comparison is
  // unsigned against unsigned. A struct that grows or shrinks without its constant changing fails
  // here.
  EXPECT_EQ(sizeof(KalvotypeKernelParams_t), size_t{KALV_KERNEL_PARAMS_SIZE});
  EXPECT_EQ(sizeof(KalvPass1Args), size_t{KALV_PASS1_ARGS_SIZE});
  EXPECT_EQ(sizeof(KalvPass2Args), size_t{KALV_PASS2_ARGS_SIZE});
  EXPECT_EQ(sizeof(KalvPass3Args), size_t{KALV_PASS3_ARGS_SIZE});
  EXPECT_EQ(sizeof(KalvHaloKernelValues), size_t{KALV_HALO_VALUES_SIZE});
  EXPECT_EQ(kKalvParamIdCount, uint32_t{KALV_PARAM_ID_COUNT});
  EXPECT_EQ(kPresetSlotCount, uint32_t{KALV_PRESET_SLOT_COUNT});
  EXPECT_EQ(kCatalogRowCount, uint32_t{KALV_CATALOG_ROW_COUNT});
  // The None sentinels of both enums must equal their C macros too.
  EXPECT_EQ(KalvIndex(PresetSlot::None), uint32_t{KALV_PRESET_SLOT_NONE});
  EXPECT_EQ(KalvIndex(CatalogRow::None), uint32_t{KALV_CATALOG_ROW_NONE});
}
