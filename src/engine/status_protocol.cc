#include "engine/status_protocol.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/lock_holder.h"
#include "engine/shared_lock_file.h"
#include "util/entry_description.h"

namespace zephal {
namespace {

namespace bip = boost::interprocess;

// Owner read and write only.
constexpr unsigned kQueuePermissions = 0600;

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) {
    *error = text;
  }
}

// The lock file of `path`, opened (and made when missing) so that every
// user can open it; -1 with a message on failure, which names what is in
// the way (a link planted in /tmp, another user's file that only its owner
// may open) and who can remove it.
int OpenLockFile(const std::string& path, std::string* error) {
  const int descriptor = OpenSharedLockFile(path);
  if (descriptor < 0) {
    SetError(error, DescribeLockFileFailure(path, LockFileStep::kOpen, errno));
  }
  return descriptor;
}

// A lock that failed for another reason than another holder. The lock file
// lies beside the queues because every run finds it there; a queue folder
// without locks leaves the runs of the machine nothing to take turns with.
std::string CannotLock(const std::string& path, int reason) {
  std::string text = DescribeLockFileFailure(path, LockFileStep::kLock, reason);
  if (OffersNoLocks(reason)) {
    text += std::string("; the folder of the status queues (") +
            kStatusQueueFolder +
            ") takes no locks, so runs could not take turns on them: it "
            "should be the system's shared memory (tmpfs)";
  }
  return text;
}

// "another run uses ...", with who holds the lock when that is known.
std::string HeldElsewhere(const StatusQueueNames& names,
                          const std::string& path, const std::string& holder) {
  return "another run uses the status queues \"" + names.status + "\" and \"" +
         names.stop + "\" (" + (holder.empty() ? "" : holder + "; ") +
         "lock file \"" + path + "\")";
}

// The words for `holder` of the lock of `names`; empty for nobody.
std::string DescribeHolder(const StatusQueueNames& names,
                           const LockHolder& holder) {
  if (holder.process == 0) return "";
  const std::string process = "process " + std::to_string(holder.process);
  if (holder.running) {
    if (!holder.shown) return process + ", which the system does not show";
    return process + " (" + holder.program + ") of " + UserNamed(holder.user);
  }
  // The process that made the queues took the lock: they are its user's.
  struct stat queue;
  const bool owner_known =
      lstat((kStatusQueueFolder + names.status).c_str(), &queue) == 0;
  return std::string("a run") +
         (owner_known ? " of " + UserNamed(queue.st_uid) : "") + " whose " +
         process + " has ended; a program it started still runs";
}

// Who holds the lock of `names` when it is another process than the
// caller (which may hold it itself); empty when nobody or the caller.
std::string OtherHolderOfQueues(const StatusQueueNames& names) {
  const int descriptor =
      OpenSharedLockFileForReading(StatusQueuesLock::LockFilePath(names));
  if (descriptor < 0) return "";
  std::string holder;
  const LockHolder found = FindLockHolder(descriptor);
  if (found.process != 0 && found.process != getpid()) {
    holder = DescribeHolder(names, found);
  }
  close(descriptor);
  return holder;
}

// For a Create that failed after removing what it could: the queues of
// `names` still there belong to another user. Left behind by a run that
// ended without removing them (a killed run leaves its queues), unless
// another process holds their lock: then their run still goes on. Names
// them and who can remove them, or whose run they are; empty when none is
// there.
std::string LeftoverQueues(const StatusQueueNames& names) {
  std::vector<std::string> paths;
  std::string described;
  for (const std::string* name : {&names.status, &names.stop}) {
    const std::string path = kStatusQueueFolder + *name;
    const std::string owner = DescribeForeignFile(path);
    if (owner.empty()) continue;
    if (!paths.empty()) described += " and ";
    described += path + ", " + owner + ",";
    paths.push_back(path);
  }
  if (paths.empty()) return "";
  const bool one = paths.size() == 1;
  const std::string holder = OtherHolderOfQueues(names);
  if (!holder.empty()) {
    return "; " + described + (one ? " is" : " are") +
           " in use by a run that still goes on (" + holder +
           "): wait for it to end";
  }
  std::string remove = "rm";
  for (const std::string& path : paths) remove += " " + path;
  return "; " + described + (one ? " is" : " are") +
         " left over from a run that ended without removing " +
         (one ? "it" : "them") +
         " (a run that was killed leaves its queues behind): " +
         (one ? "its" : "their") + " owner or root must remove " +
         (one ? "it" : "them") + " (" + remove + ") before the next run";
}

