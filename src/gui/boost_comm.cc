/*
 * Creates the channel by first taking the lock of the queue names, when asked, and then creating
 * the queues. Either failure returns null with the callee's message.
 */
#include "gui/boost_comm.h"

namespace zephal {

std::unique_ptr<BoostComm> BoostComm::Create(const StatusQueueNames& names,
                                             bool take_lock, std::string* error,
                                             bool* in_use,
                                             std::string* holder) {
  // Cleared first, so it reads false unless TryAcquire reports another holder.
  if (in_use != nullptr) *in_use = false;
  std::unique_ptr<StatusQueuesLock> lock;
  if (take_lock) {
    lock = StatusQueuesLock::TryAcquire(names, error, in_use, holder);
    if (lock == nullptr) return nullptr;
  }
  std::unique_ptr<StatusQueues> queues = StatusQueues::Create(names, error);
  // On failure, the lock taken above is released as its unique_ptr goes out of scope.
  if (queues == nullptr) return nullptr;
  return std::unique_ptr<BoostComm>(
      new BoostComm(std::move(lock), std::move(queues)));
}

int BoostComm::SendStop() { return queues_->TrySendStop(kStopRequest); }

int BoostComm::Receive() { return queues_->TryReceiveStatus(&receiveBuffer_); }

}  // namespace zephal
