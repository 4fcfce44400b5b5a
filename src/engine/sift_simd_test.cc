#include "engine/sift_simd.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zephal {
namespace {

using simd::Floats;

TEST(SiftSimd, FloorRoundsDownOnBothSides) {
  const Floats values{-2.5f, -1.0f, 0.75f, 3.0f};
  const Floats floors = simd::Floor(values);
  const float expected[] = {-3.0f, -1.0f, 0.0f, 3.0f};
  for (int lane = 0; lane < simd::kLanes; ++lane) {
    EXPECT_EQ(floors[lane], expected[lane]) << values[lane];
  }
}

// Over the whole range, at whole and half multiples of ln 2 where the
// reduction changes, and past its lower end (clamped, not wrapped).
TEST(SiftSimd, ExpNonPositiveIsExpWithinTwoUlps) {
  for (float x = -80.0f; x <= 0.0f; x += 0.0173f) {
    const Floats got =
        simd::ExpNonPositive(Floats{x, x * 0.5f, -0.34657359f * std::round(x),
                                    -0.69314718f * std::round(x * 0.1f)});
    for (int lane = 0; lane < simd::kLanes; ++lane) {
      const float input = lane == 0   ? x
                          : lane == 1 ? x * 0.5f
                          : lane == 2 ? -0.34657359f * std::round(x)
                                      : -0.69314718f * std::round(x * 0.1f);
      const double expected = std::exp(static_cast<double>(input));
      ASSERT_NEAR(got[lane], expected, 2.5e-7 * expected) << input;
    }
  }
  const Floats far = simd::ExpNonPositive(simd::Splat(-200.0f));
  EXPECT_GE(far[0], 0.0f);
  EXPECT_LE(far[0], 1e-34f);
}

}  // namespace
}  // namespace zephal
