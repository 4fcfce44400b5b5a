#ifndef ZEPHAL_SFM_OPTION_MANAGER_H_
#define ZEPHAL_SFM_OPTION_MANAGER_H_

// One record of every option group of the engine, filled with the compiled-in
// defaults, and a registry of named keys ("Mapper.min_num_matches", ...)
// bound to their fields, each with the field's value at registration as its
// default. The mapping stage builds one manager per run, adds the database,
// image and mapper groups and hands the reconstruction options on.
//
// Constructing (or resetting) a manager sets the process-wide logging flags:
// log output no longer goes to standard error only, and the verbosity is 2.

#include <boost/program_options.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sfm/bundle_adjustment.h"
#include "sfm/incremental_mapper_controller.h"
#include "sfm/sift_extraction_options.h"

namespace zephal {

class OptionManager {
 public:
  // The option groups that the engine's stages configure themselves; the
  // manager carries their defaults so that a key file can name them.
  struct ImageReaderOptions {
    std::string image_path;
    std::vector<std::string> image_list;
    bool Check() const;
  };
  using ExtractionOptions = SiftExtractionOptions;
  struct CpuExtractorOptions {
    int batch_size_factor = 3;
    int num_threads;  // the hardware's threads
    CpuExtractorOptions();
  };
  struct GpuExtractorOptions {
    bool enabled = false;
  };
  struct MatchingOptions {
    int num_threads;  // the hardware's threads
    double max_ratio = 0.8;
    double max_distance = 0.7;
    int max_num_matches = 32768;
    double max_error = 4.0;
    MatchingOptions();
    bool Check() const;
  };

  OptionManager();

  // Defaults of every record again (the shared records stay the same
  // objects), the logging flags, an empty registry and no group added except
  // the mapper group.
  void Reset();

  void AddAllOptions();
  void AddLogOptions();
  void AddDatabaseOptions();
  void AddImageOptions();
  void AddExtractionOptions();
  void AddMatchingOptions();
  void AddBundleAdjustmentOptions();
  void AddMapperOptions();

  // Registers `key` bound to `field` with the field's current value as its
  // default; the key must not be registered yet.
  void AddDefaultOption(const std::string& key, bool* field,
                        const std::string& help = "");
  void AddDefaultOption(const std::string& key, int* field,
                        const std::string& help = "");
  void AddDefaultOption(const std::string& key, double* field,
                        const std::string& help = "");
  void AddDefaultOption(const std::string& key, std::string* field,
                        const std::string& help = "");
  // A string key without default that a command line must give.
  void AddRequiredOption(const std::string& key, std::string* field,
                         const std::string& help = "");

  // The paths of the added groups, then every record's own check; writes the
  // first failure and returns false.
  bool Check() const;

  // Writes every registered key with its current value into an ".ini" file
  // ('.' separates section and name). False when the file cannot be written.
  bool Write(const std::string& path) const;

  // The registered keys in registration order (the long names).
  std::vector<std::string> RegisteredKeys() const;

  std::shared_ptr<std::string> project_path;
  std::shared_ptr<std::string> database_path;
  std::shared_ptr<std::string> image_path;
  std::shared_ptr<ImageReaderOptions> image_reader;
  std::shared_ptr<ExtractionOptions> sift_extraction;
  std::shared_ptr<CpuExtractorOptions> sift_cpu_extraction;
  std::shared_ptr<GpuExtractorOptions> sift_gpu_extraction;
  std::shared_ptr<MatchingOptions> sift_matching;
  std::shared_ptr<BundleAdjuster::Options> bundle_adjustment;
  std::shared_ptr<IncrementalMapperController::Options> mapper;

 private:
  template <typename T>
  void RegisterKey(const std::string& key, T* field, const std::string& help,
                   std::vector<std::pair<std::string, T*>>* list);

  std::shared_ptr<boost::program_options::options_description> desc_;
  std::vector<std::pair<std::string, bool*>> options_bool_;
  std::vector<std::pair<std::string, int*>> options_int_;
  std::vector<std::pair<std::string, double*>> options_double_;
  std::vector<std::pair<std::string, std::string*>> options_string_;

  bool added_log_options_ = false;
  bool added_database_options_ = false;
  bool added_image_options_ = false;
  bool added_extraction_options_ = false;
  bool added_match_options_ = false;
  bool added_exhaustive_match_options_ = false;
  bool added_sequential_match_options_ = false;
  bool added_ba_options_ = false;
  bool added_mapper_options_ = false;
};

}  // namespace zephal

#endif  // ZEPHAL_SFM_OPTION_MANAGER_H_
