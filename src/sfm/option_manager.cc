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

int HardwareThreads() {
  return static_cast<int>(std::thread::hardware_concurrency());
}

bool IsDirectory(const std::string& path) {
  boost::system::error_code error;
  return boost::filesystem::is_directory(path, error);
}

}  // namespace

bool OptionManager::ImageReaderOptions::Check() const { return true; }

OptionManager::CpuExtractorOptions::CpuExtractorOptions()
    : num_threads(HardwareThreads()) {}

OptionManager::MatchingOptions::MatchingOptions()
    : num_threads(HardwareThreads()) {}

bool OptionManager::MatchingOptions::Check() const {
  CHECK_OPTION_GT(max_ratio, 0.0);
  CHECK_OPTION_GT(max_distance, 0.0);
  CHECK_OPTION_GT(max_num_matches, 0);
  CHECK_OPTION_GT(max_error, 0.0);
  return true;
}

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
  Reset();
  desc_->add_options()("help,h", "");
  desc_->add_options()("project_path",
                       po::value<std::string>(project_path.get()));
}

void OptionManager::Reset() {
  FLAGS_logtostderr = false;
  FLAGS_v = 2;

  project_path->clear();
  database_path->clear();
  image_path->clear();
  *image_reader = ImageReaderOptions();
  *sift_extraction = ExtractionOptions();
  *sift_cpu_extraction = CpuExtractorOptions();
  *sift_matching = MatchingOptions();
  *bundle_adjustment = BundleAdjuster::Options();
  *mapper = IncrementalMapperController::Options();

  desc_ = std::make_shared<po::options_description>(80, 40);
  options_bool_.clear();
  options_int_.clear();
  options_double_.clear();
  options_string_.clear();

  // Every group, the mapper group included: the registry is empty again, so
  // a group that kept its flag would never get its keys back.
  added_log_options_ = false;
  added_database_options_ = false;
  added_image_options_ = false;
  added_extraction_options_ = false;
  added_match_options_ = false;
  added_exhaustive_match_options_ = false;
  added_sequential_match_options_ = false;
  added_ba_options_ = false;
  added_mapper_options_ = false;
}

void OptionManager::AddAllOptions() {
  AddLogOptions();
  if (!added_image_options_) AddImageOptions();
  AddExtractionOptions();
  AddMatchingOptions();
  // The exhaustive and sequential matching groups have no keys of their own.
  if (!added_exhaustive_match_options_) {
    added_exhaustive_match_options_ = true;
    AddMatchingOptions();
  }
  if (!added_sequential_match_options_) {
    added_sequential_match_options_ = true;
    AddMatchingOptions();
  }
  AddBundleAdjustmentOptions();
  if (!added_mapper_options_) AddMapperOptions();
}

void OptionManager::AddLogOptions() {
  if (added_log_options_) return;
  added_log_options_ = true;
  AddDefaultOption("log_to_stderr", &FLAGS_logtostderr);
  AddDefaultOption("log_level", &FLAGS_v);
}

void OptionManager::AddDatabaseOptions() {
  added_database_options_ = true;
  AddRequiredOption("database_path", database_path.get());
}

void OptionManager::AddImageOptions() {
  added_image_options_ = true;
  AddRequiredOption("image_path", image_path.get());
}

void OptionManager::AddExtractionOptions() {
  if (added_extraction_options_) return;
  added_extraction_options_ = true;
  AddDefaultOption("SiftExtraction.max_num_features",
                   &sift_extraction->max_num_features);
}

void OptionManager::AddMatchingOptions() {
  if (added_match_options_) return;
  added_match_options_ = true;
  AddDefaultOption("SiftMatching.max_error", &sift_matching->max_error);
}

