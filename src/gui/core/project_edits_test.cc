/*
 * Exercises the reconstruction edits on in-memory trees and a temporary project folder. A change
 * or removal touches only the numbered reconstruction, and one that is missing is refused with the
 * gone text. AddNewRecon numbers a new reconstruction from both the tree and the files left in the
 * folder.
 */
#include "gui/core/project_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

class ProjectEditsTest : public TempFolderTest {};

// Builds one level-1 step carrying `status`; two reconstructions built here differ under SameSteps
// only through that status.
ProjectTreeEntry Recon(int number, int status = kStepDone) {
  ProjectTreeEntry entry;
  entry.number = number;
  StepValues values{};
  values[kStatusValue] = status;
  entry.steps.push_back(MakeStepItem(1, values));
  return entry;
}

// Starts at index 1 to skip the photo root, so only reconstruction numbers are compared.
std::vector<int> Numbers(const std::vector<ProjectTreeEntry>& tree) {
  std::vector<int> numbers;
  for (size_t k = 1; k < tree.size(); ++k) numbers.push_back(tree[k].number);
  return numbers;
}

const QString kFile = "/p/工程.prj";

TEST_F(ProjectEditsTest, AChangeOfOneReconstructionKeepsTheOthers) {
  // The file holds 重建7, made by another program since the window read it.
  std::vector<ProjectTreeEntry> tree = {ProjectTreeEntry(), Recon(1), Recon(7)};
  QString why;
  const std::vector<StepItem> running = Recon(1, kStepRunning).steps;
  EXPECT_TRUE(SetReconSteps(1, running, kFile, &tree, &why));
  EXPECT_TRUE(SameSteps(FindRecon(tree, 1)->steps, running));
  EXPECT_FALSE(SameSteps(FindRecon(tree, 7)->steps, running));
  EXPECT_TRUE(RemoveRecon(1, kFile, &tree, &why));
  EXPECT_EQ(Numbers(tree), std::vector<int>{7});

  // Gone from the file: nothing to change.
  EXPECT_FALSE(SetReconSteps(1, running, kFile, &tree, &why));
  EXPECT_EQ(why.toStdString(),
            "重建1已不在工程文件“/p/工程.prj”中：它已被其他窗口或程序删除");
  EXPECT_FALSE(RemoveRecon(1, kFile, &tree, &why));
  EXPECT_EQ(Numbers(tree), std::vector<int>{7});
  // The photo root is no reconstruction.
  EXPECT_FALSE(RemoveRecon(0, kFile, &tree, &why));
  // FindRecon searches from index 1, so number 0 never matches the root, and the tree keeps the
  // root and reconstruction 7.
  EXPECT_EQ(tree.size(), 2u);
}

TEST_F(ProjectEditsTest, ANewReconstructionIsNumberedFromTheFileAndTheFolder) {
  struct Case {
    const char* what;
    std::vector<int> numbers;
    const char* left_file;  // in the folder; null: none
    int number;
  };
  const Case kCases[] = {
      {"after the last", {1, 2}, nullptr, 3},
      {"past another's files", {1, 2}, "AT3.log", 4},
      {"never one the file holds", {1, 3, 2}, nullptr, 4},
      {"the first", {}, nullptr, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The folder is emptied for each case so a file left by one case cannot push the number of the
    // next.
    boost::filesystem::remove_all(Path("p"));
    boost::filesystem::create_directories(Path("p"));
    if (c.left_file != nullptr) Write(std::string("p/") + c.left_file, "x");
    std::vector<ProjectTreeEntry> tree = {ProjectTreeEntry()};
    for (const int number : c.numbers) tree.push_back(Recon(number));
    // For {1, 3, 2} the number after the last, 2, is 3, which the tree already holds, so
    // AddNewRecon's loop moves on to 4; with AT3.log, 3 is taken by the folder instead.
    const int number = AddNewRecon(QString::fromStdString(Path("p")),
                                   Recon(0, kStepRunning).steps, &tree);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(tree.back().number, c.number);
    // Two more than the case's numbers: the photo root plus the new reconstruction.
    EXPECT_EQ(tree.size(), c.numbers.size() + 2);
  }
}

}  // namespace
}  // namespace zephal
