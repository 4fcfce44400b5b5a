/*
 * Tests the option manager on fresh defaults, duplicate-free key registration, Reset, Check's
 * failure reports and writing ".ini" files, both directly and beside each model of a
 * reconstruction manager. kKeyDefaults is the expected default of every typed key. It is compared
 * against the file that a fresh manager with all groups writes, and its size fixes the expected
 * key count. File tests use a temporary folder fixture for their paths.
 */
#include "sfm/option_manager.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/reconstruction_manager.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// Every typed key with its default, as a fresh manager with all groups
// added writes it.
struct KeyDefault {
  // The full key as written, section and name joined by '.'.
  const char* key;
  // Integers are compared as doubles too; all of them here are small enough to be exact.
  double value;  // bools as 0/1
};

// Holds 65 keys: the 2 log keys, 1 extraction key, 1 matching key, 8 adjustment keys and 53 mapper
// keys. "Mapper.snapshot_path" is the only string key and is checked separately.
const KeyDefault kKeyDefaults[] = {
    {"log_to_stderr", 0},
    {"log_level", 2},
    {"SiftExtraction.max_num_features", 2000},
    {"SiftMatching.max_error", 4.0},
    {"BundleAdjustment.max_num_iterations", 100},
    {"BundleAdjustment.max_linear_solver_iterations", 200},
    {"BundleAdjustment.function_tolerance", 0},
    {"BundleAdjustment.gradient_tolerance", 0},
    {"BundleAdjustment.parameter_tolerance", 0},
    {"BundleAdjustment.refine_focal_length", 1},
    {"BundleAdjustment.refine_principal_point", 0},
    {"BundleAdjustment.refine_extra_params", 1},
    {"Mapper.min_num_matches", 15},
    {"Mapper.ignore_watermarks", 0},
    {"Mapper.multiple_models", 1},
    {"Mapper.max_num_models", 50},
    {"Mapper.max_model_overlap", 20},
    {"Mapper.min_model_size", 3},
    {"Mapper.init_image_id1", -1},
    {"Mapper.init_image_id2", -1},
    {"Mapper.init_num_trials", 200},
    {"Mapper.extract_colors", 1},
    {"Mapper.num_threads", -1},
    {"Mapper.min_focal_length_ratio", 0.1},
    {"Mapper.max_focal_length_ratio", 10.0},
    {"Mapper.max_extra_param", 1.0},
    {"Mapper.ba_refine_focal_length", 1},
    {"Mapper.ba_refine_principal_point", 0},
    {"Mapper.ba_refine_extra_params", 1},
    {"Mapper.ba_local_num_images", 6},
    {"Mapper.ba_local_max_num_iterations", 25},
    {"Mapper.ba_global_use_pba", 1},
    {"Mapper.ba_global_pba_gpu_index", -1},
    {"Mapper.ba_global_images_ratio", 1.1},
    {"Mapper.ba_global_points_ratio", 1.1},
    {"Mapper.ba_global_images_freq", 500},
    {"Mapper.ba_global_points_freq", 250000},
    {"Mapper.ba_global_max_num_iterations", 50},
    {"Mapper.ba_global_max_refinements", 5},
    {"Mapper.ba_global_max_refinement_change", 0.0005},
    {"Mapper.ba_local_max_refinements", 2},
    {"Mapper.ba_local_max_refinement_change", 0.001},
    {"Mapper.snapshot_images_freq", 0},
    {"Mapper.init_min_num_inliers", 100},
    {"Mapper.init_max_error", 4.0},
    {"Mapper.init_max_forward_motion", 0.95},
    {"Mapper.init_min_tri_angle", 16.0},
    {"Mapper.init_max_reg_trials", 2},
    {"Mapper.abs_pose_max_error", 12.0},
    {"Mapper.abs_pose_min_num_inliers", 30},
    {"Mapper.abs_pose_min_inlier_ratio", 0.25},
    {"Mapper.filter_max_reproj_error", 4.0},
    {"Mapper.filter_min_tri_angle", 1.5},
    {"Mapper.max_reg_trials", 3},
    {"Mapper.tri_max_transitivity", 1},
    {"Mapper.tri_create_max_angle_error", 2.0},
    {"Mapper.tri_continue_max_angle_error", 2.0},
    {"Mapper.tri_merge_max_reproj_error", 4.0},
    {"Mapper.tri_complete_max_reproj_error", 4.0},
    {"Mapper.tri_complete_max_transitivity", 5},
    {"Mapper.tri_re_max_angle_error", 5.0},
    {"Mapper.tri_re_min_ratio", 0.2},
    {"Mapper.tri_re_max_trials", 1},
    {"Mapper.tri_min_angle", 1.5},
    {"Mapper.tri_ignore_two_view_tracks", 1},
};