void OptionManager::AddBundleAdjustmentOptions() {
  if (added_ba_options_) return;
  added_ba_options_ = true;
  ceres::Solver::Options& solver = bundle_adjustment->solver_options;
  AddDefaultOption("BundleAdjustment.max_num_iterations",
                   &solver.max_num_iterations);
  AddDefaultOption("BundleAdjustment.max_linear_solver_iterations",
                   &solver.max_linear_solver_iterations);
  AddDefaultOption("BundleAdjustment.function_tolerance",
                   &solver.function_tolerance);
  AddDefaultOption("BundleAdjustment.gradient_tolerance",
                   &solver.gradient_tolerance);
  AddDefaultOption("BundleAdjustment.parameter_tolerance",
                   &solver.parameter_tolerance);
  AddDefaultOption("BundleAdjustment.refine_focal_length",
                   &bundle_adjustment->refine_focal_length);
  AddDefaultOption("BundleAdjustment.refine_principal_point",
                   &bundle_adjustment->refine_principal_point);
  AddDefaultOption("BundleAdjustment.refine_extra_params",
                   &bundle_adjustment->refine_extra_params);
}

void OptionManager::AddMapperOptions() {
  added_mapper_options_ = true;
  IncrementalMapperController::Options& m = *mapper;
  AddDefaultOption("Mapper.min_num_matches", &m.min_num_matches);
  AddDefaultOption("Mapper.ignore_watermarks", &m.ignore_watermarks);
  AddDefaultOption("Mapper.multiple_models", &m.multiple_models);
  AddDefaultOption("Mapper.max_num_models", &m.max_num_models);
  AddDefaultOption("Mapper.max_model_overlap", &m.max_model_overlap);
  AddDefaultOption("Mapper.min_model_size", &m.min_model_size);
  AddDefaultOption("Mapper.init_image_id1", &m.init_image_id1);
  AddDefaultOption("Mapper.init_image_id2", &m.init_image_id2);
  AddDefaultOption("Mapper.init_num_trials", &m.init_num_trials);
  AddDefaultOption("Mapper.extract_colors", &m.extract_colors);
  AddDefaultOption("Mapper.num_threads", &m.num_threads);
  AddDefaultOption("Mapper.min_focal_length_ratio", &m.min_focal_length_ratio);
  AddDefaultOption("Mapper.max_focal_length_ratio", &m.max_focal_length_ratio);
  AddDefaultOption("Mapper.max_extra_param", &m.max_extra_param);
  AddDefaultOption("Mapper.ba_refine_focal_length", &m.ba_refine_focal_length);
  AddDefaultOption("Mapper.ba_refine_principal_point",
                   &m.ba_refine_principal_point);
  AddDefaultOption("Mapper.ba_refine_extra_params", &m.ba_refine_extra_params);
  AddDefaultOption("Mapper.ba_local_num_images", &m.ba_local_num_images);
  AddDefaultOption("Mapper.ba_local_max_num_iterations",
                   &m.ba_local_max_num_iterations);
  AddDefaultOption("Mapper.ba_global_use_pba", &m.ba_global_use_pba);
  AddDefaultOption("Mapper.ba_global_pba_gpu_index",
                   &m.ba_global_pba_gpu_index);
  AddDefaultOption("Mapper.ba_global_images_ratio", &m.ba_global_images_ratio);
  AddDefaultOption("Mapper.ba_global_points_ratio", &m.ba_global_points_ratio);
  AddDefaultOption("Mapper.ba_global_images_freq", &m.ba_global_images_freq);
  AddDefaultOption("Mapper.ba_global_points_freq", &m.ba_global_points_freq);
  AddDefaultOption("Mapper.ba_global_max_num_iterations",
                   &m.ba_global_max_num_iterations);
  AddDefaultOption("Mapper.ba_global_max_refinements",
                   &m.ba_global_max_refinements);
  AddDefaultOption("Mapper.ba_global_max_refinement_change",
                   &m.ba_global_max_refinement_change);
  AddDefaultOption("Mapper.ba_local_max_refinements",
                   &m.ba_local_max_refinements);
  AddDefaultOption("Mapper.ba_local_max_refinement_change",
                   &m.ba_local_max_refinement_change);
  AddDefaultOption("Mapper.snapshot_path", &m.snapshot_path);
  AddDefaultOption("Mapper.snapshot_images_freq", &m.snapshot_images_freq);

  IncrementalMapper::Options& p = m.mapper;
  AddDefaultOption("Mapper.init_min_num_inliers", &p.init_min_num_inliers);
  AddDefaultOption("Mapper.init_max_error", &p.init_max_error);
  AddDefaultOption("Mapper.init_max_forward_motion",
                   &p.init_max_forward_motion);
  AddDefaultOption("Mapper.init_min_tri_angle", &p.init_min_tri_angle);
  AddDefaultOption("Mapper.init_max_reg_trials", &p.init_max_reg_trials);
  AddDefaultOption("Mapper.abs_pose_max_error", &p.abs_pose_max_error);
  AddDefaultOption("Mapper.abs_pose_min_num_inliers",
                   &p.abs_pose_min_num_inliers);
  AddDefaultOption("Mapper.abs_pose_min_inlier_ratio",
                   &p.abs_pose_min_inlier_ratio);
  AddDefaultOption("Mapper.filter_max_reproj_error",
                   &p.filter_max_reproj_error);
  AddDefaultOption("Mapper.filter_min_tri_angle", &p.filter_min_tri_angle);
  AddDefaultOption("Mapper.max_reg_trials", &p.max_reg_trials);

  IncrementalTriangulator::Options& t = m.triangulation;
  AddDefaultOption("Mapper.tri_max_transitivity", &t.max_transitivity);
  AddDefaultOption("Mapper.tri_create_max_angle_error",
                   &t.create_max_angle_error);
  AddDefaultOption("Mapper.tri_continue_max_angle_error",
                   &t.continue_max_angle_error);
  AddDefaultOption("Mapper.tri_merge_max_reproj_error",
                   &t.merge_max_reproj_error);
  AddDefaultOption("Mapper.tri_complete_max_reproj_error",
                   &t.complete_max_reproj_error);
  AddDefaultOption("Mapper.tri_complete_max_transitivity",
                   &t.complete_max_transitivity);
  AddDefaultOption("Mapper.tri_re_max_angle_error", &t.re_max_angle_error);
  AddDefaultOption("Mapper.tri_re_min_ratio", &t.re_min_ratio);
  AddDefaultOption("Mapper.tri_re_max_trials", &t.re_max_trials);
  AddDefaultOption("Mapper.tri_min_angle", &t.min_angle);
  AddDefaultOption("Mapper.tri_ignore_two_view_tracks",
                   &t.ignore_two_view_tracks);
}

