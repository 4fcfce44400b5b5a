/*
 * Checks the status channel that an application and the engine program share: the byte layout of
 * the status record and its codes, the pair of message queues in /dev/shm that StatusQueues
 * creates or opens, and the lock file through which StatusQueuesLock lets one run at a time use
 * them. A run takes the lock before it creates the queues. The creating end removes the queues
 * when it goes, and the opening end leaves them. The later tests act as other users in a shared
 * sticky temporary folder and check the exact words of each failure. Tests that touch queues name
 * them after this process id and a tag of their own.
 */
#include "engine/status_protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "engine/file_lock_seam.h"
#include "engine/sticky_folder_seam.h"
#include "util/other_user_test_helpers.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// Names of this process alone, so these tests never meet a running engine.
StatusQueueNames UniqueNames(const std::string& test) {
  // With pid 4242 and test "owner" the prefix is "zephal-4242-owner-", and the protocol's own
  // queue names follow it. Runs that differ only in tag or pid never share queues or a lock file.
  const std::string prefix =
      "zephal-" + std::to_string(getpid()) + "-" + test + "-";
  StatusQueueNames names;
  names.status = prefix + kStatusQueueName;
  names.stop = prefix + kStopQueueName;
  return names;
}

// Three int32 fields plus eighteen int32 values make 8 + 18 * 4 = 80 bytes. values[17] starts at 8
// + 17 * 4 = 76, so 0x01020304 puts 0x04 at byte 76 and 0x01 at byte 79.
TEST(StatusProtocol, RecordIsCodeCountAndEighteenValuesInEightyBytes) {
  EXPECT_EQ(offsetof(StatusMessage, code), 0u);
  EXPECT_EQ(offsetof(StatusMessage, count), 4u);
  EXPECT_EQ(offsetof(StatusMessage, values), 8u);
  StatusMessage message;
  message.code = kStatusSparseFinished;
  message.count = 2;
  message.values[0] = kResultSucceeded;
  message.values[17] = 0x01020304;
  unsigned char bytes[sizeof(StatusMessage)];
  std::memcpy(bytes, &message, sizeof(bytes));
  // Little-endian on the wire, as both programs lay it out.
  EXPECT_EQ(bytes[0], 15);
  // The count 2 at byte 4 and kResultSucceeded, which is 2, at byte 8 sit in the low byte of their
  // fields.
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes[8], 2);
  EXPECT_EQ(bytes[76], 0x04);
  EXPECT_EQ(bytes[79], 0x01);
}

// Codes 0 through 17 are known and 18 is the first unknown one. Only 15 (kStatusSparseFinished)
// and 17 end a run, so the loop also covers the unknown 18.
TEST(StatusProtocol, CodesAndFinalRecords) {
  EXPECT_EQ(kStatusFeaturesDone, 14);
  EXPECT_EQ(kStopRequest, 128);
  EXPECT_FALSE(IsKnownStatusCode(-1));
  EXPECT_TRUE(IsKnownStatusCode(0));
  EXPECT_TRUE(IsKnownStatusCode(17));
  EXPECT_FALSE(IsKnownStatusCode(18));
  StatusMessage message;
  for (int32_t code = 0; code <= 18; ++code) {
    message.code = code;
    EXPECT_EQ(IsFinalStatus(message), code == 15 || code == 17) << code;
  }
}

