/*
 * Checks the title texts against the version constants and checks the default project folder.
 */
#include "gui/core/app_values.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

TEST(AppValues, TitleAndManualCarryTheVersion) {
  EXPECT_EQ(AppTitle(), QString("LumethV1.0"));
  // With no project open, the title still ends with the separator.
  EXPECT_EQ(WindowTitle(), QString("LumethV1.0  ---  "));
  EXPECT_EQ(WindowTitle(QString::fromUtf8("桥梁")),
            QString::fromUtf8("LumethV1.0  ---  桥梁"));
  EXPECT_EQ(ManualFileName(), QString("LumethV1.0.pdf"));
}

TEST(AppValues, DefaultProjectFolderLiesInTheHomeFolder) {
  EXPECT_EQ(InitialDefaultRootDir("/home/ann"),
            QString::fromUtf8("/home/ann/Lumeth工程"));
}

}  // namespace
}  // namespace zephal