// Takes one message of up to `capacity` bytes into `buffer`: at once, or
// waiting up to `deadline` when one is given. 1 with the message's size in
// `received_size`, 0 when none came, 2 when the queue failed.
int Receive(bip::message_queue& queue, void* buffer, const size_t capacity,
            const boost::posix_time::ptime* deadline,
            bip::message_queue::size_type* received_size) {
  unsigned int priority = 0;
  try {
    const bool received =
        deadline == nullptr
            ? queue.try_receive(buffer, capacity, *received_size, priority)
            : queue.timed_receive(buffer, capacity, *received_size, priority,
                                  *deadline);
    return received ? 1 : 0;
  } catch (const std::exception&) {
    return 2;
  }
}

boost::posix_time::ptime DeadlineAfter(const uint32_t timeout_ms) {
  return boost::posix_time::microsec_clock::universal_time() +
         boost::posix_time::milliseconds(timeout_ms);
}

// A status message, a shorter one padded with the defaults.
int ReceiveStatus(bip::message_queue& queue,
                  const boost::posix_time::ptime* deadline,
                  StatusMessage* message) {
  StatusMessage received;
  bip::message_queue::size_type received_size = 0;
  const int result =
      Receive(queue, &received, sizeof(received), deadline, &received_size);
  if (result == 1) {
    *message = StatusMessage();
    std::memcpy(message, &received, received_size);
  }
  return result;
}

// A stop value; one of another size reads as 0.
int ReceiveStop(bip::message_queue& queue,
                const boost::posix_time::ptime* deadline, int32_t* value) {
  int32_t received = 0;
  bip::message_queue::size_type received_size = 0;
  const int result =
      Receive(queue, &received, sizeof(received), deadline, &received_size);
  if (result == 1) {
    *value = received_size == sizeof(received) ? received : 0;
  }
  return result;
}

}  // namespace

struct StatusQueues::Handles {
  std::unique_ptr<bip::message_queue> status;
  std::unique_ptr<bip::message_queue> stop;
};

bool IsKnownStatusCode(int32_t code) {
  return code >= kStatusExtractProgress && code <= kStatusDenseFinished;
}

bool IsFinalStatus(const StatusMessage& message) {
  return message.code == kStatusSparseFinished ||
         message.code == kStatusDenseFinished;
}

std::string StatusQueuesLock::LockFilePath(const StatusQueueNames& names) {
  const std::string suffix =
      names.status == kStatusQueueName ? "" : "-" + names.status;
  return std::string(kStatusQueueFolder) + "zephal-status-queues" + suffix +
         ".lock";
}

std::string DescribeStatusQueuesHolder(const StatusQueueNames& names,
                                       int descriptor) {
  return DescribeHolder(names, FindLockHolder(descriptor));
}

