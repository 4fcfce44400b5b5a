/*
 * Holds the options shared by all matchers and the cascade-hashing matcher. The constructor copies
 * and checks the options. The cascade-hashing matcher hashes each added image once into a map
 * keyed by image id, and MatchPair looks both ids up and hands the hashed images with their
 * descriptor blocks to the hasher. The hasher is built by the first AddImage or AddImages, and
 * adding must end before matching, which only reads the map and the hasher.
 */
#include "engine/feature_matcher.h"

#include <glog/logging.h>

#include <algorithm>
#include <future>
#include <utility>

#include "util/threading.h"

namespace zephal {

void FeatureMatcher::Options::Check() const {
  CHECK_GT(ratio, 0);
  CHECK_GE(min_num_matches, 0);
  CHECK_GE(max_distance, 0);
}

FeatureMatcher::FeatureMatcher(const Options& options,
                               FeaturesAndMatchesDatabase* database)
    : use_ratio_test_(options.use_ratio_test),
      ratio_(options.ratio),
      min_num_matches_(options.min_num_matches),
      max_distance_(options.max_distance),
      database_(CHECK_NOTNULL(database)) {
  // Runs after the members are copied; a failing check is fatal, so no matcher exists with a ratio
  // ≤ 0 or a negative limit.
  options.Check();
}

void FeatureMatcher::AddImage(image_t /*image_id*/) {}

void FeatureMatcher::Prepare() {}

std::vector<ImageNamePair> FeatureMatcher::ImagePairs() const {
  return image_pairs_;
}

void FeatureMatcher::BuildImagePairs(
    const std::vector<std::string>& image_names) {
  image_pairs_.clear();
  const size_t num_images = image_names.size();
  if (num_images > 1) {
    // n·(n−1)/2 pairs, for example 6 for four names.
    image_pairs_.reserve(num_images * (num_images - 1) / 2);
  }
  for (size_t i = 0; i < num_images; ++i) {
    for (size_t j = i + 1; j < num_images; ++j) {
      image_pairs_.emplace_back(image_names[i], image_names[j]);
    }
  }
}

double FeatureMatcher::EffectiveRatio() const {
  return use_ratio_test_ ? static_cast<double>(ratio_) : 1.0;
}

CascadeHashingFeatureMatcher::CascadeHashingFeatureMatcher(
    const Options& options, FeaturesAndMatchesDatabase* database)
    : FeatureMatcher(options, database) {}

void CascadeHashingFeatureMatcher::AddImage(const image_t image_id) {
  const FeatureDescriptors* descriptors = database_->ImageFeatures(image_id);
  EnsureHasher();
  hashed_images_[image_id] = cascade_hasher_->HashDescriptors(*descriptors);
}

void CascadeHashingFeatureMatcher::AddImages(
    const std::vector<image_t>& image_ids, const int num_threads) {
  // The descriptors are fetched on the calling thread before any worker starts, so the workers
  // never touch the store.
  std::vector<const FeatureDescriptors*> descriptors;
  for (const image_t image_id : image_ids) {
    descriptors.push_back(database_->ImageFeatures(image_id));
  }
  EnsureHasher();
  // Each worker writes only its own slot k and needs no lock; the map is filled afterwards on this
  // thread in list order, so a repeated id keeps its last hashing, as with AddImage calls one
  // after another.
  std::vector<HashedImage> hashed(image_ids.size());
  {
    // No more workers than images, and at least one even for an empty list.
    ThreadPool pool(std::min(EffectiveThreadCount(num_threads),
                             std::max(1, static_cast<int>(image_ids.size()))));
    std::vector<std::future<void>> done;
    for (size_t k = 0; k < image_ids.size(); ++k) {
      done.push_back(pool.AddTask([this, &descriptors, &hashed, k]() {
        hashed[k] = cascade_hasher_->HashDescriptors(*descriptors[k]);
      }));
    }
    // Waits for every task before the pool goes out of scope and the results are moved into the
    // map.
    for (std::future<void>& task : done) task.get();
  }
  for (size_t k = 0; k < image_ids.size(); ++k) {
    hashed_images_[image_ids[k]] = std::move(hashed[k]);
  }
}

bool CascadeHashingFeatureMatcher::MatchPair(
    const FeatureDescriptors& descriptors1,
    const FeatureDescriptors& descriptors2, const image_t image_id1,
    const image_t image_id2, FeatureMatches* matches) const {
  const auto hashed1 = hashed_images_.find(image_id1);
  const auto hashed2 = hashed_images_.find(image_id2);
  if (hashed1 == hashed_images_.end() || hashed2 == hashed_images_.end()) {
    return false;
  }
  // Squared once, in double precision, then kept as a float.
  const float max_squared_distance =
      static_cast<float>(max_distance_ * max_distance_);
  cascade_hasher_->MatchHashed(hashed1->second, descriptors1, hashed2->second,
                               descriptors2, EffectiveRatio(),
                               max_squared_distance, matches);
  // The count includes any records that `matches` held before the call, not only the new ones.
  return matches->size() >= static_cast<size_t>(min_num_matches_);
}

void CascadeHashingFeatureMatcher::EnsureHasher() {
  // Built once: later images are hashed with the same projections, so the hashes of every image
  // can be compared.
  if (cascade_hasher_) {
    return;
  }
  const int descriptor_dimension = CascadeHasher::kDescriptorDimension;
  cascade_hasher_ = std::make_unique<CascadeHasher>();
  CHECK(cascade_hasher_->Initialize(descriptor_dimension))
      << "Could not initialize the cascade hasher.";
}

std::unique_ptr<FeatureMatcher> CreateFeatureMatcher(
    const int strategy, const FeatureMatcher::Options& options,
    FeaturesAndMatchesDatabase* database) {
  if (strategy == kCascadeHashingMatchingStrategy) {
    return std::make_unique<CascadeHashingFeatureMatcher>(options, database);
  }
  // LOG(FATAL) ends the program; the return only completes the function for the compiler.
  LOG(FATAL) << "Invalid matching strategy specified.";
  return nullptr;
}

}  // namespace zephal
