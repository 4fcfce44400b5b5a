/*
 * Keeps one process-wide seed in an atomic that is read from the environment variable on first
 * use, with -1 meaning none. FixedRandomSeed reads the seed and SetFixedRandomSeed replaces it, so
 * a value that is set overrides the environment from then on.
 */
#include "util/random_seed.h"

#include <glog/logging.h>

#include <atomic>
#include <cstdlib>
#include <limits>

namespace zephal {
namespace {

// Lies outside the uint32 range, so no parsed seed can collide with it.
constexpr int64_t kNoSeed = -1;

std::atomic<int64_t>& StoredSeed() {
  static std::atomic<int64_t> seed([] {
    const char* text = std::getenv(kRandomSeedVariable);
    if (text == nullptr) {
      return kNoSeed;
    }
    const std::optional<uint32_t> seed = ParseRandomSeed(text);
    if (!seed) {
      LOG(WARNING) << kRandomSeedVariable << "=\"" << text
                   << "\" is not a seed (a decimal number below 2^32); "
                      "the clock seeds the random engines";
      return kNoSeed;
    }
    return static_cast<int64_t>(*seed);
  }());
  return seed;
}

}  // namespace

std::optional<uint32_t> ParseRandomSeed(const char* text) {
  if (text == nullptr || *text == '\0') {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return std::nullopt;
    }
    // A uint64 keeps one more digit from overflowing before the check: 4294967295 * 10 + 9 still
    // fits.
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) {
      return std::nullopt;
    }
  }
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> FixedRandomSeed() {
  const int64_t seed = StoredSeed().load();
  if (seed == kNoSeed) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(seed);
}

void SetFixedRandomSeed(const std::optional<uint32_t> seed) {
  StoredSeed().store(seed ? static_cast<int64_t>(*seed) : kNoSeed);
}

}  // namespace zephal
