/*
 * Keeps one lazily created Mersenne Twister per thread with the seed it was built from; the
 * seeding functions replace both, and ThreadRandomSeed and RandomInteger build the engine on first
 * use.
 */
#include "optim/random.h"

#include <chrono>
#include <memory>
#include <random>

#include "util/random_seed.h"

namespace zephal {
namespace {

// Null until the thread first seeds or draws, which is what the readers test.
thread_local std::unique_ptr<std::mt19937> thread_random_engine;
thread_local uint32_t thread_random_seed = 0;

uint32_t ClockSeed() {
  typedef std::chrono::duration<int64_t, std::ratio<1, 10000000>> Ticks;
  const int64_t ticks = std::chrono::duration_cast<Ticks>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // The cast keeps the low 32 bits, so clock seeds repeat every 2^32 ticks, about 7 minutes.
  return static_cast<uint32_t>(ticks);
}

}  // namespace

void SeedThreadRandomEngine() {
  SeedThreadRandomEngine(FixedRandomSeed().value_or(ClockSeed()));
}

void SeedThreadRandomEngine(const uint32_t seed) {
  thread_random_engine = std::make_unique<std::mt19937>(seed);
  thread_random_seed = seed;
}

uint32_t ThreadRandomSeed() {
  if (!thread_random_engine) {
    SeedThreadRandomEngine();
  }
  return thread_random_seed;
}

int RandomInteger(const int min, const int max) {
  CHECK_LE(min, max);
  if (!thread_random_engine) {
    SeedThreadRandomEngine();
  }
  std::uniform_int_distribution<int> distribution(min, max);
  return distribution(*thread_random_engine);
}

}  // namespace zephal
