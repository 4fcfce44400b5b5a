#ifndef ZEPHAL_FUZZ_SEED_FILES_H_
#define ZEPHAL_FUZZ_SEED_FILES_H_

// Helpers shared by the programs that write the seed corpora: a target's
// seeds live in CORPUS_FOLDER/<target>/, and the project's writers work in a
// scratch folder of their own. A seed that cannot be written fails the
// program: a short corpus would go unnoticed behind a run that looks fine.

#include <boost/filesystem.hpp>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>

#include "util/file_writing.h"

namespace zephal {
namespace fuzz {

inline std::string FileContents(const boost::filesystem::path& path) {
  std::ifstream file(path.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void WriteSeed(const boost::filesystem::path& folder,
                      const std::string& name, const std::string& contents) {
  boost::filesystem::create_directories(folder);
  WriteFileContents((folder / name).string(), contents);
}

// The main of a seed program: `write` gets the corpus folder (argv[1]) and a
// fresh scratch folder (removed afterwards); `usage` names the arguments
// after the program's name. Exit code 1 when `write` throws (a seed that
// could not be written).
inline int RunSeedWriter(
    int argc, char** argv, const char* usage,
    const std::function<void(const boost::filesystem::path& corpus,
                             const boost::filesystem::path& scratch)>& write) {
  if (argc < 2) {
    std::cerr << "Usage: " << argv[0] << " " << usage << "\n";
    return 1;
  }
  namespace fs = boost::filesystem;
  const fs::path scratch =
      fs::temp_directory_path() / fs::unique_path("zephal-seeds-%%%%-%%%%");
  fs::create_directories(scratch);
  int code = 0;
  try {
    write(fs::path(argv[1]), scratch);
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    code = 1;
  }
  fs::remove_all(scratch);
  return code;
}

}  // namespace fuzz
}  // namespace zephal

#endif  // ZEPHAL_FUZZ_SEED_FILES_H_
