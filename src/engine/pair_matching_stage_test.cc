/*
 * Tests of the pair-matching stage on synthetic scenes and on rendered photographs. Each test
 * fills the shared run state with one camera and a list of images through AddCamera and AddImage.
 * It then runs MatchImagePairs, either through Run, which records the result, stop, progress marks
 * and console text, or directly. Finally it checks the stored pairs and the pair table. The run
 * state outlives a test, so both fixtures reset it on the way in and on the way out.
 */
#include "engine/pair_matching_stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/pair_matrix.h"
#include "base/run_state.h"
#include "engine/extraction_stage.h"
#include "engine/feature_extraction.h"
#include "engine/sift_kit.h"
#include "testing/synthetic_photos.h"
#include "testing/synthetic_scene.h"

namespace zephal {
namespace {

// A pair-table cell as (row, column); every expected cell has the earlier image as its row.
typedef std::pair<uint32_t, uint32_t> Cell;

// What one Run call saw; `result` stays 0 when the stage throws instead of returning.
struct Outcome {
  int result = 0;
  bool stopped = false;
  std::vector<StoredPair> stored;
  std::vector<int32_t> progress_marks;
  std::string console;
};

// One camera without a focal prior for every image.
void AddCamera(bool prior_focal_length) {
  Camera camera;
  camera.SetCameraId(1);
  camera.ConfigureModelByName("SIMPLE_PINHOLE", 1000, 1000, 800);
  camera.SetPriorFocalLength(prior_focal_length);
  // Every image refers to camera id 1, so a second call replaces the first camera rather than
  // adding one.
  camera_records[1] = camera;
}

void AddImage(const FeatureKeypoints& keypoints,
              const FeatureDescriptors& descriptors) {
  Image image;
  // Ids count from 1 while names count from 0: the first image gets id 1 and "image0.jpg". The
  // four lists grow together, so index k names the same image in each.
  image.SetImageId(static_cast<image_t>(image_records.size() + 1));
  image.SetCameraId(1);
  image.SetName("image" + std::to_string(image_records.size()) + ".jpg");
  image_names.push_back(image.Name());
  image_records.push_back(image);
  image_keypoints.push_back(keypoints);
  image_descriptors.push_back(descriptors);
}

// The stored cells of the pair table in walk order.
std::vector<Cell> StoredCells() {
  std::vector<Cell> cells;
  // Iterating the table yields only stored cells, which makes this the order the expectations
  // list.
  for (const auto& entry : pair_matrix) {
    cells.emplace_back(entry.first.row, entry.first.column);
  }
  return cells;
}

class PairMatchingStageTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetRunState(); }

  // The images of a synthetic scene of exact pixels (AddSceneImages).
  void SetUpScene(int num_points, int num_images) {
    // Reset here too, because one test may build several scenes in a loop (14 and then 15 points).
    ResetRunState();
    testing::SyntheticSceneOptions scene_options;
    scene_options.num_cameras = num_images;
    scene_options.num_points = num_points;
    // A fixed seed gives the same scene on every call, so repeated runs compare like with like.
    scene_options.seed = 3;
    const testing::SyntheticScene scene =
        testing::MakeSyntheticScene(scene_options);
    AddCamera(/*prior_focal_length=*/false);
    AddSceneImages(scene);
  }

  // Image c shows every point of the scene from camera c; a point has the
  // same descriptor in every image, its features an order of their own in
  // every image but the first.
  static void AddSceneImages(const testing::SyntheticScene& scene) {
    // Pose 0 is the reference: image 0 comes from the first side of pair (0, 1), and image c from
    // the second side of pair (0, c). Four poses thus give images 0 to 3.
    for (size_t c = 1; c < scene.poses.size(); ++c) {
      // The same seed gives the same descriptors and order for every c.
      const testing::SyntheticFeaturePair pair =
          testing::MakeSyntheticFeaturePair(scene, 0, static_cast<int>(c), 0.0,
                                            7);
      if (c == 1) AddImage(pair.keypoints1, pair.descriptors1);
      AddImage(pair.keypoints2, pair.descriptors2);
    }
  }

  static PairMatchingOptions SingleWorker() {
    PairMatchingOptions options;
    options.num_threads = 1;
    return options;
  }

