/*
 * Tests the reading and writing of a project file. ReadProjectFile parses an XML tree into
 * entries: the first element is the photo root, and each later element is a numbered
 * reconstruction holding level-ordered step items. ProjectFileText writes such a tree back as CRLF
 * text with four-space indentation. Most tests write a file into the fixture's temporary folder,
 * read it, check the entries, the steps and their display text and tooltip, and then require the
 * write to give back the file byte for byte. Refusal tests check that a failed read leaves the
 * caller's tree at its earlier size and reports the exact reason.
 */
#include "gui/core/project_file.h"

#include <gtest/gtest.h>

#include "util/fifo_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class ProjectFileTest : public TempFolderTest {
 protected:
  // Writes `contents` under one fixed name in the temporary folder and reads it back. A failed
  // read fails the test with the reader's error, but the tree is still returned, so the callers'
  // size ASSERTs stop before indexing a short tree.
  std::vector<ProjectTreeEntry> Read(const std::string& contents) {
    std::vector<ProjectTreeEntry> tree;
    QString error;
    EXPECT_TRUE(ReadProjectFile(
        QString::fromStdString(Write("工程.prj", contents)), &tree, &error))
        << error.toStdString();
    return tree;
  }
};

// A tree holding only a default entry, the photo root, writes as the Project element with its
// version attributes and an empty Project0.
TEST(ProjectFileText, NewProjectHoldsTheRootAndAnEmptyProject0) {
  EXPECT_EQ(ProjectFileText({ProjectTreeEntry()}),
            "<Project Major=\"1\" Minor=\"0\">\r\n"
            "    <Project0/>\r\n"
            "</Project>\r\n");
}

TEST_F(ProjectFileTest, Project4IsReadWithItsTextsAndWrittenBackTheSame) {
  const std::string kFile =
      "<Project Major=\"1\" Minor=\"0\">\r\n"
      "    <Project0/>\r\n"
      "    <Project4>\r\n"
      "        <Item level=\"1\" status=\"0\" mode=\"0\" pairnumber=\"2\"/>\r\n"
      "        <Item level=\"2\" status=\"1\" fast=\"1\" model=\"2\" "
      "nRecon=\"0\" nAdjust0=\"0\" nAdjust1=\"0\" nAdjust2=\"0\"/>\r\n"
      "    </Project4>\r\n"
      "</Project>\r\n";
  // Two entries: the root, and the reconstruction whose number 4 comes from its element name.
  const std::vector<ProjectTreeEntry> tree = Read(kFile);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_TRUE(tree[0].steps.empty());
  EXPECT_EQ(tree[1].number, 4);
  ASSERT_EQ(tree[1].steps.size(), 2u);
  // The text and tooltip are built from the item's level and attribute values; each text starts
  // with the level number.
  EXPECT_EQ(tree[1].steps[0].text, QString::fromUtf8("1特征点 成功"));
  EXPECT_EQ(tree[1].steps[0].tooltip,
            QString::fromUtf8("配对模式：穷举 序列模式图片数:5"));
  EXPECT_EQ(tree[1].steps[1].text,
            QString::fromUtf8("2光束平差 失败 模型数:0"));
  EXPECT_EQ(tree[1].steps[1].tooltip,
            QString::fromUtf8("快速模式:否 相机模型:fxfy 调整焦距:是 "
                              "调整主点:是 调整畸变:是"));
  // The write reproduces the input exactly, including attribute order, spacing and CRLF line ends,
  // so a read must not lose any attribute a write needs.
  EXPECT_EQ(ProjectFileText(tree), kFile);
}

