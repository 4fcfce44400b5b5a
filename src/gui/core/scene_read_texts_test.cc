/*
 * Checks the reading line at the edges of its time display, and checks the left-out line both with
 * no kinds and with two kinds.
 */
#include "gui/core/scene_read_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace zephal {
namespace {

TEST(SceneReadingText, NamesTheFileAndTheTimeOnceTheReadIsLong) {
  struct Case {
    int64_t elapsed_ms;
    std::string text;
  };
  // 999 and 1000 ms straddle kSceneReadTimeShownFromMs. 59999 and 65000 ms straddle the switch to
  // minutes. 3600000 ms shows that minutes keep counting past 59.
  const Case kCases[] = {
      {0, "正在读取“/p/sfm1.osgb”…"},
      {999, "正在读取“/p/sfm1.osgb”…"},
      {1000, "正在读取“/p/sfm1.osgb”…（已用时1秒）"},
      {59999, "正在读取“/p/sfm1.osgb”…（已用时59秒）"},
      {65000, "正在读取“/p/sfm1.osgb”…（已用时1分05秒）"},
      {3600000, "正在读取“/p/sfm1.osgb”…（已用时60分00秒）"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SceneReadingText("/p/sfm1.osgb", c.elapsed_ms).toStdString(),
              c.text)
        << c.elapsed_ms;
  }
}

TEST(SceneLeftOutText, NamesEachKindOnceInOneLineAndNothingForNone) {
  // No kinds gives an empty string, not a line ending in a bare colon.
  EXPECT_TRUE(SceneLeftOutText("/p/a.osgb", {}).isEmpty());
  EXPECT_EQ(SceneLeftOutText("/p/a.osgb", {"a shader program", "a light"})
                .toStdString(),
            "文件“/p/a.osgb”中有视图不显示的内容，已略去：a shader "
            "program；a light");
}

}  // namespace
}  // namespace zephal
