#ifndef ZEPHAL_GUI_ENGINE_JOB_H_
#define ZEPHAL_GUI_ENGINE_JOB_H_

// One run of the engine or of the dense program for the main window, from
// the program's start to the end of the run. The job owns the program, its
// status queues, the records taken off the queue but not yet handled, the
// poll guard and the reconstruction's steps from before the run; it decides
// how the run ended in one place (DecideJobOutcome) and signals it once. The
// window shows what the job signals and keeps nothing of the job's life.
//
// The poll never runs inside itself. A message box that the window opens
// while it shows a record (a failed save) runs the poll timer in its own
// event loop; a record handled there would be handled inside another, the
// final one before those ahead of it were done. Left on the queue, the
// records of a box left open for minutes would fill it, and the engine would
// drop its final record. So a poll inside a poll only takes the waiting
// records off the queue, and the outer poll handles them in order once the
// box is closed. The same holds while the window waits for an edit of a
// file (HoldRecords): a record handled then would edit a file inside
// another edit.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/child_process.h"
#include "engine/project_folder_lock.h"
#include "engine/status_protocol.h"
#include "gui/boost_comm.h"
#include "gui/core/job_outcome.h"
#include "gui/core/status_handling.h"
#include "gui/core/step_items.h"

namespace zephal {

struct EngineJobOptions {
  // The program's path and its whole argument vector, argv[0] included.
  QString program;
  std::vector<std::string> tokens;
  // The run's log file: the program's output, both streams in order, goes
  // after what it holds (the run's start line, the earlier runs).
  QString log_path;
  // An AT run (else a dense run) of reconstruction `recon_number`.
  bool sparse = true;
  int recon_number = 0;
  // The number of models a dense run works on: the divisor of its progress.
  int dense_model_count = 0;
  // Whether a run refused before any work keeps `steps_before`, the steps
  // the reconstruction had; a new reconstruction has nothing to keep.
  bool keeps_steps = false;
  std::vector<StepItem> steps_before;
  // How often the job is polled, and how long a program asked to stop may
  // take to end before it is killed.
  int poll_interval_ms = 1000;
  int stop_wait_ms = 5000;
};

class EngineJob : public QObject {
  Q_OBJECT
  friend class NimbrelJobTest;

 public:
  // `queues` exist before the program starts: it opens them only at its
  // start. A `folder_lock`, when given, is inherited by the program, so that
  // the project folder stays locked for as long as the program runs, even
  // when this process has ended; the job lets go of its own copy once the
  // window has shown the outcome.
  EngineJob(const EngineJobOptions& options, std::unique_ptr<BoostComm> queues,
            std::unique_ptr<ProjectFolderLock> folder_lock = nullptr);
  // A job that has not ended (the window closes): the program is asked to
  // stop and killed when it does not in time, and the queues are removed.
  ~EngineJob() override;
  EngineJob(const EngineJob&) = delete;
  EngineJob& operator=(const EngineJob&) = delete;

  // Starts the program and the poll timer. A program that cannot be started
  // is found by the first poll.
  void Start();
  // One poll: handles the records waiting, then ends the job when the
  // program has ended without a final record.
  void Poll();
  // Stops the program (asked, killed when it does not end in time) and ends
  // the job as stopped by the user.
  void Cancel();
  // While held, a poll only takes the waiting records off the queue, as a
  // poll inside a poll does; the first poll after handles them in order.
  void HoldRecords(bool held) { recordsHeld_ = held; }
  bool recordsHeld() const { return recordsHeld_; }

  const EngineJobOptions& options() const { return options_; }

 signals:
  // A record other than the final one, as the window shows it.
  void recordHandled(const zephal::StatusEffect& effect);
  // The run's time so far, at every poll that leaves it running.
  void polled(qint64 elapsed_ms);
  // Once, at the end: the program has ended and the queues are gone.
  void ended(const zephal::JobOutcome& outcome);

 private:
  // Moves the records waiting on the status queue to keptRecords_.
  void KeepQueuedRecords();
  // The next record to handle: a kept one first, else one from the queue.
  bool NextRecord(StatusMessage* message);
  void HandleRecord(const StatusMessage& message);
  // Asks the program to stop, removes the queues (records still queued go
  // with them) and waits for the program's end, killing it when it takes
  // longer than stop_wait_ms; how it ended.
  ProgramEnd StopProgram();
  // Decides the outcome and signals it.
  void End(const JobEnd& end);

  EngineJobOptions options_;
  std::unique_ptr<BoostComm> queues_;
  std::unique_ptr<ProjectFolderLock> folderLock_;
  // Null when the program could not be started (startError_ says why) or
  // once it has ended.
  std::unique_ptr<ChildProcess> process_;
  QString startError_;
  QTimer timer_;
  QElapsedTimer clock_;
  // Records taken off the queue by a poll that ran inside another, oldest
  // first.
  std::deque<StatusMessage> keptRecords_;
  bool polling_ = false;
  bool recordsHeld_ = false;
  int recordsSeen_ = 0;
  bool ended_ = false;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_ENGINE_JOB_H_
