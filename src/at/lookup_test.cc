/*
 * Tests LookupOrFatal on hash and ordered maps. The returned reference writes through a non-const
 * map and reads back through a const view, and a missing key aborts with a check-failure message.
 */
#include "at/lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace zephal {
namespace {

TEST(LookupOrFatal, ReturnsReferenceToMappedValue) {
  std::unordered_map<uint32_t, int> map = {{3, 30}};
  LookupOrFatal(map, 3) = 31;
  const auto& const_map = map;
  EXPECT_EQ(LookupOrFatal(const_map, 3), 31);
}

TEST(LookupOrFatalDeathTest, MissingKeyIsFatal) {
  const std::unordered_map<uint32_t, int> ids = {{3, 30}};
  EXPECT_DEATH(LookupOrFatal(ids, 7),
               "Check failed: it != collection.end\\(\\) Map key not found: 7");
  // An empty ordered map keyed by string pairs fails on any key, and only the check text is
  // matched here.
  const std::map<std::pair<std::string, std::string>, int> names;
  EXPECT_DEATH(
      LookupOrFatal(names, std::make_pair(std::string("a"), std::string("b"))),
      "Check failed: it != collection.end\\(\\) ");
}

}  // namespace
}  // namespace zephal
