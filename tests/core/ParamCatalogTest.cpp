#include <gtest/gtest.h>

#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"

using namespace KalvOfx;

TEST(ParamCatalog, ShippedCatalogPassesItsSelfCheck) {
  EXPECT_EQ(CheckParamSpecCatalog(), "");
}
