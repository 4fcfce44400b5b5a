/*
 * Gathers every option group of the engine into shared records and a registry of named keys bound
 * to those records' fields. The constructor calls Reset, which creates the registry (`desc_`) and
 * the four typed key lists, then registers "help" and "project_path". Each Add*Options method
 * binds one group's fields under prefixed keys, and each one's `added_*` flag is what later stops
 * a second registration or tells Check which path conditions to test. RegisterKey and
 * AddRequiredOption abort on a key that is already registered, so every group must be added at
 * most once between resets. Write walks the typed lists to dump the current values, and Check
 * tests paths and then each record.
 */
#include "sfm/option_manager.h"

#include <glog/logging.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <thread>

#include "util/option_check.h"

namespace zephal {
namespace {

namespace po = boost::program_options;

// std::thread::hardware_concurrency may return 0 when the count is unknown, and that 0 then
// becomes the default thread count.
int HardwareThreads() {
  return static_cast<int>(std::thread::hardware_concurrency());
}

// The error_code overload reports false for a missing or unreadable path instead of throwing, so
// Check can test paths that may not exist.
bool IsDirectory(const std::string& path) {
  boost::system::error_code error;
  return boost::filesystem::is_directory(path, error);
}

}  // namespace

// Places no condition on the image path or the image list.
bool OptionManager::ImageReaderOptions::Check() const { return true; }

OptionManager::CpuExtractorOptions::CpuExtractorOptions()
    : num_threads(HardwareThreads()) {}

OptionManager::MatchingOptions::MatchingOptions()
    : num_threads(HardwareThreads()) {}

// The first condition that fails ends the method with false, so later conditions are not tested; a
// value of 0 fails each one, since all are strict.
bool OptionManager::MatchingOptions::Check() const {
  CHECK_OPTION_GT(max_ratio, 0.0);
  CHECK_OPTION_GT(max_distance, 0.0);
  CHECK_OPTION_GT(max_num_matches, 0);
  CHECK_OPTION_GT(max_error, 0.0);
  return true;
}

// The records are shared pointers, so whoever holds one sees every later parse into it and every
// Reset.
OptionManager::OptionManager()
    : project_path(std::make_shared<std::string>()),
      database_path(std::make_shared<std::string>()),
      image_path(std::make_shared<std::string>()),
      image_reader(std::make_shared<ImageReaderOptions>()),
      sift_extraction(std::make_shared<ExtractionOptions>()),
      sift_cpu_extraction(std::make_shared<CpuExtractorOptions>()),
      sift_gpu_extraction(std::make_shared<GpuExtractorOptions>()),
      sift_matching(std::make_shared<MatchingOptions>()),
      bundle_adjustment(std::make_shared<BundleAdjuster::Options>()),
      mapper(std::make_shared<IncrementalMapperController::Options>()) {
  // Reset must run before the two keys below: it creates `desc_`, which is null until then.
  Reset();
  // "help,h" registers the long name "help" with the short alias "h"; RegisteredKeys lists only
  // "help".
  desc_->add_options()("help,h", "");
  desc_->add_options()("project_path",
                       po::value<std::string>(project_path.get()));
}

void OptionManager::Reset() {
  // Resetting the manager also changes process-wide logging, which is why tests that care about
  // these flags set them before constructing.
  FLAGS_logtostderr = false;
  FLAGS_v = 2;

  // The records are assigned new defaults in place, not replaced, so pointers that other code or
  // the key lists hold stay valid.
  project_path->clear();
  database_path->clear();
  image_path->clear();
  *image_reader = ImageReaderOptions();
  *sift_extraction = ExtractionOptions();
  *sift_cpu_extraction = CpuExtractorOptions();
  *sift_matching = MatchingOptions();
  *bundle_adjustment = BundleAdjuster::Options();
  *mapper = IncrementalMapperController::Options();

  // A fresh description drops every key, "help" and "project_path" included, and they are not
  // added back here; 80 is the line length and 40 the minimum description width for printed help.
  desc_ = std::make_shared<po::options_description>(80, 40);
  // The typed lists mirror the registry and must be emptied along with it, or Write would still
  // dump keys that the new description no longer holds.
  options_bool_.clear();
  options_int_.clear();
  options_double_.clear();
  options_string_.clear();

  // Every group, the mapper group included: the registry is empty again, so
  // a group that kept its flag would never get its keys back.
  added_log_options_ = false;
  // Clearing the flags lets each group register again without tripping the duplicate-key check in
  // RegisterKey.
  added_database_options_ = false;
  added_image_options_ = false;
  added_extraction_options_ = false;
  added_match_options_ = false;
  added_exhaustive_match_options_ = false;
  added_sequential_match_options_ = false;
  added_ba_options_ = false;
  added_mapper_options_ = false;
}

// Can be called more than once: image and mapper are guarded here, and the other groups return
// early through their own flags. Database options are not part of it.
void OptionManager::AddAllOptions() {
  AddLogOptions();
  // AddImageOptions and AddMapperOptions have no guard of their own, so this flag test is what
  // keeps them from registering twice after a direct call.
  if (!added_image_options_) AddImageOptions();
  AddExtractionOptions();
  AddMatchingOptions();
  // The exhaustive and sequential matching groups have no keys of their own.
  if (!added_exhaustive_match_options_) {
    added_exhaustive_match_options_ = true;
    // Marks the group as present, but it registers nothing here: the matching flag was set by the
    // call above, so AddMatchingOptions returns at once.
    AddMatchingOptions();
  }
  if (!added_sequential_match_options_) {
    added_sequential_match_options_ = true;
    AddMatchingOptions();
  }
  AddBundleAdjustmentOptions();
  if (!added_mapper_options_) AddMapperOptions();
}

// Binds glog's own flags, so a parsed value changes logging directly.
void OptionManager::AddLogOptions() {
  if (added_log_options_) return;
  added_log_options_ = true;
  AddDefaultOption("log_to_stderr", &FLAGS_logtostderr);
  AddDefaultOption("log_level", &FLAGS_v);
}

// No guard: a second call registers "database_path" again and aborts in AddRequiredOption. The
// flag also turns on the database path conditions in Check.
void OptionManager::AddDatabaseOptions() {
  added_database_options_ = true;
  AddRequiredOption("database_path", database_path.get());
}

// No guard either: callers must go through AddAllOptions or call it once. The flag makes Check
// require an existing image folder.
void OptionManager::AddImageOptions() {
  added_image_options_ = true;
  AddRequiredOption("image_path", image_path.get());
}

// Registers record.field under the key prefix + the field's name, so that a
// key and its field cannot drift apart.
#define ZEPHAL_ADD_OPTION(prefix, record, field) \
  AddDefaultOption(prefix #field, &(record).field)

// Only max_num_features of the extraction record gets a key; its other fields keep their defaults
// and cannot be set from a key file.
void OptionManager::AddExtractionOptions() {
  if (added_extraction_options_) return;
  added_extraction_options_ = true;
  ZEPHAL_ADD_OPTION("SiftExtraction.", *sift_extraction, max_num_features);
}

void OptionManager::AddMatchingOptions() {
  if (added_match_options_) return;
  added_match_options_ = true;
  ZEPHAL_ADD_OPTION("SiftMatching.", *sift_matching, max_error);
}

void OptionManager::AddBundleAdjustmentOptions() {
  if (added_ba_options_) return;
  added_ba_options_ = true;
  // The first five keys bind fields of the nested solver options but share the "BundleAdjustment."
  // prefix with the adjuster's own fields, so the two sets need distinct field names.
  ceres::Solver::Options& solver = bundle_adjustment->solver_options;
  ZEPHAL_ADD_OPTION("BundleAdjustment.", solver, max_num_iterations);
  ZEPHAL_ADD_OPTION("BundleAdjustment.", solver, max_linear_solver_iterations);
  ZEPHAL_ADD_OPTION("BundleAdjustment.", solver, function_tolerance);
  ZEPHAL_ADD_OPTION("BundleAdjustment.", solver, gradient_tolerance);
  ZEPHAL_ADD_OPTION("BundleAdjustment.", solver, parameter_tolerance);
  ZEPHAL_ADD_OPTION("BundleAdjustment.", *bundle_adjustment,
                    refine_focal_length);
  ZEPHAL_ADD_OPTION("BundleAdjustment.", *bundle_adjustment,
                    refine_principal_point);
  ZEPHAL_ADD_OPTION("BundleAdjustment.", *bundle_adjustment,
                    refine_extra_params);
}

// Unguarded. AddAllOptions protects it through the flag, but a direct second call aborts on
// "Mapper.min_num_matches".
void OptionManager::AddMapperOptions() {
  added_mapper_options_ = true;
  IncrementalMapperController::Options& m = *mapper;
  ZEPHAL_ADD_OPTION("Mapper.", m, min_num_matches);
  ZEPHAL_ADD_OPTION("Mapper.", m, ignore_watermarks);
  ZEPHAL_ADD_OPTION("Mapper.", m, multiple_models);
  ZEPHAL_ADD_OPTION("Mapper.", m, max_num_models);
  ZEPHAL_ADD_OPTION("Mapper.", m, max_model_overlap);
  ZEPHAL_ADD_OPTION("Mapper.", m, min_model_size);
  ZEPHAL_ADD_OPTION("Mapper.", m, init_image_id1);
  ZEPHAL_ADD_OPTION("Mapper.", m, init_image_id2);
  ZEPHAL_ADD_OPTION("Mapper.", m, init_num_trials);
  ZEPHAL_ADD_OPTION("Mapper.", m, extract_colors);
  ZEPHAL_ADD_OPTION("Mapper.", m, num_threads);
  ZEPHAL_ADD_OPTION("Mapper.", m, min_focal_length_ratio);
  ZEPHAL_ADD_OPTION("Mapper.", m, max_focal_length_ratio);
  ZEPHAL_ADD_OPTION("Mapper.", m, max_extra_param);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_refine_focal_length);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_refine_principal_point);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_refine_extra_params);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_local_num_images);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_local_max_num_iterations);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_global_use_pba);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_global_pba_gpu_index);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_global_images_ratio);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_global_points_ratio);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_global_images_freq);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_global_points_freq);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_global_max_num_iterations);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_global_max_refinements);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_global_max_refinement_change);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_local_max_refinements);
  ZEPHAL_ADD_OPTION("Mapper.", m, ba_local_max_refinement_change);
  ZEPHAL_ADD_OPTION("Mapper.", m, snapshot_path);
  ZEPHAL_ADD_OPTION("Mapper.", m, snapshot_images_freq);

  // The nested mapper record uses the same "Mapper." prefix as the controller record, so a field
  // name that appeared in both would abort on the duplicate-key check.
  IncrementalMapper::Options& p = m.mapper;
  ZEPHAL_ADD_OPTION("Mapper.", p, init_min_num_inliers);
  ZEPHAL_ADD_OPTION("Mapper.", p, init_max_error);
  ZEPHAL_ADD_OPTION("Mapper.", p, init_max_forward_motion);
  ZEPHAL_ADD_OPTION("Mapper.", p, init_min_tri_angle);
  ZEPHAL_ADD_OPTION("Mapper.", p, init_max_reg_trials);
  ZEPHAL_ADD_OPTION("Mapper.", p, abs_pose_max_error);
  ZEPHAL_ADD_OPTION("Mapper.", p, abs_pose_min_num_inliers);
  ZEPHAL_ADD_OPTION("Mapper.", p, abs_pose_min_inlier_ratio);
  ZEPHAL_ADD_OPTION("Mapper.", p, filter_max_reproj_error);
  ZEPHAL_ADD_OPTION("Mapper.", p, filter_min_tri_angle);
  ZEPHAL_ADD_OPTION("Mapper.", p, max_reg_trials);

  // The "Mapper.tri_" prefix puts these keys in the Mapper section too; for example,
  // max_transitivity becomes "Mapper.tri_max_transitivity".
  IncrementalTriangulator::Options& t = m.triangulation;
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, max_transitivity);
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, create_max_angle_error);
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, continue_max_angle_error);
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, merge_max_reproj_error);
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, complete_max_reproj_error);
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, complete_max_transitivity);
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, re_max_angle_error);
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, re_min_ratio);
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, re_max_trials);
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, min_angle);
  ZEPHAL_ADD_OPTION("Mapper.tri_", t, ignore_two_view_tracks);
}