// Supplies the temporary `folder_` and `Path`, which joins a file name onto it.
class OptionManagerFilesTest : public TempFolderTest {};

TEST_F(OptionManagerFilesTest, FreshManagerWritesTheDefaultOfEveryKey) {
  // Sets the flags away from what the constructor's Reset sets, so the written 0 and 2 prove that
  // the constructor reset them.
  FLAGS_logtostderr = true;
  FLAGS_v = 0;
  OptionManager manager;
  manager.AddAllOptions();
  ASSERT_TRUE(manager.Write(Path("project.ini")));

  boost::property_tree::ptree tree;
  boost::property_tree::read_ini(Path("project.ini"), tree);
  for (const KeyDefault& key : kKeyDefaults) {
    // A key missing from the file reads as "missing", and std::stod then throws, so a missing key
    // fails the test.
    const std::string text = tree.get<std::string>(key.key, "missing");
    // Bools may come back as "true"/"false", so both spellings are mapped to 1/0 before comparing.
    const double value = text == "true"    ? 1
                         : text == "false" ? 0
                                           : std::stod(text);
    EXPECT_DOUBLE_EQ(value, key.value) << key.key << " = " << text;
  }
  EXPECT_EQ(tree.get<std::string>("Mapper.snapshot_path"), "");
  // "image_path" is a required key without default; it is still written, as an empty value.
  EXPECT_EQ(tree.get<std::string>("image_path"), "");
  // Not part of all options.
  EXPECT_FALSE(tree.get_optional<std::string>("database_path"));
}

// Covers defaults of fields that have no key, which the file test cannot see.
TEST(OptionManager, FreshManagerHoldsTheUnboundDefaults) {
  OptionManager manager;
  EXPECT_FALSE(FLAGS_logtostderr);
  EXPECT_EQ(FLAGS_v, 2);
  // Only the two keys that the constructor registers after Reset.
  EXPECT_EQ(manager.RegisteredKeys(),
            (std::vector<std::string>{"help", "project_path"}));

  const IncrementalMapper::Options& mapper = manager.mapper->mapper;
  EXPECT_TRUE(mapper.abs_pose_refine_focal_length);
  EXPECT_TRUE(mapper.abs_pose_refine_extra_params);
  EXPECT_EQ(mapper.local_ba_num_images, 6);
  EXPECT_EQ(mapper.min_focal_length_ratio, 0.1);
  EXPECT_EQ(mapper.max_focal_length_ratio, 10.0);
  EXPECT_EQ(mapper.max_extra_param, 1.0);
  EXPECT_EQ(mapper.num_threads, -1);
  EXPECT_EQ(mapper.image_selection_method, 2);
  const IncrementalTriangulator::Options& tri = manager.mapper->triangulation;
  EXPECT_EQ(tri.min_focal_length_ratio, 0.1);
  EXPECT_EQ(tri.max_focal_length_ratio, 10.0);
  EXPECT_EQ(tri.max_extra_param, 1.0);
  EXPECT_TRUE(manager.mapper->image_names.empty());

  EXPECT_EQ(manager.sift_extraction->first_octave, -1);
  EXPECT_EQ(manager.sift_extraction->num_octaves, 4);
  EXPECT_EQ(manager.sift_extraction->octave_resolution, 3);
  EXPECT_DOUBLE_EQ(manager.sift_extraction->peak_threshold, 0.02 / 3);
  EXPECT_EQ(manager.sift_extraction->edge_threshold, 10.0);
  EXPECT_EQ(manager.sift_extraction->max_num_orientations, 2);
  EXPECT_FALSE(manager.sift_extraction->upright);
  EXPECT_EQ(manager.sift_cpu_extraction->batch_size_factor, 3);
  EXPECT_FALSE(manager.sift_gpu_extraction->enabled);
  EXPECT_EQ(manager.sift_matching->max_ratio, 0.8);
  EXPECT_EQ(manager.sift_matching->max_distance, 0.7);
  EXPECT_EQ(manager.sift_matching->max_num_matches, 32768);
  EXPECT_EQ(manager.bundle_adjustment->loss_function_type, kTrivialLoss);
  EXPECT_EQ(manager.bundle_adjustment->loss_function_scale, 1.0);
  EXPECT_TRUE(manager.bundle_adjustment->print_summary);
  // Passes with empty paths because no path group has been added.
  EXPECT_TRUE(manager.Check());
}