TEST(StatusProtocol, CreatedQueuesBelongToTheOwnerAlone) {
  const StatusQueueNames names = UniqueNames("owner");
  std::string error;
  auto queues = StatusQueues::Create(names, &error);
  ASSERT_NE(queues, nullptr) << error;
  for (const std::string& name : {names.status, names.stop}) {
    struct stat info;
    // The queues show up as files in /dev/shm, and only their permission bits are checked: 0600
    // means read and write for the owner alone.
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  // Only the status file is checked after the creating end is destroyed. The stop file goes the
  // same way, as the left-over tests show.
  queues.reset();
  struct stat info;
  EXPECT_NE(stat(("/dev/shm/" + names.status).c_str(), &info), 0)
      << "the creator removes the queues when it is done";
}

TEST(StatusProtocol, CreateReplacesOldQueuesOfTheSameNames) {
  const StatusQueueNames names = UniqueNames("replace");
  auto old_queues = StatusQueues::Create(names);
  ASSERT_NE(old_queues, nullptr);
  // A value other than kStopRequest is queued only to make the old stop queue non-empty.
  ASSERT_EQ(old_queues->TrySendStop(5), 1);
  auto queues = StatusQueues::Create(names);
  ASSERT_NE(queues, nullptr);
  int32_t value = 0;
  // The old end is still alive, yet the second Create finds no waiting value. So Create removed
  // the old queues and made new ones instead of opening them.
  EXPECT_EQ(queues->TryReceiveStop(&value), 0) << "a fresh, empty queue";
}

TEST(StatusProtocol, OpeningAMissingQueueNamesIt) {
  const StatusQueueNames names = UniqueNames("missing");
  std::string error;
  // Open never creates a queue, and its error must name the status queue it could not find.
  EXPECT_EQ(StatusQueues::Open(names, &error), nullptr);
  EXPECT_NE(error.find(names.status), std::string::npos) << error;
}

TEST(StatusProtocol, RecordsAndStopValuesCrossBetweenTheEnds) {
  const StatusQueueNames names = UniqueNames("cross");
  // Both ends live in this process here: Create plays the application and Open plays the engine
  // program.
  auto application = StatusQueues::Create(names);
  ASSERT_NE(application, nullptr);
  auto program = StatusQueues::Open(names);
  ASSERT_NE(program, nullptr);

  StatusMessage sent;
  sent.code = kStatusMatchProgress;
  sent.count = 2;
  sent.values[0] = 7;
  sent.values[1] = 9;
  EXPECT_EQ(program->TrySendStatus(sent), 1);
  EXPECT_EQ(application->NumWaitingStatus(), 1u);
  StatusMessage received;
  ASSERT_EQ(application->TryReceiveStatus(&received), 1);
  // The whole 80-byte record crosses, including values past count.
  EXPECT_EQ(std::memcmp(&received, &sent, sizeof(sent)), 0);
  EXPECT_EQ(application->TryReceiveStatus(&received), 0);
  // Both the non-blocking and the waiting receive report 0 once the single record is taken.
  EXPECT_EQ(application->WaitReceiveStatus(&received, 0), 0);

  // With no argument TrySendStop queues kStopRequest, the value the program end reports back.
  EXPECT_EQ(application->TrySendStop(), 1);
  int32_t value = 0;
  ASSERT_EQ(program->TryReceiveStop(&value), 1);
  EXPECT_EQ(value, kStopRequest);

  // The program's end leaves the queues for the application.
  program.reset();
  // The application's end still exists, and Open succeeds again because the opener's destruction
  // removed nothing.
  EXPECT_NE(StatusQueues::Open(names), nullptr);
}

TEST(StatusProtocol, QueuesOfTheWrongMessageSizeFailInTheQueueLayer) {
  namespace bip = boost::interprocess;
  const StatusQueueNames names = UniqueNames("size");
  // create_only fails when a queue of that name exists, so leftovers from an earlier failed run
  // are cleared first.
  RemoveStatusQueues(names);
  // A status queue too small for a record, a stop queue wider than 4 bytes.
  bip::message_queue status(bip::create_only, names.status.c_str(), 10, 40);
  bip::message_queue stop(bip::create_only, names.stop.c_str(), 10, 8);
  auto program = StatusQueues::Open(names);
  ASSERT_NE(program, nullptr);
  // A 40-byte queue cannot take the 80-byte record. That is a queue-layer failure (2), not a full
  // queue (0).
  EXPECT_EQ(program->TrySendStatus(StatusMessage()), 2);
  const int64_t wide = kStopRequest;
  // An 8-byte message does not fit the 4-byte stop value, so receiving it fails in the queue layer
  // (2).
  ASSERT_TRUE(stop.try_send(&wide, sizeof(wide), 0));
  int32_t value = 0;
  EXPECT_EQ(program->TryReceiveStop(&value), 2);
  // The engine end is dropped before the files are removed. The raw boost queues go at the end of
  // the scope.
  program.reset();
  RemoveStatusQueues(names);
}

TEST(StatusProtocol, TheQueuesLockIsHeldByOneRunAtATime) {
  const StatusQueueNames names = UniqueNames("lock");
  std::string error;
  auto holder = StatusQueuesLock::Acquire(names, nullptr, &error);
  ASSERT_NE(holder, nullptr) << error;
  // Another open of the lock file stands for another run.
  const std::string path = StatusQueuesLock::LockFilePath(names);
  // flock locks belong to an open file description, so a second open() in the same process
  // conflicts with the holder just as another process would.
  const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0) << path;
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "held by the first run";
  holder.reset();
  // The holder's destruction released the lock, so this descriptor now holds it exclusively.
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "released";
  // Now the other run holds it: a new holder is told it has to wait.
  std::atomic<int> waits{0};
  // The thread closes the descriptor, which releases the lock, only after Acquire has called back
  // to say it must wait. This proves the callback comes before Acquire blocks.
  std::thread release([&] {
    while (waits.load() == 0) {
      std::this_thread::yield();
    }
    close(other);
  });
  auto next = StatusQueuesLock::Acquire(
      names, [&waits](const std::string&) { waits = 1; });
  release.join();
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(waits, 1);
  unlink(path.c_str());
}

