/*
 * Checks the exact UTF-8 text of the messages in file_problems.cc. The cases cover each old-file
 * state with and without a consequence in SaveFailedText, and the full stop ReadFailedText adds
 * only before a consequence. They also cover the advice for each errno group, both run-log
 * templates, and the cut at ten named files in ReconFilesLeftText. The paths use '/', which
 * toNativeSeparators leaves unchanged on a POSIX system, so the expected strings hold them as
 * written.
 */
#include "gui/core/file_problems.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace zephal {
namespace {

TEST(SaveFailedText, SaysTheOldFileStaysOnlyWhenThereWasOne) {
  struct Case {
    OldFileAfterSave old_file;
    const char* consequence;
    std::string text;
  };
  // The kNone rows expect no old-file sentence at all. The last row fixes the order: reason, then
  // old file, then consequence.
  const Case kCases[] = {
      {OldFileAfterSave::kKept, "",
       "无法保存文件“/p/工程.prj”：No space left on device。"
       "已有的文件保持不变。"},
      {OldFileAfterSave::kNone, "",
       "无法保存文件“/p/工程.prj”：No space left on device。"},
      {OldFileAfterSave::kChanged, "",
       "无法保存文件“/p/工程.prj”：No space left on device。"
       "已有的文件已被改动，可能已经损坏。"},
      {OldFileAfterSave::kNone, kProjectNotCreatedSentence,
       "无法保存文件“/p/工程.prj”：No space left on device。工程没有创建。"},
      {OldFileAfterSave::kKept, kRunNotStartedSentence,
       "无法保存文件“/p/工程.prj”：No space left on device。"
       "已有的文件保持不变。计算没有开始。"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SaveFailedText("/p/工程.prj", "No space left on device",
                             c.old_file, QString::fromUtf8(c.consequence))
                  .toStdString(),
              c.text);
  }
  EXPECT_EQ(ReadFailedText("/p/工程.xml", "Permission denied",
                           QString::fromUtf8(kRunNotStartedSentence))
                .toStdString(),
            "无法读取文件“/p/工程.xml”：Permission denied。计算没有开始。");
  // With the default empty consequence, the text must end on the reason, with no full stop.
  EXPECT_EQ(ReadFailedText("/p/工程.xml", "Permission denied").toStdString(),
            "无法读取文件“/p/工程.xml”：Permission denied");
}

TEST(ProjectFolderNotWritableText, AdvisesByTheKindOfFailure) {
  const std::string kFreeSpace = "请在该文件夹所在的磁盘上腾出空间。";
  const std::string kSizeLimit =
      "Lumeth运行时的文件大小限制（ulimit -f）太小，"
      "请放宽该限制后重新启动Lumeth。";
  const std::string kWritable =
      "请让该文件夹可写，或把工程移到可写的文件夹中。";
  // EIO belongs to none of the three groups, so its expected advice is empty.
  const struct {
    int error;
    std::string advice;
  } kCases[] = {
      {ENOSPC, kFreeSpace},
      {EDQUOT, kFreeSpace},
      {EFBIG, kSizeLimit},
      {EACCES, kWritable},
      {EPERM, kWritable},
      {EROFS, kWritable},
      {EIO, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(
        ProjectFolderNotWritableText("/p", "reason", c.error).toStdString(),
        "工程文件夹“/p”无法写入文件（reason），计算没有开始。" + c.advice)
        << std::strerror(c.error);
  }
}

TEST(RunLogNotWritableText, AppendsToALogThereAndMakesAMissingOne) {
  EXPECT_EQ(RunLogNotWritableText("/p/AT1.log", "Operation not permitted", true)
                .toStdString(),
            "无法向运行记录文件“/p/AT1.log”追加这次运行的记录（Operation not "
            "permitted），计算没有开始。");
  EXPECT_EQ(
      RunLogNotWritableText("/p/AT1.log", "Is a directory", false)
          .toStdString(),
      "无法创建运行记录文件“/p/AT1.log”（Is a directory），计算没有开始。");
}

TEST(ReconFilesLeftText, NamesTenFilesThenCountsTheRest) {
  std::vector<FileLeft> left;
  // Twelve files is two past the limit of ten: f0 to f9 are named and two are counted.
  for (int k = 0; k < 12; ++k) {
    left.push_back({QString("/p/f%1.txt").arg(k), "Read-only file system"});
  }
  const std::string text = ReconFilesLeftText(6, left, false).toStdString();
  // rfind from position 0 can only match at 0, so this checks that the text begins with the
  // heading and the first file.
  EXPECT_EQ(text.rfind("重建6已从工程中删除，但以下文件无法删除。它们留在工程"
                       "文件夹中，新的重建不会使用这个编号。\n"
                       "“/p/f0.txt”：Read-only file system\n",
                       0),
            0u)
      << text;
  EXPECT_NE(
      text.find("“/p/f9.txt”：Read-only file system\n另有2个文件无法删除。"),
      std::string::npos)
      << text;
  // Neither f10 nor f11 may be named, and with others_removed false no closing sentence may
  // appear.
  EXPECT_EQ(text.find("f10"), std::string::npos);
  EXPECT_EQ(text.find("其他文件"), std::string::npos);

  // A single file with others_removed true gets no count line; the closing sentence follows its
  // line directly.
  left.resize(1);
  EXPECT_EQ(ReconFilesLeftText(6, left, true).toStdString(),
            "重建6已从工程中删除，但以下文件无法删除。它们留在工程文件夹中，"
            "新的重建不会使用这个编号。\n"
            "“/p/f0.txt”：Read-only file system\n它的其他文件已经删除。");
  EXPECT_EQ(ReconNotDeletedSentence(6).toStdString(), "重建6没有删除。");
}

}  // namespace
}  // namespace zephal
