#include "optim/random.h"

#include <chrono>
#include <memory>
#include <random>

namespace zephal {
namespace {

thread_local std::unique_ptr<std::mt19937> thread_random_engine;

}  // namespace

void SeedThreadRandomEngine() {
  typedef std::chrono::duration<int64_t, std::ratio<1, 10000000>> Ticks;
  const int64_t ticks = std::chrono::duration_cast<Ticks>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  thread_random_engine =
      std::make_unique<std::mt19937>(static_cast<uint32_t>(ticks));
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
