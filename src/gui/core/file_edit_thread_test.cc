#include "gui/core/file_edit_thread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/file_replace_lock.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The window's thread as the tests play it: the calls handed to it wait in
// a queue until it makes them.
class HandedCalls {
 public:
  FileEditThread::Post Post() {
    return [this](std::function<void()> call) {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(std::move(call));
    };
  }

  // Makes the calls handed so far; how many.
  int Make() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls.swap(calls_);
    }
    for (const auto& call : calls) call();
    return static_cast<int>(calls.size());
  }

  // Makes the calls handed until `done`, a minute at most (a bound against
  // a hang): whether it came.
  bool MakeUntil(const std::function<bool()>& done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (Make() == 0) usleep(1000);
    }
    Make();
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

class FileEditThreadTest : public TempFolderTest {
 protected:
  FileEditThread::Edit EditOf(const std::string& name) {
    const QString path = QString::fromStdString(Path(name));
    return [path](const EditStepOf& step, const FileEditOptions& options) {
      return EditFile(path, step, nullptr, options);
    };
  }
};

// An edit that appends "+", noting the thread it is made on.
EditStepOf AppendOn(std::thread::id* made_on) {
  return [made_on](const QByteArray* bytes) {
    *made_on = std::this_thread::get_id();
    EditStep step;
    step.bytes = bytes->toStdString() + "+";
    return step;
  };
}

TEST_F(FileEditThreadTest, TheStepIsMadeOnTheThreadThatWaits) {
  Write("f.xml", "ab");
  HandedCalls window;
  std::thread::id made_on;
  int ends = 0;
  FileEditThread edit(EditOf("f.xml"), AppendOn(&made_on), FileEditOptions(),
                      window.Post(), [&ends] { ++ends; });
  ASSERT_TRUE(window.MakeUntil([&edit] { return edit.ended(); }));
  EXPECT_EQ(made_on, std::this_thread::get_id());
  EXPECT_EQ(edit.report().result, FileEditResult::kSaved);
  EXPECT_EQ(Contents(Path("f.xml")), "ab+");
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(edit.cancel_asked());
}

TEST_F(FileEditThreadTest, ACancelEndsTheWaitOfAnEditOffTheThread) {
  // Another editor holds the file for good, and the edit's clock stands
  // still: only the cancel of the thread that waits ends the edit.
  const std::string path = Write("f.xml", "ab");
  const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock byte = EditorsByte(F_WRLCK);
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &byte), 0);
  std::atomic<int> looks{0};
  FileEditOptions options;
  options.now = [&looks] {
    ++looks;
    return std::chrono::steady_clock::time_point();
  };
  HandedCalls window;
  std::thread::id made_on;
  FileEditThread edit(EditOf("f.xml"), AppendOn(&made_on), options,
                      window.Post());
  // Waiting: the wait has looked at its clock more than its start does.
  ASSERT_TRUE(window.MakeUntil([&looks] { return looks > 10; }));
  EXPECT_FALSE(edit.ended());
  edit.Cancel();
  const bool ended = window.MakeUntil([&edit] { return edit.ended(); });
  // Against a hang: the other editor lets go, and the edit ends.
  close(other);
  ASSERT_TRUE(ended);
  const FileEditReport report = edit.report();
  EXPECT_EQ(report.result, FileEditResult::kNotSaved);
  EXPECT_TRUE(report.cancelled);
  EXPECT_TRUE(edit.cancel_asked());
  EXPECT_EQ(made_on, std::thread::id());
  EXPECT_EQ(Contents(path), "ab");
}

TEST_F(FileEditThreadTest, ItsEndMakesTheStepThatNoLoopWillMake) {
  // The window's thread goes without making the calls handed to it (its
  // loop ended): the edit, which waits for its step, gets it made there
  // as the FileEditThread goes, is cancelled, and writes nothing. The
  // window's thread is played by a thread of the test's, waited for a
  // minute at most (a bound against a hang).
  Write("f.xml", "ab");
  struct Seen {
    std::thread::id window;
    std::thread::id made_on;
    std::atomic<bool> asked{false};
    std::atomic<bool> gone{false};
  };
  const auto seen = std::make_shared<Seen>();
  const FileEditThread::Edit edit = EditOf("f.xml");
  std::thread window([seen, edit] {
    seen->window = std::this_thread::get_id();
    {
      FileEditThread going(
          edit, AppendOn(&seen->made_on), FileEditOptions(),
          [seen](std::function<void()>) { seen->asked = true; });
      while (!seen->asked) usleep(1000);
    }
    seen->gone = true;
  });
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!seen->gone && std::chrono::steady_clock::now() < deadline) {
    usleep(1000);
  }
  if (!seen->gone) {
    window.detach();
    FAIL() << "the edit waits for its step for good";
  }
  window.join();
  EXPECT_EQ(seen->made_on, seen->window);
  EXPECT_EQ(Contents(Path("f.xml")), "ab");
}

}  // namespace
}  // namespace zephal
