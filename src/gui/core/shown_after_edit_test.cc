#include "gui/core/shown_after_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace zephal {
namespace {

// A report as EditFile gives it: its result, whether the failed save
// changed the file, and what the edit knows the file holds now.
FileEditReport Report(FileEditResult result, SeenFile now,
                      bool file_changed = false) {
  FileEditReport report;
  report.result = result;
  report.save.file_changed = file_changed;
  report.now = now;
  return report;
}

TEST(ShownAfterEdit, AViewShowsOnlyAStateTheEditFilled) {
  const SeenFile read = SeenFile::Read("x");
  const SeenFile unknown;
  struct Case {
    const char* what;
    FileEditReport report;
    AfterFailedSave after_failed_save;
    // What the view was told: "changed", "read", "file now", "as before"
    // or "" for nothing.
    std::string shown;
  };
  const Case kCases[] = {
      {"saved", Report(FileEditResult::kSaved, read),
       AfterFailedSave::kShowFile, "changed"},
      {"no longer applies", Report(FileEditResult::kNotApplicable, read),
       AfterFailedSave::kKeepShown, "read"},
      {"a missing file's change no longer applies",
       Report(FileEditResult::kNotApplicable, SeenFile::Missing()),
       AfterFailedSave::kShowFile, "read"},
      {"unreadable", Report(FileEditResult::kNotRead, SeenFile::Unreadable()),
       AfterFailedSave::kShowFile, "as before"},
      {"a failed save kept the file", Report(FileEditResult::kNotSaved, read),
       AfterFailedSave::kShowFile, "read"},
      {"a failed save changed the file",
       Report(FileEditResult::kNotSaved, unknown, /*file_changed=*/true),
       AfterFailedSave::kShowFile, "file now"},
      // The file kept changing under its reads: its states are empty or
      // out of date.
      {"nothing read", Report(FileEditResult::kNotSaved, unknown),
       AfterFailedSave::kShowFile, "file now"},
      {"nothing read, a view of its own picture",
       Report(FileEditResult::kNotSaved, unknown), AfterFailedSave::kKeepShown,
       "as before"},
      {"a failed save, a view of its own picture",
       Report(FileEditResult::kNotSaved, read), AfterFailedSave::kKeepShown,
       "as before"},
  };
  for (const Case& c : kCases) {
    ChangedStates<std::string> states;
    states.read = "read";
    states.changed = "changed";
    std::string shown;
    FileView<std::string> view;
    view.show = [&shown](const std::string& state) { shown = state; };
    view.show_file_now = [&shown] { shown = "file now"; };
    view.show_as_before = [&shown] { shown = "as before"; };
    view.after_failed_save = c.after_failed_save;
    ShowAfterEdit(c.report, states, view);
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

TEST(ShownAfterEdit, AViewWithoutAFreshReadKeepsWhatItShowed) {
  ChangedStates<std::string> states;
  int shown = 0;
  int as_before = 0;
  FileView<std::string> view;
  view.show = [&shown](const std::string&) { ++shown; };
  view.show_as_before = [&as_before] { ++as_before; };
  ShowAfterEdit(Report(FileEditResult::kNotSaved, SeenFile()), states, view);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(as_before, 1);
}

}  // namespace
}  // namespace zephal
