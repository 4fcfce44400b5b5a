#ifndef ZEPHAL_GUI_BOOST_COMM_H_
#define ZEPHAL_GUI_BOOST_COMM_H_

// The application's end of the status channel for one job: made when the
// job starts (it removes any old queues of its names and creates both),
// destroyed when the job ends (both queues are closed and removed). At most
// one exists at a time.

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/status_protocol.h"

namespace zephal {

class BoostComm : public QObject {
 public:
  // Null with a message when the queues cannot be created (for example
  // because a queue of that name belongs to another user).
  static std::unique_ptr<BoostComm> Create(const StatusQueueNames& names,
                                           std::string* error);

  // Puts the stop request on the stop queue without waiting; 1 sent, 0 the
  // queue was full, 2 the queue layer failed.
  int SendStop();

  // Takes one record into receiveBuffer() without waiting; 1 taken, 0 none
  // waiting, 2 the queue layer failed.
  int Receive();

  const StatusMessage& receiveBuffer() const { return receiveBuffer_; }

 private:
  explicit BoostComm(std::unique_ptr<StatusQueues> queues)
      : queues_(std::move(queues)) {}

  std::unique_ptr<StatusQueues> queues_;
  StatusMessage receiveBuffer_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_BOOST_COMM_H_
