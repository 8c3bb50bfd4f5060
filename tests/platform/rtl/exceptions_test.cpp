/*
 * Checks that an exception caught through a base-class reference still reports its own class name
 * and message, and that Abort() raises EAbort with a fixed text.
 */
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

TEST(RtlExceptions, DerivedClassesAreCaughtAsTheirBasesWithNameAndMessage) {
  try {
    throw EFOpenError("Cannot open file \"x\"");
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"x\"");
    EXPECT_STREQ(e.ClassName(), "EFOpenError");
    EXPECT_STREQ(e.what(), "Cannot open file \"x\"");
  }
}

TEST(RtlExceptions, AbortRaisesTheSilentException) {
  EXPECT_THROW(Abort(), EAbort);
  try {
    Abort();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Operation aborted");
  }
}
