// The one switch between the real and the headless forms of the platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Headless.h"

using namespace platform;

TEST(Headless, TheEnvironmentIsReadOnceAndTestsMaySwitchIt) {
  // ctest runs every test with MORVANEL_HEADLESS=1.
  const bool start = Headless();
  ::setenv("MORVANEL_HEADLESS", start ? "0" : "1", 1);
  EXPECT_EQ(Headless(), start);  // a later change of the variable is not seen
  {
    ScopedHeadless flip(!start);
    EXPECT_EQ(Headless(), !start);
    {
      ScopedHeadless back(start);
      EXPECT_EQ(Headless(), start);
    }
    EXPECT_EQ(Headless(), !start);
  }
  EXPECT_EQ(Headless(), start);
  ::setenv("MORVANEL_HEADLESS", start ? "1" : "0", 1);
}
