#ifndef ZEPHAL_ENGINE_STATUS_PROTOCOL_H_
#define ZEPHAL_ENGINE_STATUS_PROTOCOL_H_

// The status channel between the engine (and the dense program) and the
// desktop application: two named message queues. The engine reports on
// "Main_Receive" (records of 80 bytes); the application asks it to stop on
// "Main_Send" (4-byte integers, only kStopRequest means stop). The
// application (or tavrin-run) creates both queues before it starts a
// program and removes them when the job ends; a program only opens them.
//
// Every queue operation here is non-blocking unless it says otherwise and
// returns 1 (done), 0 (queue full, or empty) or 2 (the queue layer failed,
// for example a queue whose message size does not fit the record).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zephal {

constexpr int kStatusMaxValues = 18;

// One record on "Main_Receive"; always sent as all 80 bytes. Only the first
// `count` values carry meaning.
struct StatusMessage {
  int32_t code = 0;
  int32_t count = 0;
  int32_t values[kStatusMaxValues] = {};
};
static_assert(sizeof(StatusMessage) == 80, "a status record is 80 bytes");

enum StatusCode : int32_t {
  kStatusExtractProgress = 0,    // {photo done (1-based), photographs}
  kStatusMatchProgress = 1,      // {highest image index done, images}
  kStatusMapProgress = 2,        // {images loaded, m, registered of each}
  kStatusUndistortProgress = 3,  // dense program
  kStatusDenseProgress = 4,      // dense program
  kStatusMeshFirst = 5,          // dense program, 5 to 9
  kStatusMeshLast = 9,
  kStatusTextureFirst = 10,  // dense program, 10 to 12
  kStatusTextureLast = 12,
  kStatusIgnored = 13,
  kStatusFeaturesDone = 14,    // {1, 0}
  kStatusSparseFinished = 15,  // {SparseResult, ...}, the engine's last record
  kStatusDenseDone = 16,       // dense program
  kStatusDenseFinished = 17,   // dense program's last record
};

// First value of the final codes 15 and 17.
enum SparseResult : int32_t {
  kResultFailed = 0,
  kResultCancelled = 1,
  kResultSucceeded = 2,
};

// The only value on "Main_Send" that asks for a stop.
constexpr int32_t kStopRequest = 128;

// Progress records (codes 0, 1, 2) go out at most once in this many ms.
constexpr uint32_t kStatusThrottleMs = 3000;

constexpr char kStatusQueueName[] = "Main_Receive";
constexpr char kStopQueueName[] = "Main_Send";
constexpr std::size_t kStatusQueueCapacity = 100;
constexpr std::size_t kStopQueueCapacity = 100;
constexpr std::size_t kStopMessageSize = sizeof(int32_t);

// Whether a code is one the application acts on (0 to 17).
bool IsKnownStatusCode(int32_t code);

// Whether a record ends the job of the program that sent it.
bool IsFinalStatus(const StatusMessage& message);

// The queue names; tests that must not share the fixed names pass their own.
struct StatusQueueNames {
  std::string status = kStatusQueueName;
  std::string stop = kStopQueueName;
};

// Removes both queues by name; a missing queue is not an error.
void RemoveStatusQueues(const StatusQueueNames& names = StatusQueueNames());

// Where the queue layer keeps the queues: POSIX shared memory, on Linux
// the files of this folder, one per machine whatever the user's $TMPDIR
// (sticky: only a file's owner or root removes it).
constexpr char kStatusQueueFolder[] = "/dev/shm/";

// The queue names are one per machine. A caller that creates the queues
// holds this lock while its run uses them, so two runs on one machine
// (tavrin-run at two terminals, test programs of two build folders) take
// turns instead of removing each other's queues, also runs of different
// users. The lock is a file beside the queues, so that every run that can
// meet the queues finds it, whatever its temporary folder. It is released
// when the object goes and every program that inherited it (descriptor())
// has ended, however each ends. The file stays, opened as a shared lock
// file (engine/shared_lock_file.h): its owner gives it mode 0666, so that
// every user's run can lock it after the first user's run.
class StatusQueuesLock {
 public:
  // Waits for the lock; `on_wait` is called once first when another holder
  // makes it wait, with who that is (DescribeStatusQueuesHolder; empty when
  // unknown). Null with a message when the lock file cannot be used: what
  // keeps it from the caller (DescribeLockFileFailure of
  // engine/shared_lock_file.h), and where its folder offers no locks, that
  // runs cannot take turns there.
  static std::unique_ptr<StatusQueuesLock> Acquire(
      const StatusQueueNames& names = StatusQueueNames(),
      const std::function<void(const std::string& holder)>& on_wait = nullptr,
      std::string* error = nullptr);