#undef ZEPHAL_ADD_OPTION

template <typename T>
void OptionManager::RegisterKey(const std::string& key, T* field,
                                const std::string& help,
                                std::vector<std::pair<std::string, T*>>* list) {
  // find_nothrow with approx=false matches the whole key exactly, so "Mapper.min" does not count
  // as a duplicate of "Mapper.min_num_matches".
  CHECK(desc_->find_nothrow(key, false) == nullptr)
      << "option key registered twice: " << key;
  // The default is the field's value at this moment, so changing a field before its group is added
  // changes the default shown in help. po::value binds `field` as the store target for parsed
  // values.
  desc_->add_options()(key.c_str(), po::value<T>(field)->default_value(*field),
                       help.c_str());
  // The typed list is what Write reads: a key in `desc_` that is not in one of the lists is never
  // written.
  list->emplace_back(key, field);
}

void OptionManager::AddDefaultOption(const std::string& key, bool* field,
                                     const std::string& help) {
  RegisterKey(key, field, help, &options_bool_);
}

void OptionManager::AddDefaultOption(const std::string& key, int* field,
                                     const std::string& help) {
  RegisterKey(key, field, help, &options_int_);
}

void OptionManager::AddDefaultOption(const std::string& key, double* field,
                                     const std::string& help) {
  RegisterKey(key, field, help, &options_double_);
}

