#ifndef ZEPHAL_UTIL_RANDOM_H_
#define ZEPHAL_UTIL_RANDOM_H_

// The process-wide random engine and the draws made from it. The engine is
// the reference 32-bit Mersenne Twister, seeded with 5489 before main runs.
// Every draw below is specified bit by bit on the engine's 32-bit outputs, so
// a given seed gives the same values with every compiler and library.
//
// The engine is one unsynchronised object: never seed or draw from two
// threads at once. Estimation code running in parallel uses its own
// per-thread engines instead.

#include <Eigen/Core>
#include <cstdint>
#include <random>

namespace zephal {

extern std::mt19937 random_engine;

// Seeds with the low 32 bits of the monotonic clock's tick count.
void SeedRandomEngineFromClock();
// Seeds with 55, the fixed seed that makes runs repeatable.
void SeedRandomEngineFixed();
void SetRandomSeed(uint32_t seed);

// A value in [min, max) from one draw. The float variant rounds the draw to
// float first and may therefore return max itself.
double RandomUniformReal(double min, double max);
float RandomUniformReal(float min, float max);

// An unbiased integer from 0 to max inclusive, by rejection. `max` is read as
// an unsigned 32-bit bound: -1 returns one whole draw, 0 returns 0 without
// drawing.
uint32_t RandomUniformInteger(int32_t max);

// A normal deviate by the polar method; consumes an even number of draws.
double RandomGaussian(double mean, double sigma);

// Components uniform in [min, max), drawn from the last to the first.
Eigen::Vector2d RandomVector2(double min = -1, double max = 1);
Eigen::Vector3d RandomVector3(double min = -1, double max = 1);
Eigen::Vector4d RandomVector4(double min = -1, double max = 1);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_RANDOM_H_
