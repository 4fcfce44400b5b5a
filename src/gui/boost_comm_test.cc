#include "gui/boost_comm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/interprocess/ipc/message_queue.hpp>
#include <cstdlib>
#include <memory>
#include <string>

#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// The desktop's end of the channel on a machine of several users: a
// temporary folder like /tmp (sticky, everyone may make files in it) as
// $TMPDIR, and queue names of this test alone.
class BoostCommTest : public SharedTempFolderTest {
 protected:
  void SetUp() override {
    SharedTempFolderTest::SetUp();
    names_.status = "zephal_boost_comm_test_" + std::to_string(getpid());
    names_.stop = names_.status + "_send";
  }

  void TearDown() override {
    RemoveStatusQueues(names_);
    SharedTempFolderTest::TearDown();
  }

  // The desktop's start of a job as nobody: empty when it gives what
  // `expected` says, else what it gave.
  std::string StartAsOtherUser(bool expect_queues,
                               const std::string& expected_part) {
    const StatusQueueNames names = names_;
    const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [&] {
      setenv("TMPDIR", ".", 1);
      std::string error;
      bool in_use = true;
      const bool made = BoostComm::Create(names, /*take_lock=*/true, &error,
                                          &in_use) != nullptr;
      if (made == expect_queues && !in_use &&
          error.find(expected_part) != std::string::npos) {
        return std::string();
      }
      return "queues " + std::to_string(made) + ", in use " +
             std::to_string(in_use) + ": " + error;
    });
    if (!run.ran) return "skip";
    return run.passed ? "" : run.output;
  }

  StatusQueueNames names_;
};

TEST_F(BoostCommTest, AnotherUserRunsNextAndIsToldWhatAKilledRunLeft) {
  {
    // The first user's job, under a strict umask, ended.
    const mode_t old_umask = umask(077);
    std::string error;
    ASSERT_NE(BoostComm::Create(names_, /*take_lock=*/true, &error), nullptr)
        << error;
    umask(old_umask);
  }
  std::string found = StartAsOtherUser(true, "");
  if (found == "skip") GTEST_SKIP() << "cannot act as another user";
  EXPECT_EQ(found, "");

  // The first user's next job was killed: its queues stay.
  namespace bip = boost::interprocess;
  const bip::message_queue status(bip::create_only, names_.status.c_str(), 1,
                                  sizeof(StatusMessage),
                                  bip::permissions(0600));
  found = StartAsOtherUser(
      false, "/dev/shm/" + names_.status +
                 ", a file of user root (uid 0) with mode 0600, is left over");
  EXPECT_EQ(found, "");
}

}  // namespace
}  // namespace zephal
