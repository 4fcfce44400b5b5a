#include "gui/engine_job.h"

#include <QDebug>
#include <QScopedValueRollback>

#include "gui/core/at_run.h"

namespace zephal {
namespace {

// How the job's program ended; `process` has ended or is null (not
// started).
ProgramEnd ProgramEndOf(const ChildProcess* process,
                        const QString& start_error) {
  ProgramEnd end;
  end.started = process != nullptr;
  end.start_error = start_error;
  if (end.started) {
    end.exited = process->exit_status().exited;
    end.code = process->exit_status().code;
    end.signal = process->exit_status().signal;
  }
  return end;
}

}  // namespace

EngineJob::EngineJob(const EngineJobOptions& options,
                     std::unique_ptr<BoostComm> queues,
                     std::unique_ptr<ProjectFolderLock> folder_lock)
    : options_(options),
      queues_(std::move(queues)),
      folderLock_(std::move(folder_lock)) {
  connect(&timer_, &QTimer::timeout, this, &EngineJob::Poll);
}

EngineJob::~EngineJob() {
  if (!ended_) StopProgram();
}

void EngineJob::Start() {
  const std::string program = options_.program.toStdString();
  qInfo().noquote() << QString::fromStdString(
      program + " " + JobCommandLineText(options_.tokens));
  SpawnOptions spawn;
  spawn.stdout_path = options_.log_path.toStdString();
  spawn.stderr_path = spawn.stdout_path;
  spawn.append_output = true;
  if (folderLock_ != nullptr) {
    spawn.inherited_descriptors.push_back(folderLock_->descriptor());
  }
  // The program keeps the queue names taken while it may use them: a window
  // started after this one is gone must not take them for left over.
  if (queues_ != nullptr && queues_->LockDescriptor() >= 0) {
    spawn.inherited_descriptors.push_back(queues_->LockDescriptor());
  }
  std::string error;
  process_ = ChildProcess::Spawn(program, options_.tokens, spawn, &error);
  startError_ = QString::fromStdString(error);
  if (process_ == nullptr) qWarning().noquote() << startError_;
  timer_.start(options_.poll_interval_ms);
  clock_.start();
}

void EngineJob::Poll() {
  if (ended_) return;
  if (polling_ || recordsHeld_) {
    KeepQueuedRecords();
    return;
  }
  const QScopedValueRollback<bool> polling(polling_, true);
  // Whether the program has ended is read before the queue is drained, so
  // a final record sent just before the end is never missed.
  const bool program_ended = process_ == nullptr || process_->Wait(1);
  StatusMessage message;
  while (!ended_ && NextRecord(&message)) HandleRecord(message);
  if (ended_) return;
  emit polled(clock_.elapsed());
  if (!program_ended) return;
  JobEnd end;
  end.records_before_end = recordsSeen_;
  end.program = ProgramEndOf(process_.get(), startError_);
  StopProgram();
  End(end);
}

void EngineJob::Cancel() {
  if (ended_) return;
  JobEnd end;
  end.stopped_by_user = true;
  end.program = StopProgram();
  End(end);
}

void EngineJob::KeepQueuedRecords() {
  while (queues_ != nullptr && queues_->Receive() == 1) {
    keptRecords_.push_back(queues_->receiveBuffer());
  }
}

bool EngineJob::NextRecord(StatusMessage* message) {
  if (!keptRecords_.empty()) {
    *message = keptRecords_.front();
    keptRecords_.pop_front();
    return true;
  }
  if (queues_ == nullptr || queues_->Receive() != 1) return false;
  *message = queues_->receiveBuffer();
  return true;
}

void EngineJob::HandleRecord(const StatusMessage& message) {
  // Any record shows that the program began its work.
  const int records_before = recordsSeen_++;
  const StatusEffect effect =
      StatusMessageEffect(message, options_.dense_model_count);
  if (!effect.handled) return;
  if (effect.action != StatusAction::kSparseFinished &&
      effect.action != StatusAction::kDenseFinished) {
    emit recordHandled(effect);
    return;
  }
  JobEnd end;
  end.records_before_end = records_before;
  end.final_record = true;
  end.final_failed = message.values[0] == kResultFailed;
  end.final_effect = effect;
  end.program = StopProgram();
  End(end);
}

ProgramEnd EngineJob::StopProgram() {
  timer_.stop();
  if (queues_ != nullptr) {
    queues_->SendStop();
    queues_.reset();
  }
  keptRecords_.clear();
  ProgramEnd end;
  if (process_ != nullptr) {
    if (!process_->Wait(options_.stop_wait_ms)) {
      process_->Kill();
      process_->Wait(-1);
    }
    end = ProgramEndOf(process_.get(), QString());
    process_.reset();
  }
  return end;
}

void EngineJob::End(const JobEnd& end) {
  ended_ = true;
  emit ended(DecideJobOutcome(end, options_.sparse, options_.keeps_steps,
                              options_.recon_number));
  // Held until the window has saved the outcome: a window that opened the
  // project in between would take the run for one that ended unseen.
  folderLock_.reset();
}

}  // namespace zephal
