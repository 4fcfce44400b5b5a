#include "gui/osg_messages.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <osg/Notify>

namespace zephal {
namespace {

TEST(OsgMessagesTest, OnlyFatalOnesUnlessTheEnvironmentChoosesALevel) {
  // The test programs' main keeps them so, as the application's does.
  EXPECT_TRUE(osg::isNotifyEnabled(osg::FATAL));
  EXPECT_FALSE(osg::isNotifyEnabled(osg::WARN));

  ASSERT_EQ(setenv("OSG_NOTIFY_LEVEL", "NOTICE", 1), 0);
  osg::setNotifyLevel(osg::NOTICE);
  KeepOsgToFatalMessages();
  EXPECT_TRUE(osg::isNotifyEnabled(osg::WARN));

  ASSERT_EQ(unsetenv("OSG_NOTIFY_LEVEL"), 0);
  KeepOsgToFatalMessages();
  EXPECT_FALSE(osg::isNotifyEnabled(osg::WARN));
}

}  // namespace
}  // namespace zephal