  // Runs the stage; `stop_at_poll` > 0 asks for a stop at that poll.
  static Outcome Run(const PairMatchingOptions& options, int stop_at_poll = 0) {
    Outcome outcome;
    int polls = 0;
    PairMatchingStatus status;
    // Every progress report must carry the full image count, not the number finished.
    status.send_progress = [&](int32_t mark, int32_t num_images) {
      EXPECT_EQ(num_images, static_cast<int32_t>(image_keypoints.size()));
      outcome.progress_marks.push_back(mark);
    };
    // Polls count from 1, so the default `stop_at_poll` of 0 never asks for a stop.
    status.poll_stop = [&]() { return ++polls == stop_at_poll; };
    ::testing::internal::CaptureStdout();
    try {
      // When the stage throws, `result` keeps its initial 0 and `stopped` records the stop
      // instead.
      outcome.result = MatchImagePairs(options, status, &outcome.stored);
    } catch (const VornException& exception) {
      EXPECT_STREQ(exception.what(), "User Interrupt");
      outcome.stopped = true;
    }
    outcome.console = ::testing::internal::GetCapturedStdout();
    return outcome;
  }
};

TEST_F(PairMatchingStageTest, WithoutImagesOnlyTheTwoStartLinesArePrinted) {
  ResetRunState();
  const Outcome outcome = Run(PairMatchingOptions());
  EXPECT_EQ(outcome.result, 1);
  // With no images there are no pairs, so nothing but the two start lines is printed.
  EXPECT_EQ(outcome.console, "Start Matching\nStart Matching2\n");
  EXPECT_TRUE(outcome.progress_marks.empty());
  EXPECT_EQ(pair_matrix.size(), 0u);
}

TEST_F(PairMatchingStageTest, FifteenMutualMatchesGoOnAndFourteenAreDropped) {
  // So few features are searched exactly by the kd-tree (hashing needs
  // more features than that to fill its buckets).
  for (const int num_points : {14, 15}) {
    SetUpScene(num_points, 2);
    const Outcome outcome = Run(SingleWorker());
    EXPECT_EQ(outcome.result, 1);
    // The table is sized n x n even when it stays empty; Empty() is what tells whether any cell
    // was stored.
    EXPECT_EQ(pair_matrix.size(), 2u);
    if (num_points == 14) {
      EXPECT_TRUE(pair_matrix.Empty());
      continue;
    }
    ASSERT_EQ(outcome.stored.size(), 1u) << outcome.console;
    EXPECT_EQ(outcome.stored[0].num_putative, 15u);
    // V = 15 is at or below the default min_num_inliers of 100, so the pair ends
    // epipolar-filtered, hence the trailing '#'.
    EXPECT_EQ(outcome.console,
              "Start Matching\nStart Matching2\nstart\nend\n"
              "0#1#15#15#15#3#\nstart\nend\n");
  }
}

TEST_F(PairMatchingStageTest, TheInlierCountChoosesHowAPairEnds) {
  // Every one of the 40 putative matches is an inlier: V = 40.
  struct Case {
    int max_num_inliers;  // A
    int min_num_inliers;  // B
    PairBand band;
    const char* line;
  };
  // Traced with V = 40. (40, 10): 40 >= 40 gives estimated. (41, 40): 40 <= 40 gives epipolar
  // filtering and the extra '#'. (41, 39): 39 < 40 < 41 gives guided. (30, 50): 40 >= 30 gives
  // estimated even though B exceeds A.
  const Case kCases[] = {
      {40, 10, PairBand::kEstimated, "0#1#40#40#40#3\n"},
      {41, 40, PairBand::kEpipolarFiltered, "0#1#40#40#40#3#\n"},
      {41, 39, PairBand::kGuided, "0#1#40#40#40#3\n"},
      {30, 50, PairBand::kEstimated, "0#1#40#40#40#3\n"},
  };
  SetUpScene(40, 2);
  for (const Case& c : kCases) {
    PairMatchingOptions options = SingleWorker();
    options.guided_max_num_inliers = c.max_num_inliers;
    options.guided_min_num_inliers = c.min_num_inliers;
    const Outcome outcome = Run(options);
    ASSERT_EQ(outcome.stored.size(), 1u) << c.line;
    EXPECT_EQ(outcome.stored[0].band, c.band) << c.line;
    // The leading newline anchors the match to the start of a line. The text "...3\n" cannot be
    // found inside "...3#\n", so the trailing '#' is checked as well.
    EXPECT_NE(outcome.console.find(std::string("\n") + c.line),
              std::string::npos)
        << c.line << outcome.console;
    const TwoViewGeometry* geometry = pair_matrix.Find(0, 1);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->config, kConfigUncalibrated);
    EXPECT_EQ(geometry->inlier_matches.size(), 40u);
  }
}

