#include "gui/scene_read/window/read_share.h"

#include <algorithm>
#include <utility>

#include "gui/scene_read/shared/read_budget.h"

namespace zephal {
namespace {

// What the reads take when the machine cannot tell what it can spare: no
// bound of the share's (the read's own allowance still holds).
constexpr int64_t kUnbounded = int64_t{1} << 60;

// The part of what the machine can spare that the reads may take at once.
constexpr int64_t kShareDivisor = 2;

// How long the share's figure holds before a read that begins while none
// goes on looks at the machine again.
constexpr std::chrono::seconds kLookAgainAfter(60);

}  // namespace

SceneReadShare::SceneReadShare(MachineSpare spare)
    : spare_(spare != nullptr ? std::move(spare) : MemoryTheMachineCanSpare),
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
    const int64_t spare = spare_();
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

int64_t SceneReadShare::Part::Bound() const {
  const std::lock_guard<std::mutex> lock(share_->mutex_);
  int64_t others = 0;
  for (const Part* part : share_->parts_) {
    if (part != this) others += part->held_;
  }
  return std::max<int64_t>(share_bytes_ - others, 0);
}

void SceneReadShare::Part::Hold(int64_t bytes) {
  const std::lock_guard<std::mutex> lock(share_->mutex_);
  held_ = std::max<int64_t>(bytes, 0);
}

}  // namespace zephal
