#ifndef ZEPHAL_ENGINE_FEATURE_MATCHER_H_
#define ZEPHAL_ENGINE_FEATURE_MATCHER_H_

// Descriptor matchers behind one interface. A matcher is given the images of
// a run (their descriptors come from a feature store), prepares what it needs
// per image once, and then matches the descriptor blocks of image pairs, one
// direction per call: for rows of the first block it finds rows of the
// second. Matches carry the squared Euclidean descriptor distance.
//
// Typical use by the pair-matching stage, with one store for the stage:
//
//   InMemoryFeaturesAndMatchesDatabase store;
//   store.PutImageFeatures(1, &descriptors_of_image_1);  // ... every image
//   CascadeHashingFeatureMatcher matcher(options, &store);
//   matcher.AddImage(1);                                  // ... every image
//   // then, from any number of threads at once:
//   matcher.MatchPair(descriptors1, descriptors2, 1, 2, &matches_1_to_2);

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/database.h"
#include "base/features.h"
#include "engine/cascade_hasher.h"
#include "util/types.h"

namespace zephal {

class FeatureMatcher {
 public:
  struct Options {
    // False replaces `ratio` by 1.0, which every best candidate passes (the
    // test is inclusive), so only the distance limit applies.
    bool use_ratio_test = true;
    // A match needs best distance <= ratio² · second-best distance.
    float ratio = 0.8f;
    // MatchPair reports success from this many matches on.
    int32_t min_num_matches = 15;
    // Largest descriptor distance (before squaring) of a match.
    double max_distance = 0.4;

    // Fatal on the first field out of range.
    void Check() const;
  };

  // The store is lent: it must outlive the matcher.
  FeatureMatcher(const Options& options, FeaturesAndMatchesDatabase* database);
  virtual ~FeatureMatcher() = default;

  // Prepares one image of the store for matching. Does nothing here.
  virtual void AddImage(image_t image_id);
  // Called once after the images are added. Does nothing here.
  virtual void Prepare();
  // A copy of the name pairs filled by BuildImagePairs.
  virtual std::vector<ImageNamePair> ImagePairs() const;
  // Matches rows of `descriptors1` (image `image_id1`) to rows of
  // `descriptors2` (image `image_id2`) and appends the matches; true when
  // `matches` then holds at least `min_num_matches` records.
  virtual bool MatchPair(const FeatureDescriptors& descriptors1,
                         const FeatureDescriptors& descriptors2,
                         image_t image_id1, image_t image_id2,
                         FeatureMatches* matches) const = 0;

  // Every pair (name i, name j) with i < j, in order.
  void BuildImagePairs(const std::vector<std::string>& image_names);

 protected:
  // The ratio of the ratio test: `ratio`, or 1.0 without the test.
  double EffectiveRatio() const;

  bool use_ratio_test_;
  float ratio_;
  int32_t min_num_matches_;
  double max_distance_;
  FeaturesAndMatchesDatabase* database_;
  std::vector<ImageNamePair> image_pairs_;
};

// Matching by cascade hashing (engine/cascade_hasher.h). Every image is
// hashed once when it is added, all with the same projections; MatchPair
// then only reads the hashed images and may run on several threads at once.
// AddImage must not overlap with other calls.
class CascadeHashingFeatureMatcher : public FeatureMatcher {
 public:
  CascadeHashingFeatureMatcher(const Options& options,
                               FeaturesAndMatchesDatabase* database);

  // Hashes the image's descriptors from the store (fatal when the store
  // lacks the image), replacing an earlier hashing of the same id. The first
  // call builds the hasher, which reseeds the process-wide random engine.
  void AddImage(image_t image_id) override;

  // AddImage for each id in order, the hashing spread over `num_threads`
  // workers (<= 0: one per hardware thread); the result is that of the
  // calls one after another.
  void AddImages(const std::vector<image_t>& image_ids, int num_threads);

  // False, leaving `matches` alone, when either image was never added. The
  // descriptor blocks must be the ones the images were hashed from.
  bool MatchPair(const FeatureDescriptors& descriptors1,
                 const FeatureDescriptors& descriptors2, image_t image_id1,
                 image_t image_id2, FeatureMatches* matches) const override;

  // The hasher, once the first image was added (null before).
  const CascadeHasher* cascade_hasher() const { return cascade_hasher_.get(); }

 private:
  void EnsureHasher();

  std::unique_ptr<CascadeHasher> cascade_hasher_;
  std::map<image_t, HashedImage> hashed_images_;
};

// The matching strategies that CreateFeatureMatcher knows.
constexpr int kCascadeHashingMatchingStrategy = 1;

// A matcher of the given strategy over the lent store; any strategy but
// kCascadeHashingMatchingStrategy is fatal.
std::unique_ptr<FeatureMatcher> CreateFeatureMatcher(
    int strategy, const FeatureMatcher::Options& options,
    FeaturesAndMatchesDatabase* database);

}  // namespace zephal

#endif  // ZEPHAL_ENGINE_FEATURE_MATCHER_H_
