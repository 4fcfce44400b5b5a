/*
 * Checks which texts the seed parser accepts, and that the process-wide fixed seed can be set and
 * cleared.
 */
#include "util/random_seed.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(RandomSeed, ParsesDecimal32BitNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<uint32_t> seed;
  };
  const Case kCases[] = {
      {"0", 0u},          {"42", 42u}, {"4294967295", 4294967295u},
      {"4294967296", {}}, {"", {}},    {"-1", {}},
      {"12a", {}},        {" 1", {}},  {"99999999999999999999", {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ParseRandomSeed(c.text), c.seed) << '"' << c.text << '"';
  }
  EXPECT_EQ(ParseRandomSeed(nullptr), std::nullopt);
}

TEST(RandomSeed, FixedSeedCanBeSetAndCleared) {
  // The seed is shared by the whole process, so its earlier value is saved here and restored at
  // the end for later tests.
  const std::optional<uint32_t> before = FixedRandomSeed();
  SetFixedRandomSeed(7);
  EXPECT_EQ(FixedRandomSeed(), 7u);
  SetFixedRandomSeed(std::nullopt);
  EXPECT_EQ(FixedRandomSeed(), std::nullopt);
  SetFixedRandomSeed(before);
}

}  // namespace
}  // namespace zephal