TEST(StatusProtocol, TryingTheQueuesLockNeverWaits) {
  const StatusQueueNames names = UniqueNames("try_lock");
  std::string error;
  bool held_elsewhere = true;
  // held_elsewhere tells contention apart from other failures. It starts true to show that a
  // successful TryAcquire sets it to false.
  auto holder = StatusQueuesLock::TryAcquire(names, &error, &held_elsewhere);
  ASSERT_NE(holder, nullptr) << error;
  EXPECT_FALSE(held_elsewhere);
  // A second TryAcquire in the same process returns null at once while the first holder lives.
  EXPECT_EQ(StatusQueuesLock::TryAcquire(names, &error, &held_elsewhere),
            nullptr);
  EXPECT_TRUE(held_elsewhere);
  EXPECT_NE(error.find("another run uses the status queues"), std::string::npos)
      << error;
  holder.reset();
  EXPECT_NE(StatusQueuesLock::TryAcquire(names, &error, &held_elsewhere),
            nullptr)
      << error;
  EXPECT_FALSE(held_elsewhere);
  unlink(StatusQueuesLock::LockFilePath(names).c_str());
}

// ScopedFileLocksLike makes lock calls fail as on a file system without locks, once with each
// errno. Both TryAcquire and Acquire must fail with the same text, not report a holder and not
// wait.
TEST(StatusProtocol, AQueueFolderWithoutLocksIsNotAnotherRun) {
  const StatusQueueNames names = UniqueNames("no_locks");
  // Such a file system answers ENOLCK or EINVAL. The lock file cannot move
  // away from the queues.
  const std::pair<FileLocksLike, const char*> kCases[] = {
      {FileLocksLike::kNone, "No locks available"},
      {FileLocksLike::kNoneSayingInvalid, "Invalid argument"},
  };
  for (const auto& [file_system, reason] : kCases) {
    SCOPED_TRACE(reason);
    // The text names the lock file, the errno's own message and the folder of the queues. This
    // shows the lock file is kept in /dev/shm/ and not moved elsewhere.
    const std::string expected =
        "cannot lock \"" + StatusQueuesLock::LockFilePath(names) +
        "\": " + reason +
        "; the folder of the status queues (/dev/shm/) takes no locks, so "
        "runs could not take turns on them: it should be the system's shared "
        "memory (tmpfs)";
    const ScopedFileLocksLike no_locks(file_system);
    std::string error;
    bool held_elsewhere = true;
    EXPECT_EQ(StatusQueuesLock::TryAcquire(names, &error, &held_elsewhere),
              nullptr);
    EXPECT_FALSE(held_elsewhere);
    EXPECT_EQ(error, expected);
    bool waited = false;
    EXPECT_EQ(
        StatusQueuesLock::Acquire(
            names, [&waited](const std::string&) { waited = true; }, &error),
        nullptr);
    EXPECT_FALSE(waited) << "no other run to wait for";
    EXPECT_EQ(error, expected);
  }
  // The lock file outlives its holders, so each test unlinks it itself.
  unlink(StatusQueuesLock::LockFilePath(names).c_str());
}

