/*
 * Keeps borrowed descriptor pointers in an unordered map keyed by image id, and match records in
 * an ordered map keyed by the name pair. Because the second map is ordered, ImagePairs comes out
 * sorted. Only PutImagePairMatches takes the mutex.
 */
#include "base/database.h"

#include "at/lookup.h"

namespace zephal {

bool InMemoryFeaturesAndMatchesDatabase::HasImageFeatures(
    const image_t image_id) const {
  return features_.count(image_id) > 0;
}

const FeatureDescriptors* InMemoryFeaturesAndMatchesDatabase::ImageFeatures(
    const image_t image_id) const {
  // Returns the stored pointer itself; a missing id is handled by LookupOrFatal.
  return LookupOrFatal(features_, image_id);
}

void InMemoryFeaturesAndMatchesDatabase::PutImageFeatures(
    const image_t image_id, const FeatureDescriptors* descriptors) {
  // Overwrites any earlier pointer for this id; the old block is not released here.
  features_[image_id] = descriptors;
}

// The order follows the unordered map's iteration, not sorted by id.
std::vector<image_t> InMemoryFeaturesAndMatchesDatabase::ImageIds() const {
  std::vector<image_t> image_ids;
  image_ids.reserve(features_.size());
  for (const auto& entry : features_) {
    image_ids.push_back(entry.first);
  }
  return image_ids;
}

size_t InMemoryFeaturesAndMatchesDatabase::NumImages() const {
  return features_.size();
}

NamedImagePairMatches InMemoryFeaturesAndMatchesDatabase::ImagePairMatches(
    const std::string& name1, const std::string& name2) const {
  // Returns a copy of the stored record.
  return LookupOrFatal(matches_, ImageNamePair(name1, name2));
}

void InMemoryFeaturesAndMatchesDatabase::PutImagePairMatches(
    const std::string& name1, const std::string& name2,
    const NamedImagePairMatches& matches) {
  // Readers take no lock, so they must not run alongside this call.
  std::lock_guard<std::mutex> lock(mutex_);
  matches_[ImageNamePair(name1, name2)] = matches;
}

std::vector<ImageNamePair> InMemoryFeaturesAndMatchesDatabase::ImagePairs()
    const {
  std::vector<ImageNamePair> image_pairs;
  image_pairs.reserve(matches_.size());
  for (const auto& entry : matches_) {
    image_pairs.push_back(entry.first);
  }
  return image_pairs;
}

size_t InMemoryFeaturesAndMatchesDatabase::NumImagePairs() const {
  return matches_.size();
}

}  // namespace zephal