TEST_F(PairMatchingStageTest, TheWalkPairsEachImageWithItsEarlierImages) {
  struct Case {
    bool exhaustive;
    int window;
    std::vector<Cell> cells;
  };
  // Exhaustive mode pairs each image with all earlier ones, giving 6 cells for 4 images. A window
  // of 2 drops (0, 3), and a window of 1 keeps only neighbours. Windows of 0 or below store
  // nothing, yet all four images still report progress.
  const Case kCases[] = {
      {true, 0, {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}},
      {false, 2, {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}},
      {false, 1, {{0, 1}, {1, 2}, {2, 3}}},
      {false, 0, {}},
      {false, -1, {}},
  };
  SetUpScene(60, 4);
  for (const Case& c : kCases) {
    // One and three workers must store the same cells in the same walk order.
    for (const int num_threads : {1, 3}) {
      PairMatchingOptions options;
      options.num_threads = num_threads;
      options.exhaustive = c.exhaustive;
      options.sequential_window = c.window;
      const Outcome outcome = Run(options);
      EXPECT_EQ(StoredCells(), c.cells) << c.exhaustive << " " << c.window;
      // Every image reports, even without a pair; the mark only rises.
      ASSERT_EQ(outcome.progress_marks.size(), 4u);
      for (size_t k = 1; k < 4; ++k) {
        // Workers can finish out of order, but the mark is the highest image finished, so it never
        // falls.
        EXPECT_GE(outcome.progress_marks[k], outcome.progress_marks[k - 1]);
      }
      EXPECT_EQ(outcome.progress_marks.back(), 3);
    }
  }
}

TEST_F(PairMatchingStageTest, AStopEndsTheStageAndKeepsTheStoredPairs) {
  SetUpScene(60, 4);
  // The poll after image 1 sees the stop: images 2 and 3 are skipped.
  const Outcome outcome = Run(SingleWorker(), /*stop_at_poll=*/2);
  EXPECT_TRUE(outcome.stopped);
  // The stage itself raises the shared flag when it honours the stop.
  EXPECT_EQ(user_interrupted.load(), 1);
  EXPECT_EQ(StoredCells(), std::vector<Cell>({{0, 1}}));
  EXPECT_EQ(outcome.progress_marks, std::vector<int32_t>({0, 1}));
}

TEST_F(PairMatchingStageTest, AStopSeenBeforeTheStageStillEndsIt) {
  SetUpScene(60, 3);
  // A flag raised before the run skips no pair: all three cells of three images are stored, and
  // the exception comes only after them.
  user_interrupted = 1;
  const Outcome outcome = Run(SingleWorker());
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(StoredCells().size(), 3u);
}

TEST(PairRandomSeed, DiffersBetweenPairsAndStages) {
  // A seed depends on the order of row and column, and on the stage seed.
  EXPECT_EQ(PairRandomSeed(0, 1, 2), PairRandomSeed(0, 1, 2));
  EXPECT_NE(PairRandomSeed(0, 1, 2), PairRandomSeed(0, 2, 1));
  EXPECT_NE(PairRandomSeed(0, 1, 2), PairRandomSeed(1, 1, 2));
  EXPECT_NE(PairRandomSeed(0, 0, 1), PairRandomSeed(0, 0, 2));
}

// Three rendered photographs of a known scene, extracted once for all tests
// of the suite.
class RenderedPhotosTest : public ::testing::Test {
 protected:
  struct Photos {
    testing::SyntheticPhotoSet set;
    std::vector<FeatureKeypoints> keypoints;
    std::vector<FeatureDescriptors> descriptors;
  };

  // The lambda runs once, and its heap object is never freed, so extraction happens once for the
  // whole suite. Any EXPECT inside it is charged to whichever test first calls this.
  static const Photos& TheRenderedPhotos() {
    static const Photos* photos = [] {
      auto made = new Photos;
      testing::SyntheticPhotoSetOptions set_options;
      set_options.num_views = 3;
      set_options.width = 360;
      set_options.height = 270;
      set_options.focal_length = 330;
      set_options.baseline = 0.5;
      made->set = testing::MakeSyntheticPhotoSet(set_options);
      testing::SyntheticPhotoOptions photo_options;
      // Photos are rendered in grey rather than RGB.
      photo_options.rgb = false;
      SiftExtractionOptions sift_options;
      sift_options.max_num_features = 1500;
      std::unique_ptr<SiftKit> kit = CreateSiftKit();
      // The extractor must be set up on the kit before any photograph is extracted with it.
      EXPECT_TRUE(MakeSiftGpuExtractor(sift_options, kit.get()));
      for (const testing::SyntheticView& view : made->set.views) {
        const PhotographFeatures features = ExtractLoadedPhotograph(
            sift_options,
            testing::RenderSyntheticPhoto(made->set.scene, view, photo_options),
            kit.get());
        EXPECT_TRUE(features.extracted);
        made->keypoints.push_back(features.keypoints);
        made->descriptors.push_back(features.descriptors);
      }
      return made;
    }();
    return *photos;
  }

