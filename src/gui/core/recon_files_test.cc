/*
 * Tests the naming and removal of a reconstruction's output in a project folder. ReconOutputs
 * lists per-model names for models 0 to 3, then the reconstruction's own files, then its two run
 * logs. RemoveReconOutputs deletes those in that order, all but the logs, and reports what stays
 * and why. FreeReconNumber skips any number with an output left. Each test builds files in the
 * fixture's temporary folder and compares a sorted recursive Listing with what must remain. The
 * RemoveFolder tests check that files go, subfolders keep their folder, emptied parents go, and
 * links never take their targets.
 */
#include "gui/core/recon_files.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "util/temp_folder_test_fixture.h"
#include "util/write_failure_test_helpers.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;

class ReconFilesTest : public TempFolderTest {
 protected:
  // Paths relative to the temporary folder, folders and files alike, sorted so the comparison does
  // not depend on directory order.
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(folder_), end; it != end; ++it) {
      names.push_back(fs::relative(it->path(), folder_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(ReconOutputs, NamesEveryFileOfTheReconstructionInOrder) {
  const std::vector<ReconOutput> outputs = ReconOutputs(3);
  // 7 names for each of 4 models, then 8 reconstruction files and 2 logs: 28 + 10 = 38.
  ASSERT_EQ(outputs.size(), 4u * 7u + 10u);
  std::vector<std::string> first_model, tail;
  // Model 0's seven names, with the folder marked by a trailing slash.
  for (size_t i = 0; i < 7; ++i) {
    first_model.push_back(outputs[i].name.toStdString() +
                          (outputs[i].folder ? "/" : ""));
  }
  for (size_t i = 28; i < outputs.size(); ++i) {
    tail.push_back(outputs[i].name.toStdString());
  }
  EXPECT_EQ(first_model,
            (std::vector<std::string>{"Cameras3_0.txt", "Images3_0.txt",
                                      "Points3D3_0.txt", "Undistortion3_0/",
                                      "initmesh3_0.obj", "pairsreal3_0.txt",
                                      "tracks3_0.xyz"}));
  // Index 27 is the last name of model 3: 4 × 7 − 1.
  EXPECT_EQ(outputs[27].name, QString("tracks3_3.xyz"));
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "AABB3.txt", "extractresult3.txt", "工程3.xml",
                      "MatchedResult3.txt", "F3.txt", "kp3.txt", "kpd3.txt",
                      "sfm3.osgb", "AT3.log", "MVS3.log"}));
}

TEST_F(ReconFilesTest, RemovesExactlyTheReconstructionsOutput) {
  // Names close to number 3's outputs but not among them: numbers 13, 31 and 1, model 4, a suffix
  // after a name, and the project's own files.
  const std::vector<std::string> kBystanders = {
      "工程.prj",        "工程.xml",    "工程13.xml", "kp1.txt",
      "Cameras13_0.txt", "AABB31.txt",  "mesh3.obj",  "Images1_0.txt",
      "Cameras3_4.txt",  "kp3.txt.bak", "AT31.log",   "MVS1.log"};
  for (const std::string& name : kBystanders) Write(name, "keep");
  // Every output is made, each folder holding a file, so removal must empty the folders first.
  for (const ReconOutput& output : ReconOutputs(3)) {
    if (output.folder) {
      fs::create_directories(folder_ / output.name.toStdString());
      Write(output.name.toStdString() + "/image.png", "x");
    } else {
      Write(output.name.toStdString(), "x");
    }
  }
  const QString project = QString::fromStdString(folder_.string());
  RemoveReconOutputs(project, 3);
  // The logs of its runs stay, and keep its number from a new
  // reconstruction.
  std::vector<std::string> expected = kBystanders;
  expected.push_back("AT3.log");
  expected.push_back("MVS3.log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(), expected);
  // The logs alone keep 3 taken, so the first free number from 3 is 4.
  EXPECT_EQ(FreeReconNumber(project, 3), 4);
}

// Only two outputs exist; the missing ones are skipped without error.
TEST_F(ReconFilesTest, AnEarlyStoppedRunLosesItsFeatureFilesQuietly) {
  Write("工程.prj", "p");
  Write("kp2.txt", "x");
  Write("kpd2.txt", "x");
  RemoveReconOutputs(QString::fromStdString(folder_.string()), 2);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"工程.prj"}));
}

