#include "gui/scene_read/window/read_share.h"

#include <algorithm>
#include <utility>

namespace zephal {
namespace {

// What the reads take when the machine cannot tell what it can spare: no
// bound of the share's (the read's own allowance still holds).
constexpr int64_t kUnbounded = int64_t{1} << 60;

// The part of what the machine can spare that the reads of one window may
// take at once.
constexpr int64_t kShareDivisor = 2;

// The part of all the machine's memory that the reads leave to the user's
// other programs, whatever the windows that read: the floor below which no
// read goes on.
constexpr int64_t kKeptForOtherProgramsDivisor = 8;

// How long the share's figure holds before a read that begins while none
// goes on looks at the machine again.
constexpr std::chrono::seconds kLookAgainAfter(60);

// This machine, looked at again and again.
SceneReadShare::MachineLook ThisMachine() {
  const auto look = std::make_shared<MachineMemoryLook>();
  return [look] { return look->Now(); };
}

}  // namespace

SceneReadShare::SceneReadShare(MachineLook look)
    : look_(look != nullptr ? std::move(look) : ThisMachine()),
      bytes_(kUnbounded) {}

SceneReadShare& SceneReadShare::OfThisProcess() {
  // Never destroyed: reads may go on in other threads while the process
  // ends.
  static SceneReadShare* const share = new SceneReadShare;
  return *share;
}

std::unique_ptr<SceneReadShare::Part> SceneReadShare::Begin() {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (!looked_ || (parts_.empty() && now - looked_at_ >= kLookAgainAfter)) {
    const int64_t spare = look_().spare;
    // Unknown now: the figure last known holds.
    if (spare > 0) bytes_ = spare / kShareDivisor;
    looked_ = true;
    looked_at_ = now;
  }
  std::unique_ptr<Part> part(new Part(this, bytes_));
  parts_.push_back(part.get());
  return part;
}

SceneReadShare::Part::~Part() {
  const std::lock_guard<std::mutex> lock(share_->mutex_);
  std::vector<Part*>& parts = share_->parts_;
  parts.erase(std::remove(parts.begin(), parts.end(), this), parts.end());
}

bool SceneReadShare::Part::MayHold(int64_t bytes) {
  // Looked at before the lock: the other reads need not wait for the
  // system's files.
  const MachineMemory machine = share_->look_();
  const std::lock_guard<std::mutex> lock(share_->mutex_);
  held_ = std::max<int64_t>(bytes, 0);
  if (stopped_) return false;
  int64_t held_by_reads = 0;
  int64_t given_back = 0;
  for (const Part* part : share_->parts_) {
    (part->stopped_ ? given_back : held_by_reads) += part->held_;
  }
  int64_t left = share_bytes_;
  if (machine.spare >= 0 && machine.whole >= 0) {
    const int64_t above_floor = machine.spare + given_back -
                                machine.whole / kKeptForOtherProgramsDivisor;
    left = std::min(left, std::max<int64_t>(held_by_reads + above_floor, 0));
  }
  if (held_by_reads <= left) return true;
  stopped_ = true;
  left_to_reads_ = left;
  return false;
}

void SceneReadShare::Part::Hold(int64_t bytes) {
  const std::lock_guard<std::mutex> lock(share_->mutex_);
  held_ = std::max<int64_t>(bytes, 0);
}

int64_t SceneReadShare::Part::left_to_reads() const {
  const std::lock_guard<std::mutex> lock(share_->mutex_);
  return stopped_ ? left_to_reads_ : share_bytes_;
}

}  // namespace zephal
