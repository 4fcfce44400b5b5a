#ifndef ZEPHAL_OPTIM_RANDOM_H_
#define ZEPHAL_OPTIM_RANDOM_H_

// Random draws for the robust estimators. Each thread draws from its own
// Mersenne Twister, seeded at its first draw, so estimations running in
// parallel (pair verification, absolute-pose tasks) share no random state and
// take no lock. The seed is the clock's unless one is fixed
// (util/random_seed.h: tests fix it, and so does ZEPHAL_RANDOM_SEED). The
// process-wide engine of util/random.h is never touched here.

#include <glog/logging.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace zephal {

// Gives the calling thread a fresh engine of its own, replacing any previous
// one, seeded with the fixed seed if there is one, else with the low 32 bits
// of the system clock in 100 ns ticks (threads seeded within the same tick
// draw the same sequence).
void SeedThreadRandomEngine();

// The same with the given seed.
void SeedThreadRandomEngine(uint32_t seed);

// The seed of the calling thread's engine (seeding it first if needed).
uint32_t ThreadRandomSeed();

// A uniformly distributed integer in the closed range [min, max], drawn from
// the calling thread's engine (seeded on first use). Requires min <= max.
int RandomInteger(int min, int max);

// Partial Fisher-Yates shuffle: afterwards the first `num_to_shuffle` entries
// are a uniformly drawn ordered selection of distinct entries of `elems`; the
// rest hold the others in some order.
template <typename T>
void Shuffle(uint32_t num_to_shuffle, std::vector<T>* elems) {
  CHECK_LE(num_to_shuffle, elems->size());
  const int last_index = static_cast<int>(elems->size() - 1);
  for (uint32_t i = 0; i < num_to_shuffle; ++i) {
    const int j = RandomInteger(static_cast<int>(i), last_index);
    std::swap((*elems)[i], (*elems)[j]);
  }
}

}  // namespace zephal

#endif  // ZEPHAL_OPTIM_RANDOM_H_
