#include <glog/logging.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>

#include "util/random_seed.h"

namespace {

// Prints the run's random seed after each failed test, so that the failure
// can be repeated with the same draws.
class RandomSeedPrinter : public testing::EmptyTestEventListener {
 public:
  explicit RandomSeedPrinter(uint32_t seed) : seed_(seed) {}

  void OnTestEnd(const testing::TestInfo& test_info) override {
    if (test_info.result()->Failed()) {
      std::cerr << "Random seed of this run: " << seed_ << " (repeat it with "
                << zephal::kRandomSeedVariable << "=" << seed_ << ")\n";
    }
  }

 private:
  const uint32_t seed_;
};

}  // namespace

int main(int argc, char** argv) {
  google::InitGoogleLogging(argv[0]);
  FLAGS_logtostderr = true;
  // Engine code starts threads (pools, OpenMP); fork-only death tests would
  // inherit a half-copied process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);

  // Every per-thread random engine of the run starts from one seed: the
  // environment's, or else one from the clock.
  const uint32_t seed =
      zephal::FixedRandomSeed().value_or(static_cast<uint32_t>(
          std::chrono::steady_clock::now().time_since_epoch().count()));
  zephal::SetFixedRandomSeed(seed);
  testing::UnitTest::GetInstance()->listeners().Append(
      new RandomSeedPrinter(seed));
  return RUN_ALL_TESTS();
}
