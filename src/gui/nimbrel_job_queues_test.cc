// The status queues of the window's runs: whose they are while a run's
// program may use them.

#include <unistd.h>

#include <memory>
#include <string>

#include "engine/child_process.h"
#include "gui/nimbrel_job_test_fixture.h"

namespace zephal {
namespace {

TEST_F(NimbrelJobTest, AProgramThatOutlivesItsWindowKeepsTheQueues) {
  OpenProject(3, {});
  InstallFakeProgram("Tavrin", {"record 0 1 2", "wait_ms 60000"});
  AcceptDialog();
  ProductSFM();
  WaitForRecords(1);
  // The window goes as a killed one does: the program is left running.
  std::unique_ptr<ChildProcess> program = TakeProgram();
  ASSERT_NE(program, nullptr);
  window_.reset();
  EXPECT_FALSE(program->Poll());

  // A window started now is told that another run uses the engine, and by
  // whom: the process that started the program.
  dialogs_.messages.clear();
  MakeWindow(5000);
  OpenProject(3, {});
  AcceptDialog();
  ProductSFM();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].rfind("这台计算机上的另一个计算（process " +
                                           std::to_string(getpid()) + " (",
                                       0),
            0u)
      << dialogs_.messages[0];
  EXPECT_FALSE(JobRunning());

  // The program's end lets the next run in.
  program->Kill();
  program->Wait(-1);
  InstallFakeProgram("Tavrin", {"exit 0"});
  dialogs_.messages.clear();
  ProductSFM();
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_TRUE(JobRunning());
  WaitForProgramEnd();
  Poll();
  EXPECT_FALSE(JobRunning());
}

}  // namespace
}  // namespace zephal