TEST_F(ReconFilesTest, WhatStaysIsNamedWithItsReason) {
  ZEPHAL_CONTINUE_IN_OWN_MOUNT_NAMESPACE("no way to make a file stay for root");
  const QString project = QString::fromStdString(folder_.string());
  Write("工程.prj", "p");
  // Not the run's: a folder where a file belongs and a file where an
  // undistortion folder belongs stay, named, or the next run of this number
  // would meet them. A subfolder of an undistortion folder keeps that
  // folder without a word.
  fs::create_directories(folder_ / "F3.txt");
  // A file sits where Undistortion3_1, a folder name, belongs.
  Write("Undistortion3_1", "u");
  fs::create_directories(folder_ / "Undistortion3_0" / "sub");
  Write("Undistortion3_0/sub/b.png", "b");
  const auto write_run_files = [this] {
    for (const char* name :
         {"kp3.txt", "kpd3.txt", "AT3.log", "Undistortion3_0/a.png"}) {
      Write(name, "x");
    }
  };
  write_run_files();
  std::string reason;
  // A file that is a mount point stays, as a file in use elsewhere does;
  // the others go.
  ASSERT_TRUE(MountReadOnly(Path("kp3.txt"), &reason)) << reason;
  // The mount is undone right after the removal, before any check can end the test.
  ReconRemoval removal = RemoveReconOutputs(project, 3);
  UnmountReadOnly(Path("kp3.txt"));
  std::vector<std::string> named;
  for (const FileLeft& file : removal.left) {
    named.push_back(file.path.toStdString() + ": " + file.reason.toStdString());
  }
  // Named in ReconOutputs order. Model 1's undistortion name comes before the reconstruction's
  // files. Undistortion3_0 is not named, because its subfolder keeps it.
  EXPECT_EQ(named, (std::vector<std::string>{
                       Path("Undistortion3_1") + ": Not a directory",
                       Path("F3.txt") + ": Is a directory",
                       Path("kp3.txt") + ": Device or resource busy"}));
  // Removed: kpd3.txt and Undistortion3_0/a.png, 2 in all. The logs are skipped and count for
  // nothing.
  EXPECT_EQ(removal.removed, 2);
  const std::vector<std::string> kNotTheRuns = {
      "F3.txt",          "Undistortion3_0",           "Undistortion3_0/sub",
      "Undistortion3_1", "Undistortion3_0/sub/b.png", "工程.prj"};
  std::vector<std::string> expected = kNotTheRuns;
  expected.push_back("kp3.txt");
  expected.push_back("AT3.log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(), expected);

  // In a read-only folder everything stays, named in the order of removal;
  // the undistortion folder through its file.
  write_run_files();
  ASSERT_TRUE(MountReadOnly(folder_.string(), &reason)) << reason;
  removal = RemoveReconOutputs(project, 3);
  UnmountReadOnly(folder_.string());
  std::vector<std::string> left;
  for (const FileLeft& file : removal.left) {
    left.push_back(file.path.toStdString() + ": " + file.reason.toStdString());
  }
  const std::string kReadOnly = ": Read-only file system";
  // Undistortion3_0/a.png comes first because model 0's folder comes first; the folder, not empty,
  // is not named itself.
  EXPECT_EQ(left,
            (std::vector<std::string>{
                Path("Undistortion3_0/a.png") + kReadOnly,
                Path("Undistortion3_1") + ": Not a directory",
                Path("F3.txt") + ": Is a directory",
                Path("kp3.txt") + kReadOnly, Path("kpd3.txt") + kReadOnly}));
  EXPECT_EQ(removal.removed, 0);
  // The ones not the run's, plus kp3.txt, kpd3.txt, Undistortion3_0/a.png and AT3.log: 4 more.
  EXPECT_EQ(Listing().size(), kNotTheRuns.size() + 4);
}

TEST_F(ReconFilesTest, ANumberWithFilesLeftIsNotGivenOut) {
  const QString project = QString::fromStdString(folder_.string());
  Write("工程.prj", "p");
  Write("工程.xml", "p");
  Write("kp31.txt", "another number's");
  // kp31.txt is number 31's, and 工程.xml holds no number, so 3 is free.
  EXPECT_EQ(FreeReconNumber(project, 3), 3);
  // Any one of its outputs, of any kind, takes a number.
  fs::create_directories(folder_ / "kpd3.txt");
  Write("AT4.log", "x");
  fs::create_directories(folder_ / "Undistortion5_3");
  fs::create_symlink(folder_ / "gone", folder_ / "MVS6.log");
  EXPECT_TRUE(ReconOutputsPresent(project, 3));
  EXPECT_FALSE(ReconOutputsPresent(project, 7));
  // The first free number from 3 is 7; starting at 8, past all of them, gives 8.
  EXPECT_EQ(FreeReconNumber(project, 3), 7);
  EXPECT_EQ(FreeReconNumber(project, 8), 8);
}

TEST_F(ReconFilesTest, RemoveFolderKeepsSubfoldersAndStopsAtTheProject) {
  fs::create_directories(folder_ / "p" / "U" / "sub");
  Write("p/工程.prj", "p");
  Write("p/U/a.txt", "a");
  Write("p/U/.hidden", "h");
  Write("p/U/sub/b.txt", "b");
  // U has a subfolder, so only a.txt and the hidden file go, and U stays: false.
  EXPECT_FALSE(RemoveFolder(QString::fromStdString(Path("p/U"))));
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"p", "p/U", "p/U/sub", "p/U/sub/b.txt",
                                      "p/工程.prj"}));

  fs::remove_all(folder_ / "p" / "U" / "sub");
  // U now empties and goes; p stays because it holds the project file.
  EXPECT_TRUE(RemoveFolder(QString::fromStdString(Path("p/U"))));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"p", "p/工程.prj"}));

  // A folder that never existed counts as gone, while an empty path is refused.
  EXPECT_TRUE(RemoveFolder(QString::fromStdString(Path("p/none"))));
  EXPECT_FALSE(RemoveFolder(QString()));
}