  void SetUp() override {
    ResetRunState();
    const Photos& photos = TheRenderedPhotos();
    Camera camera;
    camera.SetCameraId(1);
    // These numbers repeat the focal length, width and height given to the rendered set.
    camera.ConfigureModelByName("SIMPLE_RADIAL", 330, 360, 270);
    camera_records[1] = camera;
    for (size_t k = 0; k < photos.keypoints.size(); ++k) {
      AddImage(photos.keypoints[k], photos.descriptors[k]);
    }
  }
  void TearDown() override { ResetRunState(); }
};

// The distance in pixels of keypoint b of view i from the true epipolar line
// of keypoint a of view j, on undistorted points.
double TrueEpipolarDistance(const testing::SyntheticView& view_j,
                            const testing::SyntheticView& view_i,
                            const FeatureKeypoint& a,
                            const FeatureKeypoint& b) {
  // With poses that map world to camera, the motion from view j to view i is R = Ri·Rjᵀ and t = ti
  // − R·tj.
  const Eigen::Matrix3d R = view_i.pose.R * view_j.pose.R.transpose();
  const Eigen::Vector3d t = view_i.pose.t - R * view_j.pose.t;
  Eigen::Matrix3d t_cross;
  // The skew matrix makes t_cross·v equal t × v, so E = [t]× R is the essential matrix.
  t_cross << 0, -t(2), t(1), t(2), 0, -t(0), -t(1), t(0), 0;
  const Eigen::Matrix3d E = t_cross * R;
  const Eigen::Vector3d x_j =
      view_j.camera.PixelToNormalized(Eigen::Vector2d(a.x, a.y)).homogeneous();
  const Eigen::Vector3d x_i =
      view_i.camera.PixelToNormalized(Eigen::Vector2d(b.x, b.y)).homogeneous();
  const Eigen::Vector3d line = E * x_j;
  // |x_i·l| / ‖(l0, l1)‖ is the point-to-line distance in normalised coordinates. Multiplying by
  // the focal length turns it into pixels, so 0.006 × 330 ≈ 2 pixels.
  return std::abs(x_i.dot(line)) / line.head<2>().norm() *
         view_i.camera.FocalLength();
}

TEST_F(RenderedPhotosTest, KeptMatchesSatisfyTheTrueEpipolarGeometry) {
  const Photos& photos = TheRenderedPhotos();
  // Bands (A, B) that send every pair one way.
  const std::pair<int, int> kBands[] = {
      {1, 0}, {1000000, 15}, {1000000, 1000000}};
  const PairBand kExpected[] = {PairBand::kEstimated, PairBand::kGuided,
                                PairBand::kEpipolarFiltered};
  for (const bool use_kd_tree : {true, false}) {
    for (int b = 0; b < 3; ++b) {
      PairMatchingOptions options;
      options.use_kd_tree = use_kd_tree;
      options.guided_max_num_inliers = kBands[b].first;
      options.guided_min_num_inliers = kBands[b].second;
      std::vector<StoredPair> stored;
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(MatchImagePairs(options, PairMatchingStatus(), &stored), 1);
      ::testing::internal::GetCapturedStdout();
      ASSERT_EQ(StoredCells(), std::vector<Cell>({{0, 1}, {0, 2}, {1, 2}}))
          << use_kd_tree << " " << b;
      size_t num_verified = 0;
      size_t num_final = 0;
      for (const StoredPair& pair : stored) {
        EXPECT_EQ(pair.band, kExpected[b]);
        num_verified += pair.num_verified;
        num_final += pair.num_final;
      }
      // Guided and epipolar-filtered matching find what hashing missed.
      if (!use_kd_tree && b > 0) {
        // The final matches must exceed the verified ones by more than a tenth: with 500 verified,
        // 551 or more are needed.
        EXPECT_GT(num_final, num_verified + num_verified / 10) << b;
      }
      for (const auto& entry : pair_matrix) {
        const PairCell cell = entry.first;
        const FeatureMatches& matches = entry.second->inlier_matches;
        EXPECT_GE(matches.size(), 100u) << cell.row << " " << cell.column;
        // Real features on rendered texture: a stray match or two may sit
        // a few pixels off.
        size_t num_close = 0;
        size_t num_near = 0;
        for (const FeatureMatch& match : matches) {
          const double distance = TrueEpipolarDistance(
              photos.set.views[cell.row], photos.set.views[cell.column],
              photos.keypoints[cell.row][match.point2D_idx1],
              photos.keypoints[cell.column][match.point2D_idx2]);
          if (distance < 2.0) ++num_close;
          if (distance < 8.0) ++num_near;
        }
        // Integer division rounds the bar down. For 150 matches it means 142 within 2 pixels and
        // 148 within 8.
        EXPECT_GE(num_close, matches.size() * 95 / 100)
            << use_kd_tree << " " << b;
        EXPECT_GE(num_near, matches.size() * 99 / 100)
            << use_kd_tree << " " << b;
      }
    }
  }
}

