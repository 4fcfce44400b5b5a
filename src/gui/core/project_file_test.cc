#include "gui/core/project_file.h"

#include <gtest/gtest.h>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class ProjectFileTest : public TempFolderTest {
 protected:
  std::vector<ProjectTreeEntry> Read(const std::string& contents) {
    std::vector<ProjectTreeEntry> tree;
    EXPECT_TRUE(ReadProjectFile(
        QString::fromStdString(Write("工程.prj", contents)), &tree));
    return tree;
  }
};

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
  const std::vector<ProjectTreeEntry> tree = Read(kFile);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_TRUE(tree[0].steps.empty());
  EXPECT_EQ(tree[1].number, 4);
  ASSERT_EQ(tree[1].steps.size(), 2u);
  EXPECT_EQ(tree[1].steps[0].text, QString::fromUtf8("1特征点 成功"));
  EXPECT_EQ(tree[1].steps[0].tooltip,
            QString::fromUtf8("配对模式：穷举 序列模式图片数:5"));
  EXPECT_EQ(tree[1].steps[1].text,
            QString::fromUtf8("2光束平差 失败 模型数:0"));
  EXPECT_EQ(tree[1].steps[1].tooltip,
            QString::fromUtf8("快速模式:否 相机模型:fxfy 调整焦距:是 "
                              "调整主点:是 调整畸变:是"));
  EXPECT_EQ(ProjectFileText(tree), kFile);
}

TEST_F(ProjectFileTest, LevelComesFromThePositionWhenWritten) {
  // Three items whose levels say 1, 2, 5: the third is shown as a mesh step
  // with its own number, and written back at its position's level.
  const std::vector<ProjectTreeEntry> tree = Read(
      "<Project><Project0/><Project2>"
      "<Item level=\"1\" status=\"0\"/><Item level=\"2\" status=\"0\"/>"
      "<Item level=\"5\" status=\"3\" output=\"3\"/></Project2></Project>");
  ASSERT_EQ(tree[1].steps.size(), 3u);
  EXPECT_EQ(tree[1].steps[2].text, QString::fromUtf8("5网格和纹理 生成中"));
  EXPECT_EQ(tree[1].steps[2].tooltip, QString::fromUtf8("输出格式:osgb"));
  EXPECT_NE(ProjectFileText(tree).find("<Item level=\"3\" status=\"3\"/>"),
            std::string::npos);
}

TEST_F(ProjectFileTest, MissingValuesCarryOverFromTheItemBefore) {
  const std::vector<ProjectTreeEntry> tree = Read(
      "<Project><Project0/><Project1>"
      "<Item level=\"2\" status=\"1\" fast=\"1\" model=\"1\" nRecon=\"3\" "
      "nAdjust0=\"1\" nAdjust1=\"0\" nAdjust2=\"1\"/>"
      "<Item model=\"2\"/>"
      "</Project1></Project>");
  ASSERT_EQ(tree[1].steps.size(), 2u);
  const StepValues& second = tree[1].steps[1].values;
  EXPECT_EQ(second, (StepValues{1, 1, 2, 3, 1, 0, 1}));
  EXPECT_EQ(tree[1].steps[1].text,
            QString::fromUtf8("2光束平差 失败 模型数:3"));
}

TEST_F(ProjectFileTest, NamesThatDoNotReadKeepTheNumberBefore) {
  const std::vector<ProjectTreeEntry> tree =
      Read("<Project><Project0/><Project7/><Other/><Project12/></Project>");
  ASSERT_EQ(tree.size(), 4u);
  EXPECT_EQ(tree[1].number, 7);
  EXPECT_EQ(tree[2].number, 7);
  EXPECT_EQ(tree[3].number, 12);
}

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

TEST_F(ProjectFileTest, UnreadableFilesLeaveTheTreeAlone) {
  std::vector<ProjectTreeEntry> tree(2);
  for (const std::string& contents :
       {std::string("<Project><Project0>"), std::string(""),
        std::string("not xml")}) {
    EXPECT_FALSE(ReadProjectFile(
        QString::fromStdString(Write("bad.prj", contents)), &tree));
    EXPECT_EQ(tree.size(), 2u);
  }
  EXPECT_FALSE(
      ReadProjectFile(QString::fromStdString(Path("missing.prj")), &tree));
}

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