TEST(StatusProtocol, RunsWithTemporaryFoldersOfTheirOwnTakeTurns) {
  const StatusQueueNames names = UniqueNames("tmpdir");
  const char* old = std::getenv("TMPDIR");
  // The old value is copied, because later setenv calls may invalidate the pointer getenv
  // returned.
  const std::string old_tmpdir = old != nullptr ? old : "";
  // The first run's queues, made under its lock.
  setenv("TMPDIR", "/first-users-temporary-folder", 1);
  std::string error;
  // The lock is taken before the queues are created, in the order a run uses.
  auto first_run = StatusQueuesLock::Acquire(names, nullptr, &error);
  ASSERT_NE(first_run, nullptr) << error;
  auto queues = StatusQueues::Create(names, &error);
  ASSERT_NE(queues, nullptr) << error;
  setenv("TMPDIR", "/second-users-temporary-folder", 1);
  bool held_elsewhere = false;
  std::string holder;
  // The second run's TMPDIR differs, yet it meets the first run's lock, so the lock path does not
  // follow TMPDIR.
  EXPECT_EQ(
      StatusQueuesLock::TryAcquire(names, &error, &held_elsewhere, &holder),
      nullptr);
  // TMPDIR is restored before the checks, so that a failing EXPECT still leaves it as the test
  // found it.
  if (old != nullptr) {
    setenv("TMPDIR", old_tmpdir.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(held_elsewhere);
  const std::string process = "process " + std::to_string(getpid()) + " (";
  // rfind with position 0 is a starts-with test. The holder text reads "process <pid> (<program>)
  // of <user>", naming this very process.
  EXPECT_EQ(holder.rfind(process, 0), 0u) << holder;
  EXPECT_NE(holder.find(") of " + UserAsNamed(geteuid())), std::string::npos)
      << holder;
  // The error repeats the holder's description.
  EXPECT_NE(error.find(holder), std::string::npos) << error;
  // Every run finds the lock beside the queues.
  const std::string lock = StatusQueuesLock::LockFilePath(names);
  // The folder is the lock path up to and including its last '/'. With the queue file found there,
  // every run finds the lock beside the queues.
  const std::string folder = lock.substr(0, lock.rfind('/') + 1);
  struct stat status;
  EXPECT_EQ(stat((folder + names.status).c_str(), &status), 0) << lock;
  queues.reset();
  first_run.reset();
  unlink(lock.c_str());
}

// Runs of another user act as nobody in the shared temporary folder.
class StatusQueuesOfUsersTest : public SharedTempFolderTest {
 protected:
  // Runs `action` as nobody, in the temporary folder (its $TMPDIR, which
  // the queues' lock does not follow) and with the kernel's protection of
  // other users' files in sticky folders; expects it to return an empty
  // text.
  void ExpectAsOtherUser(const std::function<std::string()>& action) {
    // TMPDIR "." makes the shared folder the action's temporary folder. The kernel protection
    // stays on only while the action runs.
    const OtherUserRun run = RunAsOrdinaryUserIn(folder_.string(), [&] {
      setenv("TMPDIR", ".", 1);
      const ScopedProtectedRegularFiles kernel_protection;
      return action();
    });
    // When the helper could not run the action as the other user, the test is skipped with its
    // output rather than failed.
    if (!run.ran) {
      GTEST_SKIP() << run.output;
    }
    EXPECT_TRUE(run.passed) << run.output;
  }
};

// Empty when `text` holds `part`, else what it is.
std::string ExpectHolds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos ? "" : "got: " + text;
}

TEST_F(StatusQueuesOfUsersTest, ALockFileLeftByAnotherUserLetsTheNextRunIn) {
  // A finished run leaves its lock file behind, and this test checks that such a file does not
  // stop the next run.
  const StatusQueueNames names = UniqueNames("left_lock");
  // A run of a third user under a strict umask (the kernel exempts files of
  // the folder's owner, so not the test's).
  const OtherUserRun first_run =
      RunAsUserIn(folder_.string(), kThirdUserId, kThirdUserId, [&names] {
        setenv("TMPDIR", ".", 1);
        // Under umask 077 the third user's lock file ends up readable and writable only by that
        // user.
        umask(077);
        std::string error;
        return StatusQueuesLock::Acquire(names, nullptr, &error) != nullptr
                   ? ""
                   : error;
      });
  if (!first_run.ran) {
    GTEST_SKIP() << first_run.output;
  }
  ASSERT_TRUE(first_run.passed) << first_run.output;
  // The third user's run has ended, so its lock is free. Its owner-only file in the sticky folder
  // must still let the ordinary user lock.
  ExpectAsOtherUser([&names] {
    std::string error;
    return StatusQueuesLock::TryAcquire(names, &error) != nullptr
               ? ""
               : "no lock: " + error;
  });
  unlink(StatusQueuesLock::LockFilePath(names).c_str());
}

// Each case plants something at the lock file's name as root. The ordinary user's TryAcquire must
// then fail, naming the reason, the kind of file, its owner, its mode and who can remove it.
TEST_F(StatusQueuesOfUsersTest, WhatKeepsTheLockFileFromTheRunIsNamed) {
  struct Case {
    const char* what;
    bool symbolic_link;  // Else an old lock file only its owner may open.
    const char* message;
  };
  const Case kCases[] = {
      {"a link planted at the lock file's name", true,
       "Too many levels of symbolic links; it is a symbolic link of user root "
       "(uid 0): its owner or root can remove it"},
      {"a lock file of another user with mode 0600", false,
       "Permission denied; it is a file of user root (uid 0) with mode 0600: "
       "its owner or root can remove it"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const StatusQueueNames names = UniqueNames("blocked");
    const std::string lock = StatusQueuesLock::LockFilePath(names);
    // The private file of the user whose run meets the link.
    const std::string victim = Write("private", "private");
    std::string reason;
    ASSERT_TRUE(GiveToOrdinaryUser(victim, &reason)) << reason;
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    if (c.symbolic_link) {
      // The root-owned link sits in the sticky folder and points to a file of another owner. The
      // ordinary user's attempt must not follow it.
      ASSERT_EQ(symlink(victim.c_str(), lock.c_str()), 0);
    } else {
      close(open(lock.c_str(), O_CREAT | O_WRONLY, 0600));
      // chmod sets exactly 0600, whatever bits the umask took from open's mode.
      ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
    }
    ExpectAsOtherUser([&names, &c] {
      std::string error;
      if (StatusQueuesLock::TryAcquire(names, &error) != nullptr) {
        // Any lock gained through the planted entry fails the case.
        return std::string("locked");
      }
      return ExpectHolds(error, c.message);
    });
    struct stat status;
    ASSERT_EQ(stat(victim.c_str(), &status), 0);
    // The failed attempt must not have changed the linked file's mode.
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "the linked file is left alone";
    unlink(lock.c_str());
    unlink(victim.c_str());
  }
}

TEST_F(StatusQueuesOfUsersTest, QueuesAKilledRunOfAnotherUserLeftAreNamed) {
  namespace bip = boost::interprocess;
  struct Case {
    const char* what;
    bool status_left;  // The stop queue is always left.
  };
  const Case kCases[] = {{"both queues", true}, {"the stop queue", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const StatusQueueNames names = UniqueNames("left_queues");
    const std::string status_file = "/dev/shm/" + names.status;
    const std::string stop_file = "/dev/shm/" + names.stop;
    // Both queue files are created with create_only below, so earlier leftovers are removed first.
    RemoveStatusQueues(names);
    // As a run that was killed leaves them: owner-only, never removed.
    const bip::permissions owner_only(0600);
    if (c.status_left) {
      // The status queue object goes at the end of this block. The boost destructor does not
      // remove the file, so it stays behind as a killed run would leave it.
      const bip::message_queue status_queue(bip::create_only,
                                            names.status.c_str(), 1,
                                            sizeof(StatusMessage), owner_only);
    }
    const bip::message_queue stop_queue(bip::create_only, names.stop.c_str(), 1,
                                        kStopMessageSize, owner_only);
    // The test process creates the queues as root, so the ordinary user's Create cannot remove or
    // open them. It fails with "File exists" and lists each left-over file with its owner and
    // mode.
    const std::string owner = ", a file of user root (uid 0) with mode 0600,";
    // With both queues left the message is plural and its rm lists both files. With only the stop
    // queue left it names that one alone.
    const std::string expected =
        c.status_left
            ? "File exists; " + status_file + owner + " and " + stop_file +
                  owner +
                  " are left over from a run that ended without removing "
                  "them (a run that was killed leaves its queues behind): "
                  "their owner or root must remove them (rm " +
                  status_file + " " + stop_file + ") before the next run"
            : "File exists; " + stop_file + owner +
                  " is left over from a run that ended without removing it "
                  "(a run that was killed leaves its queues behind): its "
                  "owner or root must remove it (rm " +
                  stop_file + ") before the next run";
    ExpectAsOtherUser([&names, &expected] {
      std::string error;
      if (StatusQueues::Create(names, &error) != nullptr) {
        return std::string("created");
      }
      return ExpectHolds(error, expected);
    });
    struct stat status;
    // When only the stop queue was left, the ordinary user's Create may make a status queue of its
    // own before it fails. It must not leave that file behind.
    EXPECT_EQ(stat(status_file.c_str(), &status) == 0, c.status_left)
        << "the other user's own half-made pair is removed";
    RemoveStatusQueues(names);
  }
}

// A run of the ordinary user on `names` in a child process: it holds their
// lock and has made their queues until the object goes. With `hand_on` the
// process that took the lock starts a program that inherits it and then
// ends, as a killed tavrin-run leaves its engine running.
class RunOfOrdinaryUser {
 public:
  // Two pipes sequence the child: ready carries a 'y' or 'n' once the lock and queues are taken,
  // and release's write end stays with this object. Closing it gives the child end-of-file and
  // lets it exit.
  RunOfOrdinaryUser(const StatusQueueNames& names, bool hand_on) {
    int ready[2];
    int release[2];
    // When a pipe cannot be made the object stays not ready, with driver_ -1 and release_ -1, so
    // the destructor does nothing.
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    driver_ = fork();
    if (driver_ == 0) {
      close(ready[0]);
      close(release[1]);
      other_user_internal::EnterAndSwitch("/", OrdinaryUserId(),
                                          OrdinaryGroupId());
      // The lock is taken before the queues are created, in the order a real run follows.
      const auto lock = StatusQueuesLock::Acquire(names);
      const auto queues = StatusQueues::Create(names);
      const char answer = lock != nullptr && queues != nullptr ? 'y' : 'n';
      // With hand_on the forked parent, the driver, exits at once, and its child keeps the
      // inherited lock and queues. If that fork fails, the driver exits without answering, and the
      // reader sees end-of-file and not ready.
      if (hand_on && fork() != 0) _exit(0);
      const ssize_t ignored = write(ready[1], &answer, 1);
      (void)ignored;
      close(ready[1]);
      char byte;
      // This blocks until the write end is closed and read returns 0, and it reads again only
      // after an interrupted call.
      while (read(release[0], &byte, 1) != 0 && errno == EINTR) {
      }
      // Gone as a killed run goes: the queues stay.
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char answer = 'n';
    // ready_ needs a forked driver and an explicit 'y'. End-of-file from a child that exited early
    // leaves it false.
    ready_ = driver_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    // The driver has ended for good, not only become a zombie.
    if (hand_on && driver_ > 0) waitpid(driver_, nullptr, 0);
    hand_on_ = hand_on;
  }

  ~RunOfOrdinaryUser() {
    // Closing release wakes the child out of its read so that it exits.
    if (release_ >= 0) close(release_);
    // With hand_on the driver was reaped in the constructor. The child that stays behind is not
    // this process's child and cannot be waited for.
    if (!hand_on_ && driver_ > 0) waitpid(driver_, nullptr, 0);
  }

  bool ready() const { return ready_; }
  pid_t driver() const { return driver_; }

 private:
  pid_t driver_ = -1;
  int release_ = -1;
  bool ready_ = false;
  bool hand_on_ = false;
};

// A lock held by a live run of another user must be reported with that run's description, never as
// left over, both to root and to a third user without the lock.
TEST_F(StatusQueuesOfUsersTest, AnotherUsersLiveRunIsNamedNeverLeftOver) {
  struct Case {
    const char* what;
    bool hand_on;
  };
  const Case kCases[] = {
      {"its driver runs", false},
      {"its driver has ended, the program it started runs", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const StatusQueueNames names = UniqueNames("live_run");
    RemoveStatusQueues(names);
    std::string holder;
    {
      const RunOfOrdinaryUser run(names, c.hand_on);
      ASSERT_TRUE(run.ready());
      const std::string process = "process " + std::to_string(run.driver());
      const std::string user = UserAsNamed(OrdinaryUserId());
      // While the driver runs, the holder names its pid, program and user. Once the driver has
      // ended, the holder says that a program it started still holds the lock.
      const std::string expected =
          c.hand_on ? "a run of " + user + " whose " + process +
                          " has ended; a program it started still runs"
                    : process + " (" + OwnProgramName() + ") of " + user;
      std::string error;
      bool held_elsewhere = false;
      EXPECT_EQ(
          StatusQueuesLock::TryAcquire(names, &error, &held_elsewhere, &holder),
          nullptr);
      EXPECT_TRUE(held_elsewhere);
      EXPECT_EQ(holder, expected);
      EXPECT_NE(error.find("(" + expected + "; lock file"), std::string::npos)
          << error;
      // A third user's run that takes no lock cannot remove the queues, and
      // is told whose run uses them.
      const OtherUserRun third = RunAsUserIn(
          folder_.string(), kThirdUserId, kThirdUserId, [&names, &expected] {
            std::string error;
            if (StatusQueues::Create(names, &error) != nullptr) {
              return std::string("created");
            }
            // Left-over wording is returned as the failure itself, since these queues belong to a
            // live run.
            if (error.find("left over") != std::string::npos) return error;
            return ExpectHolds(error,
                               " are in use by a run that still goes "
                               "on (" +
                                   expected + "): wait for it to end");
          });
      if (!third.ran) GTEST_SKIP() << third.output;
      EXPECT_TRUE(third.passed) << third.output;
      // One to whom the system shows no other user's processes (/proc
      // mounted with hidepid) is told of a process it is not shown, never
      // of one that has ended, while the driver runs.
      const std::string unshown =
          c.hand_on ? expected : process + ", which the system does not show";
      const OtherUserRun unshown_to = RunAsUserIn(
          folder_.string(), kThirdUserId, kThirdUserId,
          [&names, &unshown] {
            std::string error;
            bool held_elsewhere = false;
            std::string holder;
            if (StatusQueuesLock::TryAcquire(names, &error, &held_elsewhere,
                                             &holder) != nullptr) {
              return std::string("acquired");
            }
            return holder == unshown ? std::string() : holder;
          },
          MountProcHidingOtherUsers);
      if (!unshown_to.ran) GTEST_SKIP() << unshown_to.output;
      EXPECT_TRUE(unshown_to.passed) << unshown_to.output;
    }
    RemoveStatusQueues(names);
    unlink(StatusQueuesLock::LockFilePath(names).c_str());
  }
}

}  // namespace
}  // namespace zephal
