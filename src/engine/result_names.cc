/*
 * Lists the files a run will write into the project folder and checks, before any work, that each
 * name can take a file. ResultFilesOfRun builds fixed names from the project number and adds the
 * model files it finds by scanning the folder. ResultFilesCanBeWritten walks each path through
 * util/path_walk.h and stops at the first one that cannot be replaced, reporting that path and the
 * reason.
 */
#include "engine/result_names.h"

#include <dirent.h>

#include <cctype>
#include <memory>

#include "util/file_opening.h"
#include "util/path_walk.h"

namespace zephal {
namespace {

// Whether `name` is "<prefix><n>_<digits>.txt".
bool IsModelFileName(const std::string& name, const std::string& prefix,
                     int project_number) {
  // For prefix "Cameras" and number 3 the head is "Cameras3_", so "Cameras3_12.txt" passes, while
  // "Cameras31_0.txt" differs at the ninth character.
  const std::string head = prefix + std::to_string(project_number) + "_";
  const std::string tail = ".txt";
  // The "<=" leaves at least one character for the number, so "Cameras3_.txt" (13 characters, head
  // 9 plus tail 4) fails here.
  if (name.size() <= head.size() + tail.size() ||
      name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  for (size_t i = head.size(); i < name.size() - tail.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// The model files of the run's number that have an entry in the folder.
std::vector<std::string> ModelFilesIn(const std::string& project_dir,
                                      int project_number) {
  std::vector<std::string> paths;
  // closedir runs on every return. A folder that cannot be opened yields no model files rather
  // than an error.
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(project_dir.c_str()),
                                                   &closedir);
  if (folder == nullptr) return paths;
  while (const dirent* entry = readdir(folder.get())) {
    // readdir gives no order, so the model paths come in whatever order the folder lists them. "."
    // and ".." never match.
    for (const char* prefix : {"Cameras", "Images", "Points3D"}) {
      if (IsModelFileName(entry->d_name, prefix, project_number)) {
        paths.push_back(project_dir + entry->d_name);
      }
    }
  }
  return paths;
}

// Whether a writer could make or replace `path`: what stands there, the
// rule of util/file_opening.h and the file's own permission.
bool CanBeWritten(const std::string& path, std::string* reason) {
  WalkedPath walked;
  return WalkToFile(path, &walked, reason) &&
         MayReplaceWalkedFile(walked, reason);
}

}  // namespace

std::vector<std::string> ResultFilesOfRun(const std::string& project_dir,
                                          int project_number, bool extracts) {
  const std::string n = std::to_string(project_number);
  std::vector<std::string> paths;
  if (extracts) {
    for (const std::string& name :
         {"kp" + n + ".txt", "kpd" + n + ".txt", "extractresult" + n + ".txt",
          "MatchedResult" + n + ".txt", "F" + n + ".txt"}) {
      paths.push_back(project_dir + name);
    }
  }
  paths.push_back(project_dir + "sfm" + n + ".osgb");
  paths.push_back(project_dir + "AABB" + n + ".txt");
  for (const std::string& path : ModelFilesIn(project_dir, project_number)) {
    paths.push_back(path);
  }
  return paths;
}

bool ResultFilesCanBeWritten(const std::vector<std::string>& paths,
                             std::string* path, std::string* reason) {
  for (const std::string& candidate : paths) {
    if (!CanBeWritten(candidate, reason)) {
      *path = candidate;
      return false;
    }
  }
  return true;
}

}  // namespace zephal
