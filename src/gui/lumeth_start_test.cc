#include "gui/lumeth_start.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <osg/Notify>

namespace zephal {
namespace {

TEST(LumethStartTest, KeepsOpenSceneGraphToFatalMessages) {
  // The pagers of the two 3D views would otherwise write their warnings
  // into one stream at once (gui/osg_messages.h).
  ASSERT_EQ(unsetenv("OSG_NOTIFY_LEVEL"), 0);
  osg::setNotifyLevel(osg::NOTICE);
  StartLumeth("Lumeth");
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_TRUE(osg::isNotifyEnabled(osg::FATAL));
  EXPECT_FALSE(osg::isNotifyEnabled(osg::WARN));
}

}  // namespace
}  // namespace zephal