void OptionManager::AddDefaultOption(const std::string& key, std::string* field,
                                     const std::string& help) {
  RegisterKey(key, field, help, &options_string_);
}

void OptionManager::AddRequiredOption(const std::string& key,
                                      std::string* field,
                                      const std::string& help) {
  // Same duplicate rule as RegisterKey. There is no default value, so parsing a command line
  // without this key fails.
  CHECK(desc_->find_nothrow(key, false) == nullptr)
      << "option key registered twice: " << key;
  desc_->add_options()(key.c_str(), po::value<std::string>(field)->required(),
                       help.c_str());
  // Goes into the string list, so Write dumps an unset required key as an empty value.
  options_string_.emplace_back(key, field);
}

// The order fixes which failure is reported: database path, then its parent, then the image
// folder, then the records in the order listed.
bool OptionManager::Check() const {
  // A path group that was never added is not tested, so a fresh manager passes with empty paths.
  if (added_database_options_) {
    const boost::filesystem::path parent =
        boost::filesystem::path(*database_path).parent_path();
    CHECK_OPTION(!IsDirectory(*database_path));
    // An empty parent covers a bare file name such as "database.db", which lives in the working
    // directory.
    CHECK_OPTION(parent.empty() || IsDirectory(parent.string()));
  }
  if (added_image_options_) {
    CHECK_OPTION(IsDirectory(*image_path));
  }
  CHECK_OPTION(image_reader->Check());
  CHECK_OPTION(sift_extraction->Check());
  CHECK_OPTION(sift_matching->Check());
  CHECK_OPTION(bundle_adjustment->Check());
  CHECK_OPTION(mapper->Check());
  return true;
}

