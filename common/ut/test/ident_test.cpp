// The identity texts that the utilities and the trace header show.
#include <gtest/gtest.h>
#include <cstring>
#include "ut/vexoIdent.h"
#include "vexo_build_config.h"

TEST(Ident, TextsAndSettings) {
  EXPECT_STREQ(vexoPlatformText, "VEX Oracle SUN");
  EXPECT_STREQ(vexoProductText, "KRV Ostara Depot Manager 5.5.0.05");
  EXPECT_GT(std::strlen(vexoBuildDate), 0u);
  EXPECT_EQ(VEXO_INSTALL_DIR[0], '/');
  EXPECT_EQ(VEXO_API_DIR[0], '/');
}
