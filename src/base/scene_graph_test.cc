/*
 * Tests SceneGraph, where matches between two images become correspondences stored from both sides
 * and counted per image and per image pair. Self-matches, indices past an image's point count and
 * matches that would link a point twice to the same other image are skipped, each with a warning
 * line on standard output. A randomized test checks the graph against PlainGraph, a naive model
 * built on the same rule. Further tests cover what Finalize drops and keeps, the transitive search
 * on small and large components, two-view points, and the fatal check on adding an image twice.
 */
#include "base/scene_graph.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

#include "util/random_seed.h"

namespace zephal {
namespace {

using Corrs = std::vector<Correspondence>;

// Adds the matches and returns what was written to standard output.
std::string AddCapturingOutput(SceneGraph* graph, image_t image_id1,
                               image_t image_id2,
                               const FeatureMatches& matches) {
  // Capture starts before the call, so the warnings AddCorrespondences prints go into the returned
  // string and not the test log.
  testing::internal::CaptureStdout();
  graph->AddCorrespondences(image_id1, image_id2, matches);
  return testing::internal::GetCapturedStdout();
}

// at() throws std::out_of_range for a pair never recorded; the test below reads the pair (1, 2) as
// (2, 1), so either order gives the same id.
point2D_t PairCount(const SceneGraph& graph, image_t id1, image_t id2) {
  return graph.ImagePairs().at(ComposePairId(id1, id2));
}

TEST(SceneGraph, CorrespondencesAreSymmetricAndCounted) {
  SceneGraph graph;
  graph.AddImage(1, 3);
  graph.AddImage(2, 3);
  // Point 0 of image 1 matches point 1 of image 2, and point 2 of image 1 matches point 0 of image
  // 2.
  graph.AddCorrespondences(1, 2, {{0, 1}, {2, 0}});
  graph.Finalize();

  // Each side lists the other image and point, so the match {0, 1} is found from image 1 point 0
  // and from image 2 point 1.
  EXPECT_EQ(graph.FindCorrespondences(1, 0), Corrs({{2, 1}}));
  EXPECT_EQ(graph.FindCorrespondences(2, 1), Corrs({{1, 0}}));
  // Point 1 of image 1 was matched by neither pair.
  EXPECT_FALSE(graph.HasCorrespondences(1, 1));
  EXPECT_EQ(graph.ImageCorrespondenceCount(1), 2);
  EXPECT_EQ(graph.ImageObservationCount(2), 2);
  EXPECT_EQ(PairCount(graph, 2, 1), 2);
  // Each pair is (point in image 2, point in image 1) when asked as (2, 1): (0, 2) is the match
  // {2, 0} seen from image 2.
  const auto between = graph.CorrespondencesBetweenImages(2, 1);
  ASSERT_EQ(between.size(), 2);
  EXPECT_EQ(between[0], std::make_pair(point2D_t(0), point2D_t(2)));
  EXPECT_EQ(between[1], std::make_pair(point2D_t(1), point2D_t(0)));
}

TEST(SceneGraph, BadMatchesAreSkippedWithWarnings) {
  SceneGraph graph;
  graph.AddImage(2, 5);
  graph.AddImage(3, 5);
  graph.AddImage(5, 5);

  // A self-match rejects the whole list with one warning and creates no pair entry.
  EXPECT_EQ(AddCapturingOutput(&graph, 5, 5, {{0, 1}}),
            "WARNING: Cannot use self-matches for image_id=5\n");
  EXPECT_EQ(graph.ImagePairs().count(ComposePairId(5, 5)), 0);

  // An empty list prints nothing, yet the pair is recorded with a count of 0.
  EXPECT_EQ(AddCapturingOutput(&graph, 2, 5, {}), "");
  EXPECT_EQ(PairCount(graph, 2, 5), 0);

  // {0, 1} is added; {0, 2} is refused because point 0 of image 2 already has a partner in image
  // 3, and {3, 1} because point 1 of image 3 already has one in image 2.
  EXPECT_EQ(AddCapturingOutput(&graph, 2, 3, {{0, 1}, {0, 2}, {3, 1}}),
            "WARNING: Duplicate correspondence between point2D_idx=0 in "
            "image_id=2 and point2D_idx=2 in image_id=3\n"
            "WARNING: Duplicate correspondence between point2D_idx=3 in "
            "image_id=2 and point2D_idx=1 in image_id=3\n");
  // Range comes before the duplicate check and warns once per bad index: {7, 1} and {4, 9} give
  // one warning each, {6, 8} gives two, and {7, 1} is never reported as a duplicate.
  EXPECT_EQ(AddCapturingOutput(&graph, 2, 3, {{7, 1}, {4, 9}, {6, 8}}),
            "WARNING: point2D_idx=7 in image_id=2 does not exist\n"
            "WARNING: point2D_idx=9 in image_id=3 does not exist\n"
            "WARNING: point2D_idx=6 in image_id=2 does not exist\n"
            "WARNING: point2D_idx=8 in image_id=3 does not exist\n");
  // Of the six matches offered for (2, 3), only {0, 1} was counted.
  EXPECT_EQ(PairCount(graph, 2, 3), 1);
  EXPECT_EQ(graph.ImageCorrespondenceCount(2), 1);
  EXPECT_EQ(graph.ImageCorrespondenceCount(3), 1);
  EXPECT_EQ(graph.FindCorrespondences(3, 1), Corrs({{2, 0}}));
  // Point 2 of image 3 stays unmatched because {0, 2} was refused.
  EXPECT_TRUE(graph.FindCorrespondences(3, 2).empty());

  // The missing image is reported before anything is counted.
  EXPECT_THROW(graph.AddCorrespondences(2, 9, {{0, 0}}), std::out_of_range);
  // Image 9 was never added, so the throw leaves image 2's count unchanged.
  EXPECT_EQ(graph.ImageCorrespondenceCount(2), 1);
}

// The graph's rule, kept naively: a match is added unless an index is out of
// range, it is a self-match, or one of its points already corresponds to a
// point of the other image.
struct PlainGraph {
  // Point count of each image, used for the range check.
  std::map<image_t, size_t> num_points;
  // Keyed by (image, point); values keep insertion order because the test compares them to
  // FindCorrespondences element by element.
  std::map<std::pair<image_t, point2D_t>, Corrs> corrs;
  // (image, point, other image): a point may gain at most one partner in each other image.
  std::set<std::tuple<image_t, point2D_t, image_t>> linked;
  // Created on the first list for a pair, even one that adds nothing.
  std::map<image_pair_t, point2D_t> pair_counts;
  int num_warnings = 0;

