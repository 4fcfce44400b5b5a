#include "engine/status_protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace zephal {
namespace {

// Names of this process alone, so these tests never meet a running engine.
StatusQueueNames UniqueNames(const std::string& test) {
  const std::string prefix =
      "zephal-" + std::to_string(getpid()) + "-" + test + "-";
  StatusQueueNames names;
  names.status = prefix + kStatusQueueName;
  names.stop = prefix + kStopQueueName;
  return names;
}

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
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes[8], 2);
  EXPECT_EQ(bytes[76], 0x04);
  EXPECT_EQ(bytes[79], 0x01);
}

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
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  queues.reset();
  struct stat info;
  EXPECT_NE(stat(("/dev/shm/" + names.status).c_str(), &info), 0)
      << "the creator removes the queues when it is done";
}

TEST(StatusProtocol, CreateReplacesOldQueuesOfTheSameNames) {
  const StatusQueueNames names = UniqueNames("replace");
  auto old_queues = StatusQueues::Create(names);
  ASSERT_NE(old_queues, nullptr);
  ASSERT_EQ(old_queues->TrySendStop(5), 1);
  auto queues = StatusQueues::Create(names);
  ASSERT_NE(queues, nullptr);
  int32_t value = 0;
  EXPECT_EQ(queues->TryReceiveStop(&value), 0) << "a fresh, empty queue";
}

TEST(StatusProtocol, OpeningAMissingQueueNamesIt) {
  const StatusQueueNames names = UniqueNames("missing");
  std::string error;
  EXPECT_EQ(StatusQueues::Open(names, &error), nullptr);
  EXPECT_NE(error.find(names.status), std::string::npos) << error;
}

TEST(StatusProtocol, RecordsAndStopValuesCrossBetweenTheEnds) {
  const StatusQueueNames names = UniqueNames("cross");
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
  EXPECT_EQ(std::memcmp(&received, &sent, sizeof(sent)), 0);
  EXPECT_EQ(application->TryReceiveStatus(&received), 0);
  EXPECT_EQ(application->WaitReceiveStatus(&received, 0), 0);

  EXPECT_EQ(application->TrySendStop(), 1);
  int32_t value = 0;
  ASSERT_EQ(program->TryReceiveStop(&value), 1);
  EXPECT_EQ(value, kStopRequest);

  // The program's end leaves the queues for the application.
  program.reset();
  EXPECT_NE(StatusQueues::Open(names), nullptr);
}

TEST(StatusProtocol, QueuesOfTheWrongMessageSizeFailInTheQueueLayer) {
  namespace bip = boost::interprocess;
  const StatusQueueNames names = UniqueNames("size");
  RemoveStatusQueues(names);
  // A status queue too small for a record, a stop queue wider than 4 bytes.
  bip::message_queue status(bip::create_only, names.status.c_str(), 10, 40);
  bip::message_queue stop(bip::create_only, names.stop.c_str(), 10, 8);
  auto program = StatusQueues::Open(names);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->TrySendStatus(StatusMessage()), 2);
  const int64_t wide = kStopRequest;
  ASSERT_TRUE(stop.try_send(&wide, sizeof(wide), 0));
  int32_t value = 0;
  EXPECT_EQ(program->TryReceiveStop(&value), 2);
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
  const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0) << path;
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "held by the first run";
  holder.reset();
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "released";
  // Now the other run holds it: a new holder is told it has to wait.
  std::atomic<int> waits{0};
  std::thread release([&] {
    while (waits.load() == 0) {
      std::this_thread::yield();
    }
    close(other);
  });
  auto next = StatusQueuesLock::Acquire(names, [&waits] { waits = 1; });
  release.join();
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(waits, 1);
  unlink(path.c_str());
}

TEST(StatusProtocol, TryingTheQueuesLockNeverWaits) {
  const StatusQueueNames names = UniqueNames("try_lock");
  std::string error;
  bool held_elsewhere = true;
  auto holder = StatusQueuesLock::TryAcquire(names, &error, &held_elsewhere);
  ASSERT_NE(holder, nullptr) << error;
  EXPECT_FALSE(held_elsewhere);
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

}  // namespace
}  // namespace zephal
