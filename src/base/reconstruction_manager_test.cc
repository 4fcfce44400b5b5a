#include "base/reconstruction_manager.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(ReconstructionManager, AddGetDeleteKeepOrder) {
  ReconstructionManager manager;
  EXPECT_EQ(manager.Add(), 0);
  EXPECT_EQ(manager.Add(), 1);
  EXPECT_EQ(manager.Add(), 2);
  Reconstruction* second = &manager.Get(1);
  Reconstruction* third = &manager.Get(2);

  manager.Delete(0);
  ASSERT_EQ(manager.Size(), 2);
  EXPECT_EQ(&manager.Get(0), second);
  EXPECT_EQ(&manager.Get(1), third);
  EXPECT_THROW(manager.Get(2), std::out_of_range);

  manager.Clear();
  EXPECT_EQ(manager.Size(), 0);
  EXPECT_EQ(manager.Add(), 0);
}

TEST(ReconstructionManagerDeathTest, DeletePastTheEndIsFatal) {
  ReconstructionManager manager;
  manager.Add();
  EXPECT_DEATH(manager.Delete(1), "idx < reconstructions_.size\\(\\)");
}

}  // namespace
}  // namespace zephal