std::unique_ptr<StatusQueuesLock> StatusQueuesLock::TryAcquire(
    const StatusQueueNames& names, std::string* error, bool* held_elsewhere,
    std::string* holder) {
  if (held_elsewhere != nullptr) *held_elsewhere = false;
  if (holder != nullptr) holder->clear();
  const std::string path = LockFilePath(names);
  const int descriptor = OpenLockFile(path, error);
  if (descriptor < 0) return nullptr;
  const int result = LockSharedFile(descriptor, LOCK_EX | LOCK_NB);
  if (result != 0) {
    if (held_elsewhere != nullptr) *held_elsewhere = result == EWOULDBLOCK;
    if (result == EWOULDBLOCK) {
      const std::string found = DescribeStatusQueuesHolder(names, descriptor);
      if (holder != nullptr) *holder = found;
      SetError(error, HeldElsewhere(names, path, found));
    } else {
      SetError(error, CannotLock(path, result));
    }
    close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<StatusQueuesLock>(new StatusQueuesLock(descriptor));
}

std::unique_ptr<StatusQueuesLock> StatusQueuesLock::Acquire(
    const StatusQueueNames& names,
    const std::function<void(const std::string& holder)>& on_wait,
    std::string* error) {
  const std::string path = LockFilePath(names);
  const int descriptor = OpenLockFile(path, error);
  if (descriptor < 0) return nullptr;
  int result = LockSharedFile(descriptor, LOCK_EX | LOCK_NB);
  if (result == EWOULDBLOCK) {
    if (on_wait) {
      on_wait(DescribeStatusQueuesHolder(names, descriptor));
    }
    result = LockSharedFile(descriptor, LOCK_EX);
  }
  if (result != 0) {
    SetError(error, CannotLock(path, result));
    close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<StatusQueuesLock>(new StatusQueuesLock(descriptor));
}

StatusQueuesLock::~StatusQueuesLock() { close(descriptor_); }

void RemoveStatusQueues(const StatusQueueNames& names) {
  bip::message_queue::remove(names.status.c_str());
  bip::message_queue::remove(names.stop.c_str());
}

StatusQueues::StatusQueues(const StatusQueueNames& names,
                           std::unique_ptr<Handles> handles,
                           bool remove_when_done)
    : names_(names),
      handles_(std::move(handles)),
      remove_when_done_(remove_when_done) {}

StatusQueues::~StatusQueues() {
  handles_.reset();
  if (remove_when_done_) {
    RemoveStatusQueues(names_);
  }
}

std::unique_ptr<StatusQueues> StatusQueues::Create(
    const StatusQueueNames& names, std::string* error) {
  RemoveStatusQueues(names);
  auto handles = std::make_unique<Handles>();
  const bip::permissions permissions(kQueuePermissions);
  try {
    handles->status = std::make_unique<bip::message_queue>(
        bip::create_only, names.status.c_str(), kStatusQueueCapacity,
        sizeof(StatusMessage), permissions);
    handles->stop = std::make_unique<bip::message_queue>(
        bip::create_only, names.stop.c_str(), kStopQueueCapacity,
        kStopMessageSize, permissions);
  } catch (const std::exception& e) {
    handles.reset();
    // Leave no half-made pair behind; a queue of another user stays.
    RemoveStatusQueues(names);
    SetError(error, "cannot create the status queues \"" + names.status +
                        "\" and \"" + names.stop + "\": " + e.what() +
                        LeftoverQueues(names));
    return nullptr;
  }
  return std::unique_ptr<StatusQueues>(
      new StatusQueues(names, std::move(handles), /*remove_when_done=*/true));
}

std::unique_ptr<StatusQueues> StatusQueues::Open(const StatusQueueNames& names,
                                                 std::string* error) {
  auto handles = std::make_unique<Handles>();
  const std::string* opening = &names.status;
  try {
    handles->status = std::make_unique<bip::message_queue>(
        bip::open_only, names.status.c_str());
    opening = &names.stop;
    handles->stop = std::make_unique<bip::message_queue>(bip::open_only,
                                                         names.stop.c_str());
  } catch (const std::exception& e) {
    SetError(error,
             "cannot open the status queue \"" + *opening + "\": " + e.what());
    return nullptr;
  }
  return std::unique_ptr<StatusQueues>(
      new StatusQueues(names, std::move(handles), /*remove_when_done=*/false));
}

int StatusQueues::TrySendStatus(const StatusMessage& message) {
  try {
    return handles_->status->try_send(&message, sizeof(message), 0) ? 1 : 0;
  } catch (const std::exception&) {
    return 2;
  }
}

int StatusQueues::TryReceiveStatus(StatusMessage* message) {
  return ReceiveStatus(*handles_->status, nullptr, message);
}

int StatusQueues::WaitReceiveStatus(StatusMessage* message,
                                    uint32_t timeout_ms) {
  const boost::posix_time::ptime deadline = DeadlineAfter(timeout_ms);
  return ReceiveStatus(*handles_->status, &deadline, message);
}

int StatusQueues::TrySendStop(int32_t value) {
  try {
    return handles_->stop->try_send(&value, sizeof(value), 0) ? 1 : 0;
  } catch (const std::exception&) {
    return 2;
  }
}

int StatusQueues::TryReceiveStop(int32_t* value) {
  return ReceiveStop(*handles_->stop, nullptr, value);
}

int StatusQueues::WaitReceiveStop(int32_t* value, uint32_t timeout_ms) {
  const boost::posix_time::ptime deadline = DeadlineAfter(timeout_ms);
  return ReceiveStop(*handles_->stop, &deadline, value);
}

std::size_t StatusQueues::NumWaitingStatus() const {
  return handles_->status->get_num_msg();
}

}  // namespace zephal
