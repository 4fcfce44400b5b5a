/*
 * Turns the engine's status records into readable progress and drives one run of a program.
 * Prepare creates the queues, Start spawns the program, and Follow polls the status queue and the
 * process until the program has ended. Records go to the caller's callback in arrival order, and
 * stop requests go out through the queues. A repeated interrupt kills the process instead. Start
 * must come once and before Follow, and both CHECK this.
 */
#include "engine/engine_run.h"

#include <glog/logging.h>

#include <algorithm>
#include <sstream>

namespace zephal {
namespace {

// How long one wait for a record lasts before the program is looked at.
constexpr uint32_t kRecordWaitMs = 100;

// Truncates toward zero. Any value outside 0 to 100, NaN included, becomes -1, which leaves the
// bar where it was.
int Percent(double value) {
  if (!(value >= 0 && value <= 100)) {
    return -1;
  }
  return static_cast<int>(value);
}

// Stops at kStatusMaxValues, so a large count cannot read past the array. For example, values
// {120, 2, 80, 30} with first 2 and models 2 give "80, 30".
std::string ModelCounts(const StatusMessage& record, int first, int models) {
  std::ostringstream counts;
  for (int i = 0; i < models && first + i < kStatusMaxValues; ++i) {
    counts << (i > 0 ? ", " : "") << record.values[first + i];
  }
  return counts.str();
}

}  // namespace

StatusView DescribeStatus(const StatusMessage& record) {
  StatusView view;
  const int32_t* v = record.values;
  std::ostringstream text;
  switch (record.code) {
    case kStatusExtractProgress:
      text << "Feature extraction " << v[0] << "/" << v[1];
      if (v[1] != 0) view.percent = Percent(15.0 * v[0] / v[1]);
      break;
    case kStatusMatchProgress:
      text << "Pair matching " << v[0] << "/" << v[1];
      // For example, 2 of 3 pairs gives 40 * 2 / 3 + 15 = 41.67, which is shown as 41.
      if (v[1] != 0) view.percent = Percent(40.0 * v[0] / v[1] + 15);
      break;
    case kStatusMapProgress: {
      // v[1] counts the models and is clamped to the slots after the two leading values; a
      // negative count becomes 0.
      const int models = std::max(0, std::min(v[1], kStatusMaxValues - 2));
      text << "Mapping " << v[0]
           << " images, registered: " << ModelCounts(record, 2, models);
      if (v[0] != 0 && models > 0) {
        // Only the first model's registered count moves the bar. For example, 80 of 120 images
        // gives 45 * 80 / 120 + 55 = 85.
        view.percent = Percent(45.0 * v[2] / v[0] + 55);
      }
      break;
    }
    case kStatusFeaturesDone:
      text << "Features and matches done";
      break;
    case kStatusSparseFinished:
    case kStatusDenseFinished:
      view.percent = 100;
      if (v[0] == kResultFailed) {
        text << "Failed";
      } else if (v[0] == kResultCancelled) {
        text << "Cancelled";
      } else if (record.code == kStatusSparseFinished) {
        // The values after the first two are per-model registered counts, so count - 2 is the
        // number of models.
        const int models = std::max(0, record.count - 2);
        text << (models == 0 ? "Finished without a model"
                             : "Finished: " + std::to_string(models) +
                                   " models, registered images " +
                                   ModelCounts(record, 2, models));
      } else {
        text << "Finished: " << std::max(0, record.count - 2) / 2
             << " dense products";
      }
      break;
    default:
      if (IsKnownStatusCode(record.code) && record.code != kStatusIgnored) {
        text << "Dense step " << record.code;
      } else {
        text << "Ignored record of code " << record.code;
      }
      break;
  }
  view.text = text.str();
  return view;
}

std::string ProgressLine(int percent, const std::string& text, int width) {
  // The percent is clamped before scaling, so the bar never exceeds its width. For example, 50
  // percent of 10 cells fills 5.
  const int filled = std::max(0, std::min(percent, 100)) * width / 100;
  std::ostringstream line;
  line << "[" << std::string(filled, '#') << std::string(width - filled, '.')
       << "] ";
  line.width(3);
  line << std::max(0, std::min(percent, 100));
  line << "%  " << text;
  return line.str();
}

EngineRun::EngineRun(const EngineRunOptions& options,
                     std::unique_ptr<StatusQueues> queues)
    : options_(options), queues_(std::move(queues)) {}

std::unique_ptr<EngineRun> EngineRun::Prepare(const EngineRunOptions& options,
                                              std::string* error) {
  std::unique_ptr<StatusQueues> queues =
      StatusQueues::Create(options.queue_names, error);
  if (queues == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<EngineRun>(new EngineRun(options, std::move(queues)));
}

bool EngineRun::Start(std::string* error) {
  CHECK(process_ == nullptr) << "the program was started already";
  process_ = ChildProcess::Spawn(options_.program, options_.arguments,
                                 options_.spawn, error);
  return process_ != nullptr;
}

int EngineRun::RequestStop() { return queues_->TrySendStop(kStopRequest); }

ExitStatus EngineRun::Follow(
    const std::function<void(const StatusMessage&)>& on_record,
    const std::atomic<int>* interrupt) {
  CHECK(process_ != nullptr) << "the program was not started";
  int interrupts_handled = 0;
  StatusMessage record;
  while (true) {
    // Each rise of the counter is acted on once. Reaching 1 sends the stop request, and any other
    // new value kills the process.
    if (interrupt != nullptr && interrupt->load() > interrupts_handled) {
      interrupts_handled = interrupt->load();
      if (interrupts_handled == 1) {
        RequestStop();
      } else {
        process_->Kill();
      }
    }
    const int received = queues_->WaitReceiveStatus(&record, kRecordWaitMs);
    if (received == 1) {
      on_record(record);
      continue;
    }
    // The process is checked only after a wait brought no record, so a steady stream of records is
    // handed over before the end is looked at.
    if (process_->Poll()) {
      // Whatever it sent before it ended is still queued.
      while (queues_->TryReceiveStatus(&record) == 1) {
        on_record(record);
      }
      return process_->exit_status();
    }
    if (received == 2) {
      // A queue failure should not turn the wait into a busy loop.
      process_->Wait(kRecordWaitMs);
    }
  }
}

// No interrupt is passed, so only the program's own end makes this return.
ExitStatus EngineRun::FollowAndCollect(std::vector<StatusMessage>* records) {
  return Follow(
      [records](const StatusMessage& record) { records->push_back(record); });
}

}  // namespace zephal