  void Add(image_t id1, image_t id2, const FeatureMatches& matches) {
    // One warning for the whole list and no pair entry, as the graph does for (5, 5).
    if (id1 == id2) {
      ++num_warnings;
      return;
    }
    // operator[] makes the entry at 0 before any match is checked, matching the graph's 0 count
    // for an empty list.
    point2D_t& count = pair_counts[ComposePairId(id1, id2)];
    for (const FeatureMatch& m : matches) {
      const point2D_t idx1 = m.point2D_idx1;
      const point2D_t idx2 = m.point2D_idx2;
      // at() would throw for an unknown image; the random ids always fall in 1 to kNumImages.
      if (idx1 >= num_points.at(id1) || idx2 >= num_points.at(id2)) {
        // One warning per index out of range, so a match with both bad gives two.
        num_warnings +=
            (idx1 >= num_points.at(id1)) + (idx2 >= num_points.at(id2));
      } else if (linked.count({id1, idx1, id2}) > 0 ||
                 linked.count({id2, idx2, id1}) > 0) {
        ++num_warnings;
      } else {
        // Both directions are appended, as the graph stores them.
        corrs[{id1, idx1}].emplace_back(id2, idx2);
        corrs[{id2, idx2}].emplace_back(id1, idx1);
        linked.insert({id1, idx1, id2});
        linked.insert({id2, idx2, id1});
        ++count;
      }
    }
  }
};

TEST(SceneGraph, SameGraphAsThePlainRuleOnRandomLists) {
  // Small images and many lists, so that points meet again through other
  // pairs, pairs come again in either order, and duplicates, self-matches
  // and indices out of range all occur.
  std::mt19937 rng(FixedRandomSeed().value_or(1));
  constexpr image_t kNumImages = 6;
  SceneGraph graph;
  PlainGraph plain;
  for (image_t id = 1; id <= kNumImages; ++id) {
    // 8 to 15 points, while match indices below reach 16, so some fall out of range.
    const size_t num_points = 8 + rng() % 8;
    graph.AddImage(id, num_points);
    plain.num_points[id] = num_points;
  }
  std::string output;
  for (int list = 0; list < 60; ++list) {
    // id1 and id2 are drawn independently and may be equal, giving self-matches.
    const image_t id1 = 1 + rng() % kNumImages;
    const image_t id2 = 1 + rng() % kNumImages;
    FeatureMatches matches;
    // 0 to 11 matches, so empty lists occur too.
    const int num_matches = static_cast<int>(rng() % 12);
    for (int k = 0; k < num_matches; ++k) {
      matches.emplace_back(rng() % 17, rng() % 17);
    }
    output += AddCapturingOutput(&graph, id1, id2, matches);
    plain.Add(id1, id2, matches);
  }

  int num_warnings = 0;
  // Counts every "WARNING" in the captured text; each message format above holds it once, and pos
  // + 1 resumes the search past the last hit.
  for (size_t pos = output.find("WARNING"); pos != std::string::npos;
       pos = output.find("WARNING", pos + 1)) {
    ++num_warnings;
  }
  EXPECT_EQ(num_warnings, plain.num_warnings);
  // Copied into a std::map so it compares directly with plain.pair_counts.
  const std::map<image_pair_t, point2D_t> pair_counts(
      graph.ImagePairs().begin(), graph.ImagePairs().end());
  EXPECT_EQ(pair_counts, plain.pair_counts);
  for (image_t id = 1; id <= kNumImages; ++id) {
    point2D_t num_correspondences = 0;
    // plain.corrs[] inserts an empty list for a point never matched, which must match the graph's
    // empty result.
    for (point2D_t idx = 0; idx < plain.num_points[id]; ++idx) {
      const Corrs& expected = plain.corrs[{id, idx}];
      EXPECT_EQ(graph.FindCorrespondences(id, idx), expected)
          << "image " << id << " point " << idx;
      num_correspondences += static_cast<point2D_t>(expected.size());
    }
    // An image's count is the sum of its points' list sizes.
    EXPECT_EQ(graph.ImageCorrespondenceCount(id), num_correspondences);
  }
}

TEST(SceneGraph, FinalizeDropsImagesWithoutObservationsButKeepsPairs) {
  SceneGraph graph;
  graph.AddImage(1, 2);
  graph.AddImage(2, 2);
  graph.AddImage(3, 2);
  graph.AddCorrespondences(1, 2, {{0, 0}});
  testing::internal::CaptureStdout();
  // Image 3 has 2 points, so {0, 5} is refused and image 3 gets no observation; the warning is
  // captured only to keep it out of the log.
  graph.AddCorrespondences(1, 3, {{0, 5}});
  testing::internal::GetCapturedStdout();
  graph.Finalize();

  EXPECT_FALSE(graph.ExistsImage(3));
  // The pair entry survives Finalize with its count of 0, though image 3 is gone.
  EXPECT_EQ(PairCount(graph, 1, 3), 0);
  EXPECT_THROW(graph.ImageObservationCount(3), std::out_of_range);
  EXPECT_EQ(graph.ImageObservationCount(1), 1);
  // Image 1 has 2 points, so index 2 is out of range.
  EXPECT_THROW(graph.FindCorrespondences(1, 2), std::out_of_range);
}

// (1, 0) - (2, 0) - (3, 0), and with `close` also (3, 0) - (1, 0).
SceneGraph ChainGraph(bool close) {
  // Each image has 2 points; only point 0 is linked, and point 1 stays unmatched.
  SceneGraph graph;
  for (image_t image_id = 1; image_id <= 3; ++image_id) {
    graph.AddImage(image_id, 2);
  }
  graph.AddCorrespondences(1, 2, {{0, 0}});
  graph.AddCorrespondences(2, 3, {{0, 0}});
  if (close) {
    graph.AddCorrespondences(3, 1, {{0, 0}});
  }
  graph.Finalize();
  return graph;
}

TEST(SceneGraph, TransitiveCorrespondencesOnChainAndTriangle) {
  const SceneGraph chain = ChainGraph(false);
  // Depth 0 finds nothing; depth 1 gives the direct partners.
  EXPECT_TRUE(chain.CollectTransitiveCorrespondences(1, 0, 0).empty());
  EXPECT_EQ(chain.CollectTransitiveCorrespondences(1, 0, 1), Corrs({{2, 0}}));
  // Depth 2 reaches image 3 through image 2; the start point is left out and the order shown is
  // the one expected.
  EXPECT_EQ(chain.CollectTransitiveCorrespondences(1, 0, 2),
            Corrs({{3, 0}, {2, 0}}));
  // A depth beyond the component's size adds nothing more.
  EXPECT_EQ(chain.CollectTransitiveCorrespondences(1, 0, 5),
            Corrs({{3, 0}, {2, 0}}));
  EXPECT_TRUE(chain.CollectTransitiveCorrespondences(1, 1, 2).empty());

  const SceneGraph triangle = ChainGraph(true);
  EXPECT_EQ(triangle.CollectTransitiveCorrespondences(1, 0, 1),
            triangle.FindCorrespondences(1, 0));
  // Image 3 is reachable directly and through image 2, yet each point appears once.
  EXPECT_EQ(triangle.CollectTransitiveCorrespondences(1, 0, 2),
            Corrs({{3, 0}, {2, 0}}));
}

TEST(SceneGraph, TransitiveSearchOverLargeComponentFindsEachPointOnce) {
  // A star of 60 images around image 0's point 0, then a second ring: the
  // search outgrows the short linear scan.
  SceneGraph graph;
  // Images 1 to 120 with one point each: image 1 links to images 2 to 60, and each image k of
  // those to k + 60, so 59 + 59 = 118 points are reachable and image 61 is not.
  const image_t kNumImages = 60;
  for (image_t image_id = 1; image_id <= 2 * kNumImages; ++image_id) {
    graph.AddImage(image_id, 1);
  }
  for (image_t image_id = 2; image_id <= kNumImages; ++image_id) {
    graph.AddCorrespondences(1, image_id, {{0, 0}});
    graph.AddCorrespondences(image_id, image_id + kNumImages, {{0, 0}});
  }
  graph.Finalize();
  const Corrs found = graph.CollectTransitiveCorrespondences(1, 0, 3);
  EXPECT_EQ(found.size(), 2 * (kNumImages - 1));
  std::set<image_t> image_ids;
  for (const Correspondence& corr : found) {
    image_ids.insert(corr.image_id);
  }
  // Distinct image ids mean no point was returned twice, since each image has one point.
  EXPECT_EQ(image_ids.size(), found.size());
  EXPECT_EQ(image_ids.count(1), 0);
}

TEST(SceneGraph, TwoViewPoints) {
  const SceneGraph chain = ChainGraph(false);
  // Point 0 of image 2 has two partners.
  EXPECT_FALSE(chain.IsTwoViewPoint(2, 0));
  // Point 0 of image 1 has one direct partner but sits in a chain of three images, and is not a
  // two-view point; in the pair below it is.
  EXPECT_FALSE(chain.IsTwoViewPoint(1, 0));
  EXPECT_FALSE(chain.IsTwoViewPoint(1, 1));

  SceneGraph pair;
  pair.AddImage(1, 1);
  pair.AddImage(2, 1);
  pair.AddCorrespondences(1, 2, {{0, 0}});
  EXPECT_TRUE(pair.IsTwoViewPoint(1, 0));
  EXPECT_TRUE(pair.IsTwoViewPoint(2, 0));
  // Each image in the pair has 1 point, so index 1 is out of range; the pair is never finalized.
  EXPECT_THROW(pair.IsTwoViewPoint(1, 1), std::out_of_range);
}

TEST(SceneGraphDeathTest, AddingAnImageTwiceIsFatal) {
  SceneGraph graph;
  graph.AddImage(4, 1);
  // The regex escapes the parentheses of the check's text.
  EXPECT_DEATH(graph.AddImage(4, 1),
               "Check failed: !ExistsImage\\(image_id\\)");
}

}  // namespace
}  // namespace zephal