// Database, image and mapper groups are added directly first; the two AddAllOptions calls must
// then skip them and every already added group, or RegisterKey would abort.
TEST(OptionManager, AllOptionsAfterTheMapperOptionsRegisterNoKeyTwice) {
  OptionManager manager;
  manager.AddDatabaseOptions();
  manager.AddImageOptions();
  manager.AddMapperOptions();
  manager.AddAllOptions();
  manager.AddAllOptions();
  const std::vector<std::string> keys = manager.RegisteredKeys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(),
            keys.size());
  // help, project_path, the two paths, and every typed key once.
  EXPECT_EQ(keys.size(), 4 + std::size(kKeyDefaults) + 1);
  // 54 = 32 controller keys + 11 nested mapper keys + 11 "Mapper.tri_" keys.
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(),
                          [](const std::string& key) {
                            return key.rfind("Mapper.", 0) == 0;
                          }),
            54);
}

TEST(OptionManager, ResetGivesDefaultsBackInTheSameRecords) {
  OptionManager manager;
  manager.AddMapperOptions();
  // Kept to prove that Reset refills the same record rather than allocating a new one.
  const IncrementalMapperController::Options* record = manager.mapper.get();
  manager.mapper->min_num_matches = 99;
  manager.bundle_adjustment->loss_function_scale = 5.0;
  *manager.image_path = "photos";

  manager.Reset();
  EXPECT_EQ(manager.mapper.get(), record);
  EXPECT_EQ(manager.mapper->min_num_matches, 15);
  EXPECT_EQ(manager.bundle_adjustment->loss_function_scale, 1.0);
  EXPECT_EQ(*manager.image_path, "");
  // Even "help" and "project_path" are gone, because Reset replaces the description.
  EXPECT_TRUE(manager.RegisteredKeys().empty());
  // The registry is empty again, so all options bring the mapper keys back.
  manager.AddAllOptions();
  const std::vector<std::string> keys = manager.RegisteredKeys();
  EXPECT_NE(std::find(keys.begin(), keys.end(), "Mapper.min_num_matches"),
            keys.end());
}

TEST_F(OptionManagerFilesTest, CheckReportsTheFirstFailedConditionText) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer.
    void (*spoil)(OptionManager*, const std::string& folder);
    const char* message;
  };
  const Case kCases[] = {
      {"database path is a folder",
       [](OptionManager* m, const std::string& folder) {
         m->AddDatabaseOptions();
         *m->database_path = folder;
       },
       "Check failed: !IsDirectory(*database_path)"},
      {"database parent missing",
       [](OptionManager* m, const std::string& folder) {
         m->AddDatabaseOptions();
         *m->database_path = folder + "/missing/database.db";
       },
       "Check failed: parent.empty() || IsDirectory(parent.string())"},
      {"image path missing",
       [](OptionManager* m, const std::string& folder) {
         m->AddImageOptions();
         *m->image_path = folder + "/missing";
       },
       "Check failed: IsDirectory(*image_path)"},
      {"Cauchy scale",
       [](OptionManager* m, const std::string&) {
         m->bundle_adjustment->loss_function_scale = -1;
       },
       "Check failed: loss_function_scale >= 0 (-1.000000 vs. 0)"},
      {"controller options",
       [](OptionManager* m, const std::string&) {
         m->mapper->ba_global_images_ratio = 0.5;
       },
       "] Check failed: ba_global_images_ratio > 1.0 (0.500000 vs. "
       "1.000000)"},
  };
  // Each case starts from a fresh manager so that exactly one condition fails and its text is the
  // first one logged.
  for (const Case& c : kCases) {
    OptionManager manager;
    c.spoil(&manager, folder_.string());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(manager.Check()) << c.name;
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find(c.message), std::string::npos)
        << c.name << ": " << output;
  }

  // A database file in an existing folder and an existing image folder pass.
  OptionManager manager;
  // The database file need not exist: its path only must not be a folder, and its parent must be
  // one.
  manager.AddDatabaseOptions();
  manager.AddImageOptions();
  *manager.database_path = Path("database.db");
  *manager.image_path = folder_.string();
  EXPECT_TRUE(manager.Check());
}

// Each model's subfolder, named by its index, must get its own "project.ini" holding the changed
// value.
TEST_F(OptionManagerFilesTest, ManagerWritesTheOptionsBesideEachModel) {
  OptionManager options;
  options.AddMapperOptions();
  options.mapper->min_num_matches = 42;
  ReconstructionManager manager;
  manager.Add();
  manager.Add();
  // The callback writes the options to whatever path it receives; the loop below expects one file
  // per model at folder/<index>/project.ini.
  manager.Write(folder_.string(), [&options](const std::string& ini_path) {
    EXPECT_TRUE(options.Write(ini_path));
  });
  for (const char* model : {"0", "1"}) {
    boost::property_tree::ptree tree;
    boost::property_tree::read_ini((folder_ / model / "project.ini").string(),
                                   tree);
    EXPECT_EQ(tree.get<int>("Mapper.min_num_matches"), 42) << model;
  }
}

}  // namespace
}  // namespace zephal
