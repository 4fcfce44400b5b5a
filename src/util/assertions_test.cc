// The sanitizer builds keep the assertions (ZEPHAL_ASSERTIONS, no NDEBUG):
// glog's DCHECKs and Eigen's index checks must then stop a faulty program.
// A flag that brings NDEBUG back would silently turn them off.

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <Eigen/Core>

#if defined(ZEPHAL_ASSERTIONS) && defined(NDEBUG)
#error "A build with ZEPHAL_ASSERTIONS defines NDEBUG"
#endif

namespace zephal {
namespace {

#if defined(ZEPHAL_ASSERTIONS)

// Out of the compiler's sight, so that it cannot warn about the index.
double ReadAt(const Eigen::Vector3d& vector, const Eigen::Index index) {
  return vector(index);
}

TEST(Assertions, DebugChecksAndEigenIndexChecksStopTheProgram) {
  EXPECT_DEATH(DCHECK_EQ(1 + 1, 3), "Check failed");
  const Eigen::Vector3d vector = Eigen::Vector3d::Zero();
  volatile Eigen::Index past_the_end = 3;
  EXPECT_DEATH(ReadAt(vector, past_the_end), "index");
}

#endif

}  // namespace
}  // namespace zephal
