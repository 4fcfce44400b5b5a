#ifndef ZEPHAL_GUI_BOOST_COMM_H_
#define ZEPHAL_GUI_BOOST_COMM_H_

// The application's end of the status channel for one job: made when the
// job starts (it removes any old queues of its names and creates both),
// destroyed when the job ends (both queues are closed and removed). At most
// one exists at a time. While it exists it holds the machine-wide lock of
// the queue names, and the job's program holds it with the descriptor it
// inherits, so another window or a run at a terminal never removes the
// queues of a running job, also one whose window was killed.

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/status_protocol.h"

namespace zephal {

class BoostComm : public QObject {
 public:
  // Null with a message when another run holds the queue names (then
  // `in_use` is set and `holder` says who holds them, empty when unknown,
  // when given), the lock cannot be taken, or the queues cannot be created
  // (for example because a run of another user that was killed left queues
  // of these names, which only that user or root may remove: the message
  // names them and says so). With `take_lock` false the caller holds the
  // lock of the names itself.
  static std::unique_ptr<BoostComm> Create(const StatusQueueNames& names,
                                           bool take_lock, std::string* error,
                                           bool* in_use = nullptr,
                                           std::string* holder = nullptr);

  // The lock file's descriptor that the job's program inherits, so that
  // the queue names stay taken for as long as it runs, whatever becomes of
  // the window; -1 when the caller holds the lock itself.
  int LockDescriptor() const {
    return lock_ != nullptr ? lock_->descriptor() : -1;
  }

  // Puts the stop request on the stop queue without waiting; 1 sent, 0 the
  // queue was full, 2 the queue layer failed.
  int SendStop();

  // Takes one record into receiveBuffer() without waiting; 1 taken, 0 none
  // waiting, 2 the queue layer failed.
  int Receive();

  const StatusMessage& receiveBuffer() const { return receiveBuffer_; }

 private:
  BoostComm(std::unique_ptr<StatusQueuesLock> lock,
            std::unique_ptr<StatusQueues> queues)
      : lock_(std::move(lock)), queues_(std::move(queues)) {}

  // Declared first: released after the queues are removed.
  std::unique_ptr<StatusQueuesLock> lock_;
  std::unique_ptr<StatusQueues> queues_;
  StatusMessage receiveBuffer_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_BOOST_COMM_H_