TEST_F(ReconFilesTest, LinksGoButNeverWhatTheyPointTo) {
  // An undistortion folder that is a link to a folder outside the project,
  // one whose link dangles, and a real one holding a link to an outside
  // file: the links go, the outside files stay.
  fs::create_directories(folder_ / "outside" / "sub");
  Write("outside/a.png", "a");
  Write("outside/sub/b.png", "b");
  fs::create_directories(folder_ / "p" / "Undistortion3_2");
  Write("p/工程.prj", "p");
  fs::create_directory_symlink(folder_ / "outside",
                               folder_ / "p/Undistortion3_0");
  fs::create_directory_symlink(folder_ / "gone", folder_ / "p/Undistortion3_1");
  fs::create_symlink(folder_ / "outside/a.png",
                     folder_ / "p/Undistortion3_2/a.png");
  fs::create_symlink(folder_ / "outside/a.png", folder_ / "p/kp3.txt");
  // The two link folders are removed as links. Inside the real Undistortion3_2 the link goes, then
  // the emptied folder. kp3.txt is unlinked.
  RemoveReconOutputs(QString::fromStdString(Path("p")), 3);
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"outside", "outside/a.png", "outside/sub",
                                      "outside/sub/b.png", "p", "p/工程.prj"}));
  // The target's content is unchanged.
  EXPECT_EQ(Contents(Path("outside/a.png")), "a");
}

TEST_F(ReconFilesTest, RemoveFolderTakesParentsItLeavesEmpty) {
  fs::create_directories(folder_ / "p" / "a" / "b");
  Write("p/工程.prj", "p");
  // b goes, then a, which b left empty; p stays because it holds the project file.
  EXPECT_TRUE(RemoveFolder(QString::fromStdString(Path("p/a/b"))));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"p", "p/工程.prj"}));
}

}  // namespace
}  // namespace zephal
