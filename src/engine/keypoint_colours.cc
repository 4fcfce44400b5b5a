#include "engine/keypoint_colours.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/reconstruction_export.h"
#include "base/run_state.h"
#include "util/bitmap.h"

namespace zephal {
namespace {

// The colours of the image's photograph at its 2D points; false when the
// photograph cannot be read.
bool ReadColours(const Image& image, FeatureColours* colours) {
  Bitmap photograph;
  if (!photograph.Read(image.Name(), /*as_rgb=*/true)) {
    return false;
  }
  *colours = SamplePointColours(photograph, image);
  return true;
}

// The same photograph sampled at the same positions.
bool SameSamples(const Image& a, const Image& b) {
  if (a.Name() != b.Name() || a.NumPoints2D() != b.NumPoints2D()) {
    return false;
  }
  for (point2D_t idx = 0; idx < a.NumPoints2D(); ++idx) {
    if (a.Point2D(idx).XY() != b.Point2D(idx).XY()) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Photographs decoded ahead, each taken by the first thread that gets to it
// (a background worker, or the mapper asking for it).
class KeypointColours::Prefetch {
 public:
  explicit Prefetch(std::unordered_map<image_t, Image> images)
      : images_(std::move(images)) {
    for (const auto& [image_id, image] : images_) {
      queue_.push_back(image_id);
      states_[image_id] = State::kQueued;
    }
    const int num_threads = std::min<int>(kNumPrefetchThreads, queue_.size());
    for (int i = 0; i < num_threads; ++i) {
      workers_.emplace_back([this] { Work(); });
    }
  }

  ~Prefetch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    for (std::thread& worker : workers_) {
      worker.join();
    }
  }

  enum class Outcome { kNotQueued, kUnreadable, kRead };

  // The colours of `image` if it was queued with the same photograph and 2D
  // points, decoding it now unless a worker has or does.
  Outcome Take(const Image& image, FeatureColours* colours) {
    const image_t image_id = image.ImageId();
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = images_.find(image_id);
    if (found == images_.end() || !SameSamples(found->second, image)) {
      return Outcome::kNotQueued;
    }
    if (states_.at(image_id) == State::kQueued) {
      states_[image_id] = State::kDecoding;
      lock.unlock();
      Decode(found->second);
      lock.lock();
    }
    done_.wait(lock, [&] { return states_.at(image_id) == State::kDone; });
    Result& result = results_.at(image_id);
    const Outcome outcome =
        result.readable ? Outcome::kRead : Outcome::kUnreadable;
    *colours = std::move(result.colours);
    results_.erase(image_id);
    images_.erase(found);
    return outcome;
  }

  int NumRead() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return num_read_;
  }

 private:
  enum class State { kQueued, kDecoding, kDone };

  struct Result {
    bool readable = false;
    FeatureColours colours;
  };

  void Work() {
    for (;;) {
      const Image* image = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!queue_.empty() && !cancelled_) {
          const image_t next = queue_.back();
          queue_.pop_back();
          if (states_.at(next) == State::kQueued) {
            states_[next] = State::kDecoding;
            image = &images_.at(next);
            break;
          }
        }
      }
      if (image == nullptr) {
        return;
      }
      Decode(*image);
    }
  }

  // Decodes the photograph of an image this thread has marked kDecoding;
  // its entry stays in images_ until the state is kDone.
  void Decode(const Image& image) {
    Result result;
    try {
      result.readable = ReadColours(image, &result.colours);
    } catch (const std::exception&) {
      // Out of memory ahead of time: the photograph counts as unreadable,
      // as it would when read on demand.
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++num_read_;
    results_[image.ImageId()] = std::move(result);
    states_[image.ImageId()] = State::kDone;
    done_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::unordered_map<image_t, Image> images_;
  std::unordered_map<image_t, State> states_;
  std::unordered_map<image_t, Result> results_;
  // Image ids in the order the workers take them (from the back).
  std::vector<image_t> queue_;
  int num_read_ = 0;
  bool cancelled_ = false;
  std::vector<std::thread> workers_;
};

KeypointColours::KeypointColours() = default;
KeypointColours::KeypointColours(KeypointColours&&) noexcept = default;
KeypointColours& KeypointColours::operator=(KeypointColours&&) noexcept =
    default;
KeypointColours::~KeypointColours() = default;

KeypointColours KeypointColours::FromRunState() {
  KeypointColours colours;
  for (size_t i = 0; i < image_colours.size() && i < image_records.size();
       ++i) {
    if (!image_colours[i].empty() &&
        image_colours[i].size() == image_keypoints.at(i).size()) {
      colours.colours_[image_records[i].ImageId()] = image_colours[i];
    }
  }
  std::unordered_map<image_t, Image> ahead;
  for (const auto& [image_id, image] : loaded_images) {
    if (colours.colours_.count(image_id) == 0 && image.NumPoints2D() > 0) {
      ahead.emplace(image_id, image);
    }
  }
  if (!ahead.empty()) {
    colours.prefetch_ = std::make_unique<Prefetch>(std::move(ahead));
  }
  return colours;
}

int KeypointColours::NumPhotographsRead() const {
  return num_read_ + (prefetch_ ? prefetch_->NumRead() : 0);
}

bool KeypointColours::SampleImage(const Image& image) {
  FeatureColours colours;
  Prefetch::Outcome outcome = Prefetch::Outcome::kNotQueued;
  if (prefetch_) {
    outcome = prefetch_->Take(image, &colours);
  }
  if (outcome == Prefetch::Outcome::kNotQueued) {
    ++num_read_;
    outcome = ReadColours(image, &colours) ? Prefetch::Outcome::kRead
                                           : Prefetch::Outcome::kUnreadable;
  }
  if (outcome == Prefetch::Outcome::kUnreadable) {
    unreadable_.insert(image.ImageId());
    return false;
  }
  colours_.insert_or_assign(image.ImageId(), std::move(colours));
  return true;
}

bool KeypointColours::ColourPoints(const image_t image_id,
                                   Reconstruction* reconstruction) {
  const Image& image = reconstruction->Image(image_id);
  auto found = colours_.find(image_id);
  if (found == colours_.end() || found->second.size() != image.NumPoints2D()) {
    if (unreadable_.count(image_id) > 0 || !SampleImage(image)) {
      return false;
    }
    found = colours_.find(image_id);
  }
  ColourPointsFromPointColours(image_id, found->second, reconstruction);
  return true;
}

}  // namespace zephal