// The pair table in walk order: cells, matches and F.
struct TableCopy {
  std::vector<Cell> cells;
  std::vector<std::vector<std::pair<point2D_t, point2D_t>>> matches;
  std::vector<Eigen::Matrix3d> matrices;
};

// The copy holds plain values, so a table survives the next run, which resets the pair table.
TableCopy CopyOfPairTable() {
  TableCopy copy;
  copy.cells = StoredCells();
  for (const auto& entry : pair_matrix) {
    copy.matches.emplace_back();
    for (const FeatureMatch& match : entry.second->inlier_matches) {
      copy.matches.back().emplace_back(match.point2D_idx1, match.point2D_idx2);
    }
    copy.matrices.push_back(entry.second->F);
  }
  return copy;
}

void ExpectSameTables(const TableCopy& a, const TableCopy& b) {
  // An empty first table would make every comparison pass trivially.
  ASSERT_FALSE(a.cells.empty());
  EXPECT_EQ(a.cells, b.cells);
  EXPECT_EQ(a.matches, b.matches);
  EXPECT_EQ(a.matrices, b.matrices);
}

// Cascade hashing is exact to the bit; the kd-tree of the installed FLANN
// shuffles its points from std::random_device, so its approximate searches
// of large images may differ between runs.
TEST_F(RenderedPhotosTest, TheSameInputGivesTheSamePairTableByHashing) {
  std::vector<TableCopy> tables;
  // Two worker counts must produce bit-identical cells, matches and F.
  for (const int num_threads : {3, 2}) {
    PairMatchingOptions options;
    options.use_kd_tree = false;
    options.num_threads = num_threads;
    options.guided_max_num_inliers = 300;
    options.guided_min_num_inliers = 30;
    ::testing::internal::CaptureStdout();
    MatchImagePairs(options, PairMatchingStatus());
    ::testing::internal::GetCapturedStdout();
    tables.push_back(CopyOfPairTable());
  }
  ExpectSameTables(tables[0], tables[1]);
}

// Noisy pixels and outliers make the verification's random draws matter.
TEST_F(PairMatchingStageTest, TheSameInputGivesTheSamePairTableOnAnyWorkers) {
  ResetRunState();
  testing::SyntheticSceneOptions scene_options;
  scene_options.num_cameras = 5;
  scene_options.num_points = 120;
  // Pixel noise and a 40 % share of outliers leave robust estimation with real choices to make.
  scene_options.pixel_noise = 1.5;
  scene_options.outlier_ratio = 0.4;
  scene_options.seed = 5;
  const testing::SyntheticScene scene =
      testing::MakeSyntheticScene(scene_options);
  AddCamera(/*prior_focal_length=*/true);
  AddSceneImages(scene);
  std::vector<TableCopy> tables;
  // The first table is compared with those from four and three workers.
  for (const int num_threads : {1, 4, 3}) {
    PairMatchingOptions options;
    options.num_threads = num_threads;
    // A tighter verification error makes the inlier set more sensitive to which samples are drawn.
    options.two_view_max_error = 2.0;
    Run(options);
    tables.push_back(CopyOfPairTable());
  }
  ExpectSameTables(tables[0], tables[1]);
  ExpectSameTables(tables[0], tables[2]);
}

}  // namespace
}  // namespace zephal
