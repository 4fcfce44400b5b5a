#ifndef ZEPHAL_ENGINE_STATUS_SENDER_H_
#define ZEPHAL_ENGINE_STATUS_SENDER_H_

// The engine's end of the status channel: immediate sends for the codes 14
// and 15, throttled sends for the progress codes 0, 1 and 2, and the stop
// poll. Every call returns 1 (queued, or a stop request was taken), 0
// (queue full or record throttled; queue empty or another value taken) or 2
// (the queue layer failed, or the sender has no queues). Only 1 from
// PollStop asks for a stop.
//
// The progress codes share one stamp, so at most one progress record of any
// kind goes out per kStatusThrottleMs. The stamp is taken when the sender is
// made (the engine's start-up), so progress within the first interval is
// dropped. Calls are serialised by the sender.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "engine/status_protocol.h"
#include "util/tick_clock.h"

namespace zephal {

class StatusSender {
 public:
  explicit StatusSender(TickClock clock = SystemTickClock());
  ~StatusSender();
  StatusSender(const StatusSender&) = delete;
  StatusSender& operator=(const StatusSender&) = delete;

  // Takes the queues (normally opened with StatusQueues::Open); null detaches.
  void Connect(std::unique_ptr<StatusQueues> queues);
  bool IsConnected() const;

  // Immediate send; leaves the throttle stamp alone. `count` values, at most
  // kStatusMaxValues.
  int Send(int32_t code, int32_t count, const int32_t* values);
  int Send(int32_t code, std::initializer_list<int32_t> values);

  // Drops the record (0) when less than kStatusThrottleMs passed since the
  // last throttled attempt; otherwise stamps now, even if the queue then
  // turns out to be full, and sends.
  int SendThrottled(int32_t code, int32_t count, const int32_t* values);
  int SendThrottled(int32_t code, std::initializer_list<int32_t> values);

  // Takes at most one value from the stop queue; it is consumed whatever it
  // is. An empty queue leaves `received()` as it was.
  int PollStop();

  // The value last taken from the stop queue (0 before any).
  int32_t received() const;
  uint32_t last_send_tick() const;
  // The buffer of every send; values past the last count keep what an
  // earlier record left there.
  StatusMessage message() const;

 private:
  int SendLocked(int32_t code, int32_t count, const int32_t* values);

  mutable std::mutex mutex_;
  TickClock clock_;
  uint32_t last_send_tick_ = 0;
  StatusMessage message_;
  int32_t received_ = 0;
  std::unique_ptr<StatusQueues> queues_;
};

// The engine-wide sender, created (and its stamp taken) on first use; the
// engine's program connects it before main. Stages report and poll through
// it. Without queues every call returns 2.
StatusSender& EngineStatusSender();

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_STATUS_SENDER_H_