  // As Acquire, but never waits: null with a message when another holder
  // has the lock (a program that must not block, such as the desktop
  // application, tells its user instead); `held_elsewhere`, when given, says
  // whether that was the reason, and `holder` who holds it (as for
  // on_wait).
  static std::unique_ptr<StatusQueuesLock> TryAcquire(
      const StatusQueueNames& names = StatusQueueNames(),
      std::string* error = nullptr, bool* held_elsewhere = nullptr,
      std::string* holder = nullptr);

  // The lock file of these queue names, in kStatusQueueFolder.
  static std::string LockFilePath(const StatusQueueNames& names);

  // The open lock file that holds the lock. The program a run starts
  // inherits it (SpawnOptions::inherited_descriptors), so that the queues
  // stay taken while that program may use them, also when the caller has
  // ended before it.
  int descriptor() const { return descriptor_; }

  ~StatusQueuesLock();
  StatusQueuesLock(const StatusQueuesLock&) = delete;
  StatusQueuesLock& operator=(const StatusQueuesLock&) = delete;

 private:
  explicit StatusQueuesLock(int descriptor) : descriptor_(descriptor) {}

  int descriptor_;
};

// Who holds the queues' lock of `names` on the lock file that `descriptor`
// is open on, for the run that has to wait: "process 1234 (tavrin-run) of
// user bob (uid 1002)"; where that process has ended and a program it
// started holds the lock, "a run of user bob (uid 1002) whose process 1234
// has ended; a program it started still runs" (the user is the queues'
// owner, "a run" alone when they are not there). Empty when the system
// names no holder.
std::string DescribeStatusQueuesHolder(const StatusQueueNames& names,
                                       int descriptor);

// Both queues of the channel, from either end.
class StatusQueues {
 public:
  // The application's end: removes any old queues of these names, then
  // creates both, create-only, readable and writable by the owner alone (so
  // no other user can forge records or stop a run). The queues are removed
  // again when the object is destroyed. Null with a message on failure;
  // queues of another user that a killed run left behind cannot be removed
  // (only their owner or root may), and the message names them and says so.
  // Queues of a run that another process holds the lock of (a caller that
  // took no lock) are not left over: the message names that run.
  static std::unique_ptr<StatusQueues> Create(
      const StatusQueueNames& names = StatusQueueNames(),
      std::string* error = nullptr);

  // A program's end: opens both existing queues, open-only; they stay when
  // the object is destroyed. Null with a message when either is missing.
  static std::unique_ptr<StatusQueues> Open(
      const StatusQueueNames& names = StatusQueueNames(),
      std::string* error = nullptr);

  ~StatusQueues();
  StatusQueues(const StatusQueues&) = delete;
  StatusQueues& operator=(const StatusQueues&) = delete;

  const StatusQueueNames& names() const { return names_; }

  // Puts all 80 bytes of the record on "Main_Receive".
  int TrySendStatus(const StatusMessage& message);
  // Takes one record from "Main_Receive"; a shorter message leaves the rest
  // of the record zero.
  int TryReceiveStatus(StatusMessage* message);
  // As TryReceiveStatus, but waits up to `timeout_ms` for a record.
  int WaitReceiveStatus(StatusMessage* message, uint32_t timeout_ms);
  // Puts one 4-byte value on "Main_Send".
  int TrySendStop(int32_t value = kStopRequest);
  // Takes one value from "Main_Send".
  int TryReceiveStop(int32_t* value);
  // As TryReceiveStop, but waits up to `timeout_ms` for a value.
  int WaitReceiveStop(int32_t* value, uint32_t timeout_ms);

  // Number of records waiting on "Main_Receive".
  std::size_t NumWaitingStatus() const;

 private:
  struct Handles;

  StatusQueues(const StatusQueueNames& names, std::unique_ptr<Handles> handles,
               bool remove_when_done);

  StatusQueueNames names_;
  std::unique_ptr<Handles> handles_;
  bool remove_when_done_ = false;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_STATUS_PROTOCOL_H_
