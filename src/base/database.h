#ifndef ZEPHAL_BASE_DATABASE_H_
#define ZEPHAL_BASE_DATABASE_H_

// The store through which matchers reach the descriptors of images by image
// id, and which can keep named match lists per ordered pair of image names.
//
// The in-memory store lends pointers: the descriptor blocks belong to the
// engine's per-image descriptor table, which must outlive the store. Only
// PutImagePairMatches is safe to call from several threads at once; every
// other operation assumes that no other thread writes the store meanwhile.

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/features.h"
#include "base/pair_id.h"
#include "util/types.h"

namespace zephal {

// The matches kept for one ordered pair of image names.
struct NamedImagePairMatches {
  std::string name1;
  std::string name2;
  FeatureMatches matches;
};

typedef std::pair<std::string, std::string> ImageNamePair;

class FeaturesAndMatchesDatabase {
 public:
  virtual ~FeaturesAndMatchesDatabase() = default;

  virtual bool HasImageFeatures(image_t image_id) const = 0;
  // The descriptor block of an image that must be present.
  virtual const FeatureDescriptors* ImageFeatures(image_t image_id) const = 0;
  // Enters the block of an image, replacing an earlier one.
  virtual void PutImageFeatures(image_t image_id,
                                const FeatureDescriptors* descriptors) = 0;
  virtual std::vector<image_t> ImageIds() const = 0;
  virtual size_t NumImages() const = 0;

  // The record of an ordered name pair that must be present.
  virtual NamedImagePairMatches ImagePairMatches(
      const std::string& name1, const std::string& name2) const = 0;
  virtual void PutImagePairMatches(const std::string& name1,
                                   const std::string& name2,
                                   const NamedImagePairMatches& matches) = 0;
  // Every name pair, ordered by the first name and then by the second.
  virtual std::vector<ImageNamePair> ImagePairs() const = 0;
  virtual size_t NumImagePairs() const = 0;
};

class InMemoryFeaturesAndMatchesDatabase : public FeaturesAndMatchesDatabase {
 public:
  bool HasImageFeatures(image_t image_id) const override;
  const FeatureDescriptors* ImageFeatures(image_t image_id) const override;
  void PutImageFeatures(image_t image_id,
                        const FeatureDescriptors* descriptors) override;
  std::vector<image_t> ImageIds() const override;
  size_t NumImages() const override;

  NamedImagePairMatches ImagePairMatches(
      const std::string& name1, const std::string& name2) const override;
  void PutImagePairMatches(const std::string& name1, const std::string& name2,
                           const NamedImagePairMatches& matches) override;
  std::vector<ImageNamePair> ImagePairs() const override;
  size_t NumImagePairs() const override;

 private:
  std::mutex mutex_;
  std::unordered_map<image_t, const FeatureDescriptors*> features_;
  // (a, b) and (b, a) are different entries.
  std::map<ImageNamePair, NamedImagePairMatches> matches_;
};

}  // namespace zephal

#endif  // ZEPHAL_BASE_DATABASE_H_
