#include "util/random.h"

#include <cmath>

#include "util/timer.h"

namespace zephal {

// Default construction seeds with the reference seed 5489.
std::mt19937 random_engine;

namespace {

// 2^-32: maps a 32-bit draw into [0, 1).
constexpr double kDrawToUnit = 1.0 / 4294967296.0;

double DrawUnit() { return random_engine() * kDrawToUnit; }

double DrawBetween(double min, double max) {
  return DrawUnit() * (max - min) + min;
}

// Components drawn from the last to the first.
template <int N>
Eigen::Matrix<double, N, 1> RandomVector(double min, double max) {
  Eigen::Matrix<double, N, 1> v;
  for (int i = N - 1; i >= 0; --i) {
    v(i) = DrawBetween(min, max);
  }
  return v;
}

}  // namespace

void SeedRandomEngineFromClock() {
  SetRandomSeed(static_cast<uint32_t>(MonotonicTicks()));
}

void SeedRandomEngineFixed() { SetRandomSeed(55); }

void SetRandomSeed(uint32_t seed) { random_engine.seed(seed); }

double RandomUniformReal(double min, double max) {
  return DrawBetween(min, max);
}

float RandomUniformReal(float min, float max) {
  const float draw = static_cast<float>(random_engine());
  return draw * (1.0f / 4294967296.0f) * (max - min) + min;
}

uint32_t RandomUniformInteger(int32_t max) {
  if (max == -1) {
    return random_engine();
  }
  // Unsigned arithmetic: max + 1 must not overflow a signed int.
  const uint32_t n = static_cast<uint32_t>(max) + 1u;
  if (n == 1) {
    return 0;
  }
  const uint32_t kLargest = 0xFFFFFFFFu;
  while (true) {
    const uint32_t u = random_engine();
    // Accept only draws from whole blocks of n values, unless the full range
    // is itself a whole number of blocks.
    if (u / n < kLargest / n || kLargest % n == n - 1) {
      return u % n;
    }
  }
}

double RandomGaussian(double mean, double sigma) {
  double x1;
  double s;
  do {
    x1 = 2 * DrawUnit() - 1;
    const double x2 = 2 * DrawUnit() - 1;
    s = x1 * x1 + x2 * x2;
    // s == 0 would make log(s) / s undefined.
  } while (s >= 1 || s == 0);
  const double f = std::sqrt(-2 * std::log(s) / s);
  return mean + sigma * f * x1;
}

Eigen::Vector2d RandomVector2(double min, double max) {
  return RandomVector<2>(min, max);
}

Eigen::Vector3d RandomVector3(double min, double max) {
  return RandomVector<3>(min, max);
}

Eigen::Vector4d RandomVector4(double min, double max) {
  return RandomVector<4>(min, max);
}

}  // namespace zephal