template <typename T>
void OptionManager::RegisterKey(const std::string& key, T* field,
                                const std::string& help,
                                std::vector<std::pair<std::string, T*>>* list) {
  CHECK(desc_->find_nothrow(key, false) == nullptr)
      << "option key registered twice: " << key;
  desc_->add_options()(key.c_str(), po::value<T>(field)->default_value(*field),
                       help.c_str());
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
  CHECK(desc_->find_nothrow(key, false) == nullptr)
      << "option key registered twice: " << key;
  desc_->add_options()(key.c_str(), po::value<std::string>(field)->required(),
                       help.c_str());
  options_string_.emplace_back(key, field);
}

bool OptionManager::Check() const {
  if (added_database_options_) {
    const boost::filesystem::path parent =
        boost::filesystem::path(*database_path).parent_path();
    CHECK_OPTION(!IsDirectory(*database_path));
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

std::vector<std::string> OptionManager::RegisteredKeys() const {
  std::vector<std::string> keys;
  for (const auto& option : desc_->options()) {
    keys.push_back(option->long_name());
  }
  return keys;
}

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
    boost::property_tree::write_ini(path, tree);
  } catch (const boost::property_tree::ini_parser_error& error) {
    LOG(ERROR) << "Could not write options file " << path << ": "
               << error.what();
    return false;
  }
  return true;
}

}  // namespace zephal