TEST_F(ProjectFileTest, LevelsPastFourAreMeshStepsWithTheirOwnNumber) {
  const std::string kFile =
      "<Project Major=\"1\" Minor=\"0\">\r\n"
      "    <Project0/>\r\n"
      "    <Project2>\r\n"
      "        <Item level=\"1\" status=\"0\" mode=\"0\" pairnumber=\"0\"/>\r\n"
      "        <Item level=\"2\" status=\"0\" fast=\"0\" model=\"0\" "
      "nRecon=\"1\" nAdjust0=\"0\" nAdjust1=\"0\" nAdjust2=\"0\"/>\r\n"
      "        <Item level=\"3\" status=\"0\"/>\r\n"
      "        <Item level=\"4\" status=\"0\" output=\"1\" vertex=\"0\" "
      "face=\"0\"/>\r\n"
      "        <Item level=\"5\" status=\"3\" output=\"3\" vertex=\"0\" "
      "face=\"0\"/>\r\n"
      "    </Project2>\r\n"
      "</Project>\r\n";
  const std::vector<ProjectTreeEntry> tree = Read(kFile);
  // Levels 1 to 5 in order; the level-5 item has its own output, vertex and face attributes.
  ASSERT_EQ(tree[1].steps.size(), 5u);
  EXPECT_EQ(tree[1].steps[4].text, QString::fromUtf8("5网格和纹理 生成中"));
  EXPECT_EQ(tree[1].steps[4].tooltip, QString::fromUtf8("输出格式:osgb"));
  EXPECT_EQ(ProjectFileText(tree), kFile);
}

TEST_F(ProjectFileTest, TreesAWriteWouldNotGiveBackAreRefused) {
  struct Case {
    const char* name;
    std::string contents;
    const char* reason;
  };
  // The rules in turn: the first item must be level 1, and each later one must be one level above
  // the one before. An item without a level keeps the one before, so it fails as level 1 where 2
  // is due. Numbers must not repeat, and a name that does not read as a number keeps the one
  // before. Negative numbers are refused, and so is the largest int, which has no next number. The
  // root may hold no steps.
  const Case kCases[] = {
      {"a first item of another level",
       "<Project><Project0/><Project1><Item level=\"2\" status=\"0\" "
       "fast=\"1\" nRecon=\"2\"/></Project1></Project>",
       "Project1 的第 1 个步骤的级别是 2，应为 1。"},
      {"a level after its place",
       "<Project><Project0/><Project2><Item level=\"1\" status=\"0\"/>"
       "<Item level=\"2\" status=\"0\"/><Item level=\"5\" status=\"3\" "
       "output=\"3\"/></Project2></Project>",
       "Project2 的第 3 个步骤的级别是 5，应为 3。"},
      {"a level missing after the first",
       "<Project><Project0/><Project2><Item level=\"1\" status=\"0\"/>"
       "<Item status=\"0\"/></Project2></Project>",
       "Project2 的第 2 个步骤的级别是 1，应为 2。"},
      {"one run number twice",
       "<Project><Project0/><Project3><Item level=\"1\"/></Project3>"
       "<Project3><Item level=\"1\"/></Project3></Project>",
       "重建编号 3 出现了不止一次。"},
      {"a name that keeps the number before",
       "<Project><Project0/><Project7/><Other/></Project>",
       "重建编号 7 出现了不止一次。"},
      {"a negative run number",
       "<Project><Project0/><Project-3><Item level=\"1\"/></Project-3>"
       "</Project>",
       "重建编号 -3 无效。"},
      {"a run number with no next one",
       "<Project><Project0/><Project2147483647/></Project>",
       "重建编号 2147483647 无效。"},
      {"steps under the photo root",
       "<Project><Project0><Item level=\"1\" status=\"0\"/></Project0>"
       "</Project>",
       "照片集（第一个元素）不能含有步骤。"},
  };
  for (const Case& c : kCases) {
    // The tree starts with two entries so the size check can show that a refused read leaves it
    // unchanged.
    std::vector<ProjectTreeEntry> tree(2);
    QString error;
    EXPECT_FALSE(ReadProjectFile(
        QString::fromStdString(Write("工程.prj", c.contents)), &tree, &error))
        << c.name;
    // The reason is the reader's exact message, naming the element and the item's position and
    // level.
    EXPECT_EQ(error.toStdString(), c.reason) << c.name;
    EXPECT_EQ(tree.size(), 2u) << c.name;
  }
}

TEST_F(ProjectFileTest, MissingValuesCarryOverFromTheItemBefore) {
  const std::vector<ProjectTreeEntry> tree = Read(
      "<Project><Project0/><Project1>"
      "<Item level=\"1\" status=\"1\" mode=\"1\" pairnumber=\"3\"/>"
      "<Item level=\"2\" model=\"2\" nAdjust1=\"1\"/>"
      "<Item level=\"3\"/>"
      "</Project1></Project>");
  // Attributes absent from an item take the value of the item before.
  ASSERT_EQ(tree[1].steps.size(), 3u);
  // Status, and fast in the place of mode, from the item before.
  EXPECT_EQ(tree[1].steps[1].values, (StepValues{1, 1, 2, 0, 0, 1, 0}));
  EXPECT_EQ(tree[1].steps[1].text,
            QString::fromUtf8("2光束平差 失败 模型数:0"));
  // The level-3 item has no status of its own, so it shows the status text carried over from the
  // level-2 item.
  EXPECT_EQ(tree[1].steps[2].text, QString::fromUtf8("3密集点云 失败"));
}

