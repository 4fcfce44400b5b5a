/*
 * Checks that the run's result names cover the fixed stage files and only the well-formed model
 * files of the run's own number. Also checks that the write check refuses each kind of path that
 * cannot take a file and reports the first such path with its reason.
 */
#include "engine/result_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "util/fifo_test_helpers.h"
#include "util/other_user_test_helpers.h"
#include "util/other_users_file_test_cases.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

namespace fs = boost::filesystem;

class ResultNamesTest : public TempFolderTest {
 protected:
  // Ends with the separator because ResultFilesOfRun joins names to the folder without adding one.
  std::string Dir() const { return folder_.string() + "/"; }

  // The names of the paths, sorted.
  std::vector<std::string> Names(std::vector<std::string> paths) const {
    for (std::string& path : paths) {
      // rfind from position 0 tests that the path starts with the folder.
      EXPECT_EQ(path.rfind(Dir(), 0), 0u) << path;
      path = path.substr(Dir().size());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

TEST_F(ResultNamesTest, ARunWritesItsStagesFilesAndEveryModelItFinds) {
  // The last five are decoys: another project's number, a non-digit model number, an empty model
  // number, a wrong ending, and kp3.txt, which is listed only for an extracting run.
  for (const char* name :
       {"Cameras3_0.txt", "Images3_12.txt", "Points3D3_1.txt", "Cameras4_0.txt",
        "Cameras3_x.txt", "Cameras3_.txt", "Cameras3_0.txt.bak", "kp3.txt"}) {
    Write(name, "");
  }
  const std::vector<std::string> kModels = {"Cameras3_0.txt", "Images3_12.txt",
                                            "Points3D3_1.txt"};
  // AABB3.txt and sfm3.osgb were never written: fixed names are listed whether or not a file
  // exists.
  std::vector<std::string> reusing = {"AABB3.txt", "sfm3.osgb"};
  reusing.insert(reusing.end(), kModels.begin(), kModels.end());
  std::sort(reusing.begin(), reusing.end());
  EXPECT_EQ(Names(ResultFilesOfRun(Dir(), 3, false)), reusing);
  std::vector<std::string> extracting = reusing;
  for (const char* name : {"kp3.txt", "kpd3.txt", "extractresult3.txt",
                           "MatchedResult3.txt", "F3.txt"}) {
    extracting.push_back(name);
  }
  std::sort(extracting.begin(), extracting.end());
  EXPECT_EQ(Names(ResultFilesOfRun(Dir(), 3, true)), extracting);
}

TEST_F(ResultNamesTest, OnlyANameThatCanTakeAFilePasses) {
  PlantedFifo fifo(Path("fifo"));
  ASSERT_TRUE(fifo.made());
  fs::create_directories(folder_ / "folder");
  Write("file", "old");
  fs::create_symlink("file", Path("link"));
  fs::create_symlink("missing", Path("dangling"));
  fs::create_symlink("loop", Path("loop"));
  fs::create_symlink("/dev/null", Path("device"));
  struct Case {
    const char* name;
    const char* reason;  // Empty: passes.
  };
  const Case kCases[] = {
      {"missing", ""},
      {"file", ""},
      {"link", ""},
      {"dangling", ""},
      {"fifo", "it is a FIFO (named pipe), not a file"},
      {"folder", "it is a folder, not a file"},
      {"device", "it is a character device, not a file"},
      {"loop", "Too many levels of symbolic links"},
  };
  for (const Case& c : kCases) {
    std::string path;
    std::string reason;
    // Path("file") passes and comes first, so a failure must name the second path. This shows that
    // the check goes past good paths and reports the one that fails.
    const bool passed =
        ResultFilesCanBeWritten({Path("file"), Path(c.name)}, &path, &reason);
    EXPECT_EQ(passed, *c.reason == '\0') << c.name;
    if (!passed) {
      EXPECT_EQ(path, Path(c.name));
      EXPECT_EQ(reason, c.reason);
    }
  }
}

TEST_F(ResultNamesTest, AFileTheRunCouldNotWritePassesNot) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may make a file of another user";
  }
  int index = 0;
  for (const OtherUsersFileCase& c : kOtherUsersFileCases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder so that the cases' files cannot meet.
    const std::string folder = Path("case" + std::to_string(index++));
    std::string reason;
    ASSERT_TRUE(MakeOtherUsersFileCase(c, folder, "AABB1.txt", &reason))
        << reason;
    const std::string refusal = OtherUsersFileRefusal(c, "AABB1.txt");
    const OtherUserRun run = RunAsOrdinaryUserIn(folder, [&] {
      std::string path;
      std::string why;
      // A pass counts as an empty reason. A case whose expected refusal is empty must therefore
      // pass, and any other case must fail with exactly that text.
      if (ResultFilesCanBeWritten({"AABB1.txt"}, &path, &why)) why.clear();
      return why == refusal ? std::string() : "\"" + why + "\"";
    });
    if (!run.ran) GTEST_SKIP() << run.output;
    EXPECT_TRUE(run.passed) << run.output;
  }
}

}  // namespace
}  // namespace zephal
