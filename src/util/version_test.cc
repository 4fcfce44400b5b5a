/*
 * Checks both banner functions against their exact texts, built from the fixed version and commit
 * strings.
 */
#include "util/version.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(Banners, Texts) {
  EXPECT_EQ(VersionBanner(), "ZEPHAL 3.0");
  EXPECT_EQ(BuildBanner(), "Commit Unkown on Unkown without CUDA");
}

}  // namespace
}  // namespace zephal
