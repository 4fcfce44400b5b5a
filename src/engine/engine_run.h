#ifndef ZEPHAL_ENGINE_ENGINE_RUN_H_
#define ZEPHAL_ENGINE_ENGINE_RUN_H_

// Running the engine (or any program that speaks the status protocol) from
// the caller's side, as tavrin-run and the engine's tests do: create the two
// queues, start the program with its argument vector, follow its status
// records, ask it to stop, and collect its exit status.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/child_process.h"
#include "engine/status_protocol.h"

namespace zephal {

struct EngineRunOptions {
  std::string program;                 // Path of the program.
  std::vector<std::string> arguments;  // Its whole argument vector.
  StatusQueueNames queue_names;
  SpawnOptions spawn;
};

// How a person reads one record: the progress bar position (-1 leaves it
// where it is) and a line of text. The bar runs 0-15 during extraction,
// 15-55 during matching and 55-100 during mapping.
struct StatusView {
  int percent = -1;
  std::string text;
};
StatusView DescribeStatus(const StatusMessage& record);

// "[#####...............]  25%  <text>" with a bar of `width` cells.
std::string ProgressLine(int percent, const std::string& text, int width = 30);

class EngineRun {
 public:
  // Creates the queues (old ones of the same names are removed first); the
  // program is not started yet, so a caller can prepare the queues.
  static std::unique_ptr<EngineRun> Prepare(const EngineRunOptions& options,
                                            std::string* error = nullptr);

  // Starts the program.
  bool Start(std::string* error = nullptr);

  StatusQueues& queues() { return *queues_; }
  ChildProcess& process() { return *process_; }
  bool started() const { return process_ != nullptr; }

  // Asks the program to stop (1 queued, 0 queue full, 2 queue failure).
  int RequestStop();

  // Follows the started program until it has ended and every record it
  // sent has been taken, handing each record to `on_record` in arrival
  // order. When `interrupt` becomes set (by a signal handler, say), the stop
  // request is sent once; a second setting to 2 or more kills the program.
  // Returns its exit status.
  ExitStatus Follow(const std::function<void(const StatusMessage&)>& on_record,
                    const std::atomic<int>* interrupt = nullptr);

  // Follow, keeping every record.
  ExitStatus FollowAndCollect(std::vector<StatusMessage>* records);

 private:
  EngineRun(const EngineRunOptions& options,
            std::unique_ptr<StatusQueues> queues);

  EngineRunOptions options_;
  std::unique_ptr<StatusQueues> queues_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_ENGINE_RUN_H_