// options() yields keys in registration order, so after construction the result is {"help",
// "project_path"}.
std::vector<std::string> OptionManager::RegisteredKeys() const {
  std::vector<std::string> keys;
  for (const auto& option : desc_->options()) {
    keys.push_back(option->long_name());
  }
  return keys;
}

// Keys are written grouped by type (bools, ints, doubles, strings), not in registration order.
// ptree.put splits each key at '.', so "Mapper.min_num_matches" becomes the key min_num_matches in
// section [Mapper] and "log_level" stays a top-level key.
bool OptionManager::Write(const std::string& path) const {
  boost::property_tree::ptree tree;
  for (const auto& option : options_bool_) {
    tree.put(option.first, *option.second);
  }
  for (const auto& option : options_int_) {
    tree.put(option.first, *option.second);
  }
  for (const auto& option : options_double_) {
    tree.put(option.first, *option.second);
  }
  for (const auto& option : options_string_) {
    tree.put(option.first, *option.second);
  }
  try {
    // Failures from write_ini arrive as ini_parser_error; they are logged and reported as false
    // rather than propagated.
    boost::property_tree::write_ini(path, tree);
  } catch (const boost::property_tree::ini_parser_error& error) {
    LOG(ERROR) << "Could not write options file " << path << ": "
               << error.what();
    return false;
  }
  return true;
}

}  // namespace zephal