TEST_F(ProjectFileTest, NamesThatDoNotReadKeepTheNumberBefore) {
  // Also the photo root's name, which is not its number.
  const std::vector<ProjectTreeEntry> tree =
      Read("<Project><Project5/><Other/><Project12/></Project>");
  // The first element is the root whatever its name, so its number stays 0. Other takes 5 from the
  // root's name, not from the root's number.
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[0].number, 0);
  EXPECT_EQ(tree[1].number, 5);
  EXPECT_EQ(tree[2].number, 12);
}

// Project1 has no steps and writes no element, while the root is written even without steps. The
// one step of Project2 writes as a level-1 item with status 3 and zeros for the rest.
TEST_F(ProjectFileTest, ReconstructionsWithoutStepsAreNotWritten) {
  std::vector<ProjectTreeEntry> tree(3);
  tree[1].number = 1;
  tree[2].number = 2;
  tree[2].steps.push_back(MakeStepItem(3, StepValues{3}));
  EXPECT_EQ(ProjectFileText(tree),
            "<Project Major=\"1\" Minor=\"0\">\r\n"
            "    <Project0/>\r\n"
            "    <Project2>\r\n"
            "        <Item level=\"1\" status=\"3\" mode=\"0\" "
            "pairnumber=\"0\"/>\r\n"
            "    </Project2>\r\n"
            "</Project>\r\n");
}

// Each unreadable file must fail without touching the tree.
TEST_F(ProjectFileTest, UnreadableFilesLeaveTheTreeAlone) {
  std::vector<ProjectTreeEntry> tree(2);
  QString error;
  // Unclosed XML, an empty file, and text that is not XML.
  for (const std::string& contents :
       {std::string("<Project><Project0>"), std::string(""),
        std::string("not xml")}) {
    EXPECT_FALSE(ReadProjectFile(
        QString::fromStdString(Write("bad.prj", contents)), &tree, &error));
    EXPECT_EQ(tree.size(), 2u);
  }
  // What cannot be read is named; a FIFO would keep the read waiting for a
  // writer (the guard ends such a wait).
  PlantedFifo fifo(Path("fifo.prj"));
  // Without the FIFO the second case would test nothing, so the test stops here.
  ASSERT_TRUE(fifo.made());
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case kCases[] = {
      {"missing.prj", "No such file or directory"},
      {"fifo.prj", "it is a FIFO (named pipe), not a file"},
  };
  for (const Case& c : kCases) {
    EXPECT_FALSE(
        ReadProjectFile(QString::fromStdString(Path(c.name)), &tree, &error));
    // The message is a fixed prefix, the path, and the file-opening layer's reason.
    EXPECT_EQ(error.toStdString(),
              "无法读取文件“" + Path(c.name) + "”：" + c.reason);
    EXPECT_EQ(tree.size(), 2u);
  }
  // An open guard means some open waited on the FIFO.
  EXPECT_FALSE(fifo.guard_opened()) << "the read waited for the FIFO";
}

// The folder name holds Chinese characters and a space. ProjectFilePathOfFolder appends the
// project file's name to it. A write into a folder that does not exist fails rather than creating
// the folder.
TEST_F(ProjectFileTest, WritesAChineseFolderAndSkipsAMissingOne) {
  boost::filesystem::create_directories(folder_ / "工程 一");
  const QString path =
      ProjectFilePathOfFolder(QString::fromStdString(Path("工程 一")));
  EXPECT_TRUE(path.endsWith(QString::fromUtf8("/工程 一/工程.prj")));
  EXPECT_TRUE(WriteProjectFile(path, {ProjectTreeEntry()}));
  EXPECT_EQ(Contents(path.toStdString()),
            ProjectFileText({ProjectTreeEntry()}));
  EXPECT_FALSE(WriteProjectFile(QString::fromStdString(Path("gone/工程.prj")),
                                {ProjectTreeEntry()}));
}

}  // namespace
}  // namespace zephal
