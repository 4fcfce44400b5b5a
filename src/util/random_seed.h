#ifndef ZEPHAL_UTIL_RANDOM_SEED_H_
#define ZEPHAL_UTIL_RANDOM_SEED_H_

// The seed that makes the per-thread random engines of the estimators
// repeatable. Unset, each thread seeds its engine from the clock. Tests fix it
// for the whole run (and print it when a test fails); the environment
// variable ZEPHAL_RANDOM_SEED, a decimal number below 2^32, fixes it for any
// program, so that a failing run can be repeated draw for draw.

#include <cstdint>
#include <optional>

namespace zephal {

constexpr char kRandomSeedVariable[] = "ZEPHAL_RANDOM_SEED";

// The fixed seed, if any. The first call reads the environment variable; a
// value that is not a decimal 32-bit number is ignored with a warning.
std::optional<uint32_t> FixedRandomSeed();

// Fixes the seed (or, with nullopt, lets the clock decide again) for engines
// seeded from now on.
void SetFixedRandomSeed(std::optional<uint32_t> seed);

// The seed a decimal text names: digits only, below 2^32.
std::optional<uint32_t> ParseRandomSeed(const char* text);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_RANDOM_SEED_H_
