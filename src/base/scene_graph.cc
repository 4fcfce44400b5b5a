/*
 * Implements the correspondence graph as a map from image id to per-2D-point correspondence lists,
 * plus a map from pair id to counts. AddCorrespondences writes each accepted match into both
 * images' lists and keeps the image and pair counters equal to what it actually adds; Finalize
 * then counts observations and drops images left without any correspondence. Every query reaches
 * the lists through at, so a missing image or an index past its points throws std::out_of_range.
 */
#include "base/scene_graph.h"

#include <glog/logging.h>

#include <algorithm>
#include <iostream>
#include <unordered_set>

#include "util/string.h"

namespace zephal {

bool SceneGraph::ExistsImage(const image_t image_id) const {
  return images_.count(image_id) > 0;
}

void SceneGraph::AddImage(const image_t image_id, const size_t num_points2D) {
  // Adding the same id twice fails the CHECK; the image starts with one empty list per 2D point.
  CHECK(!ExistsImage(image_id));
  images_[image_id].corrs.resize(num_points2D);
}

void SceneGraph::AddCorrespondences(const image_t image_id1,
                                    const image_t image_id2,
                                    const FeatureMatches& matches) {
  // Tested before the image lookups, so a self-match of a missing image warns instead of throwing.
  if (image_id1 == image_id2) {
    std::cout << "WARNING: Cannot use self-matches for image_id=" << image_id1
              << std::endl;
    return;
  }

  Image& image1 = images_.at(image_id1);
  Image& image2 = images_.at(image_id2);
  // The pair count is created at 0 on the pair's first list, and first_list tells whether that
  // happened.
  const auto [pair, first_list] =
      image_pairs_.try_emplace(ComposePairId(image_id1, image_id2), 0);
  point2D_t& num_pair_corrs = pair->second;

  // Whether a point already corresponds to a point of the other image, in
  // constant time: only the pair's own correspondences can say so, so there
  // are none before the pair's first list of matches, and those of its
  // earlier lists are marked when it comes again.
  std::vector<char> linked1(image1.corrs.size(), 0);
  std::vector<char> linked2(image2.corrs.size(), 0);
  if (!first_list) {
    for (size_t idx1 = 0; idx1 < image1.corrs.size(); ++idx1) {
      for (const Correspondence& corr : image1.corrs[idx1]) {
        if (corr.image_id == image_id2) {
          linked1[idx1] = 1;
          linked2[corr.point2D_idx] = 1;
        }
      }
    }
  }

  // Count every match first and take back the ones that are rejected.
  const point2D_t num_matches = static_cast<point2D_t>(matches.size());
  // Five matches of which two are rejected raise each counter by 5 and then lower it by 2, a net
  // 3, equal to the correspondences added.
  image1.num_correspondences += num_matches;
  image2.num_correspondences += num_matches;
  num_pair_corrs += num_matches;

  const auto reject = [&]() {
    image1.num_correspondences -= 1;
    image2.num_correspondences -= 1;
    num_pair_corrs -= 1;
  };

  for (const FeatureMatch& match : matches) {
    const point2D_t idx1 = match.point2D_idx1;
    const point2D_t idx2 = match.point2D_idx2;
    const bool valid_idx1 = idx1 < image1.corrs.size();
    const bool valid_idx2 = idx2 < image2.corrs.size();

    if (valid_idx1 && valid_idx2) {
      // The flags also cover matches earlier in this same list, so a second match of an already
      // matched point is rejected as a duplicate.
      if (linked1[idx1] || linked2[idx2]) {
        reject();
        std::cout << FormatString(
                         "WARNING: Duplicate correspondence between "
                         "point2D_idx=%d in image_id=%d and point2D_idx=%d in "
                         "image_id=%d",
                         idx1, image_id1, idx2, image_id2)
                  << std::endl;
      } else {
        // Both directions are written so lookups from either image agree.
        image1.corrs[idx1].emplace_back(image_id2, idx2);
        image2.corrs[idx2].emplace_back(image_id1, idx1);
        linked1[idx1] = 1;
        linked2[idx2] = 1;
      }
    } else {
      // An out-of-range index rejects the match even when the other index is valid, with a warning
      // for each bad side.
      reject();
      if (!valid_idx1) {
        std::cout
            << FormatString(
                   "WARNING: point2D_idx=%d in image_id=%d does not exist",
                   idx1, image_id1)
            << std::endl;
      }
      if (!valid_idx2) {
        std::cout
            << FormatString(
                   "WARNING: point2D_idx=%d in image_id=%d does not exist",
                   idx2, image_id2)
            << std::endl;
      }
    }
  }
}

void SceneGraph::Finalize() {
  // Erasing returns the next iterator, which keeps the loop valid while images are removed.
  for (auto it = images_.begin(); it != images_.end();) {
    Image& image = it->second;
    image.num_observations = 0;
    // The lists are only read after this, so their spare capacity from emplace_back is released.
    for (std::vector<Correspondence>& corrs : image.corrs) {
      corrs.shrink_to_fit();
      if (!corrs.empty()) {
        image.num_observations += 1;
      }
    }
    if (image.num_observations == 0) {
      it = images_.erase(it);
    } else {
      ++it;
    }
  }
}

// 0 for every image until Finalize runs, since only Finalize sets it.
point2D_t SceneGraph::ImageObservationCount(const image_t image_id) const {
  return images_.at(image_id).num_observations;
}

point2D_t SceneGraph::ImageCorrespondenceCount(const image_t image_id) const {
  return images_.at(image_id).num_correspondences;
}

bool SceneGraph::HasCorrespondences(const image_t image_id,
                                    const point2D_t point2D_idx) const {
  return !FindCorrespondences(image_id, point2D_idx).empty();
}

const std::vector<Correspondence>& SceneGraph::FindCorrespondences(
    const image_t image_id, const point2D_t point2D_idx) const {
  return images_.at(image_id).corrs.at(point2D_idx);
}

std::vector<Correspondence> SceneGraph::CollectTransitiveCorrespondences(
    const image_t image_id, const point2D_t point2D_idx,
    const uint64_t transitivity) const {
  // One step needs no search: a copy of the point's own list, in its order.
  if (transitivity == 1) {
    return FindCorrespondences(image_id, point2D_idx);
  }
  if (!HasCorrespondences(image_id, point2D_idx)) {
    return {};
  }

  // Every visited point is in `found` exactly once, so `found` doubles as the
  // visited set: scanned directly while short (the usual track), through a
  // hash set once it grows.
  constexpr size_t kMaxLinearScan = 32;
  // Shifts the image id 32 bits up and ors in the point index, giving one integer per 2D point for
  // the hash set.
  const auto key = [](const Correspondence& corr) {
    return (static_cast<uint64_t>(corr.image_id) << 32) | corr.point2D_idx;
  };
  std::vector<Correspondence> found = {{image_id, point2D_idx}};
  std::unordered_set<uint64_t> visited;
  const auto visit = [&](const Correspondence& corr) {
    if (found.size() <= kMaxLinearScan) {
      if (std::find(found.begin(), found.end(), corr) != found.end()) {
        return;
      }
      found.push_back(corr);
      // Crossing the threshold copies every found point into the hash set once, so later visits
      // rely on the set alone.
      if (found.size() > kMaxLinearScan) {
        for (const Correspondence& visited_corr : found) {
          visited.insert(key(visited_corr));
        }
      }
    } else if (visited.insert(key(corr)).second) {
      found.push_back(corr);
    }
  };

  size_t layer_begin = 0;
  size_t layer_end = 1;
  // Start A with list {B}, and B with {A, C}, at transitivity 2: step 0 finds B, step 1 skips A
  // and finds C, giving A B C, returned as C B.
  for (uint64_t step = 0; step < transitivity; ++step) {
    for (size_t i = layer_begin; i < layer_end; ++i) {
      // Copy: `visit` may reallocate `found`.
      const Correspondence corr = found[i];
      for (const Correspondence& next :
           images_.at(corr.image_id).corrs.at(corr.point2D_idx)) {
        visit(next);
      }
    }
    // No new point in this layer means later steps would find none either, so the search ends
    // early.
    if (found.size() == layer_end) {
      break;
    }
    layer_begin = layer_end;
    layer_end = found.size();
  }

  // Drop the start point by moving the last one found into its place.
  found.front() = found.back();
  // With transitivity 0 only the start point is in found, so the result is empty.
  found.pop_back();
  return found;
}

std::vector<std::pair<point2D_t, point2D_t>>
SceneGraph::CorrespondencesBetweenImages(const image_t image_id1,
                                         const image_t image_id2) const {
  std::vector<std::pair<point2D_t, point2D_t>> corrs_between;
  const Image& image1 = images_.at(image_id1);
  // Only image 1's lists are scanned; because correspondences are stored in both directions, image
  // 2's lists would give the same pairs.
  for (point2D_t idx1 = 0; idx1 < image1.corrs.size(); ++idx1) {
    for (const Correspondence& corr : image1.corrs[idx1]) {
      if (corr.image_id == image_id2) {
        corrs_between.emplace_back(idx1, corr.point2D_idx);
      }
    }
  }
  return corrs_between;
}

bool SceneGraph::IsTwoViewPoint(const image_t image_id,
                                const point2D_t point2D_idx) const {
  const std::vector<Correspondence>& corrs =
      FindCorrespondences(image_id, point2D_idx);
  // False also for a point with no correspondence.
  if (corrs.size() != 1) {
    return false;
  }
  return FindCorrespondences(corrs[0].image_id, corrs[0].point2D_idx).size() ==
         1;
}

}  // namespace zephal
