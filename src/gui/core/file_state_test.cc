#include "gui/core/file_state.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using FileStateTest = TempFolderTest;

TEST_F(FileStateTest, AFileIsKeptOnlyWhileNothingChangedIt) {
  const QString path = QString::fromStdString(Write("a.txt", "old bytes"));
  const FileState before = FileStateAt(path);
  ASSERT_TRUE(before.is_file);
  EXPECT_EQ(OldFileAfterFailedSave(before, FileStateAt(path)),
            OldFileAfterSave::kKept);
  EXPECT_EQ(OldFileAfterFailedSave(
                FileStateAt(QString::fromStdString(Path("missing.txt"))),
                FileStateAt(path)),
            OldFileAfterSave::kNone);

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case kCases[] = {
      // Overwritten in place with as many bytes: only its change time says.
      {"overwritten in place",
       [this] {
         std::fstream file(Path("a.txt"),
                           std::ios::in | std::ios::out | std::ios::binary);
         file << "new bytes";
       }},
      {"replaced by a rename",
       [this] {
         Write("b.txt", "old bytes");
         boost::filesystem::rename(Path("b.txt"), Path("a.txt"));
       }},
      {"removed", [this] { boost::filesystem::remove(Path("a.txt")); }},
  };
  for (const Case& c : kCases) {
    Write("a.txt", "old bytes");
    const FileState state = FileStateAt(path);
    // File times advance with the kernel's coarse clock, a few
    // milliseconds a tick; a real save meets a file changed long before.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.change();
    EXPECT_EQ(OldFileAfterFailedSave(state, FileStateAt(path)),
              OldFileAfterSave::kChanged)
        << c.what;
  }
}

}  // namespace
}  // namespace zephal
