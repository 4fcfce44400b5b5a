/*
 * Checks both forms against the system's messages for EACCES and ENOSPC, expecting the English
 * wording they give.
 */
#include "gui/core/system_reason.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zephal {
namespace {

TEST(SystemReason, GivesTheSystemsWordsForTheError) {
  EXPECT_EQ(SystemReason(EACCES).toStdString(), "Permission denied");
  errno = ENOSPC;
  EXPECT_EQ(LastReason().toStdString(), "No space left on device");
}

}  // namespace
}  // namespace zephal
