/*
 * Implements StatusSender with one mutex guarding the record buffer, throttle stamp, last stop
 * value and queues, so calls from several stages serialise. Both Send forms and both SendThrottled
 * forms end in SendLocked, which fills the buffer before it looks for queues. PollStop reads the
 * stop queue under the same lock.
 */
#include "engine/status_sender.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

namespace zephal {

StatusSender::StatusSender(TickClock clock)
    : clock_(std::move(clock)), last_send_tick_(clock_()) {}

StatusSender::~StatusSender() = default;

void StatusSender::Connect(std::unique_ptr<StatusQueues> queues) {
  std::lock_guard<std::mutex> lock(mutex_);
  queues_ = std::move(queues);
}

bool StatusSender::IsConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queues_ != nullptr;
}

int StatusSender::Send(int32_t code, int32_t count, const int32_t* values) {
  std::lock_guard<std::mutex> lock(mutex_);
  return SendLocked(code, count, values);
}

int StatusSender::Send(int32_t code, std::initializer_list<int32_t> values) {
  return Send(code, static_cast<int32_t>(values.size()), values.begin());
}

int StatusSender::SendThrottled(int32_t code, int32_t count,
                                const int32_t* values) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t now = clock_();
  // In the sender test, with a 3000 ms interval, stamp kStartUp + 3500 and now kStartUp + 6500
  // (wrapped past zero) give exactly 3000, so the record goes out.
  if (TicksSince(last_send_tick_, now) < kStatusThrottleMs) {
    return 0;
  }
  last_send_tick_ = now;
  return SendLocked(code, count, values);
}

int StatusSender::SendThrottled(int32_t code,
                                std::initializer_list<int32_t> values) {
  return SendThrottled(code, static_cast<int32_t>(values.size()),
                       values.begin());
}

int StatusSender::PollStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queues_ == nullptr) {
    return 2;
  }
  int32_t value = 0;
  const int result = queues_->TryReceiveStop(&value);
  if (result != 1) {
    return result;
  }
  // The value is kept whatever it is. Only kStopRequest turns into 1, and any other value returns
  // 0.
  received_ = value;
  return value == kStopRequest ? 1 : 0;
}

int32_t StatusSender::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

uint32_t StatusSender::last_send_tick() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_send_tick_;
}

StatusMessage StatusSender::message() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return message_;
}

int StatusSender::SendLocked(int32_t code, int32_t count,
                             const int32_t* values) {
  CHECK_GE(count, 0);
  CHECK_LE(count, kStatusMaxValues);
  message_.code = code;
  message_.count = count;
  // The buffer is filled before the null check, so message() shows the last attempt even without
  // queues. Values past count keep their old contents.
  std::copy(values, values + count, message_.values);
  if (queues_ == nullptr) {
    return 2;
  }
  return queues_->TrySendStatus(message_);
}

StatusSender& EngineStatusSender() {
  // The sender is never deleted, so calls made while other statics are being destroyed still find
  // it.
  static StatusSender* const sender = new StatusSender();
  return *sender;
}

}  // namespace zephal
