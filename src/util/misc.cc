/*
 * Implements path, file and console helpers. File-system questions and directory listings go to
 * Boost.Filesystem, and all four listing functions share one template that walks a plain or
 * recursive directory iterator and keeps entries that pass a predicate. The trailing-slash,
 * extension and base-name helpers work on the string alone. ReadLines opens a path only after
 * confirming it is a regular file, and the two printers write to standard output at a fixed
 * 78-character width.
 */
#include "util/misc.h"

#include <glog/logging.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>
#include <iostream>

#include "util/string.h"

namespace zephal {
namespace {

const size_t kHeadingWidth = 78;

// The directory entries that `keep` accepts, converted to narrow strings.
template <typename Iterator, typename Predicate>
std::vector<std::string> ListEntries(const std::string& path, Predicate keep) {
  std::vector<std::string> entries;
  // A default-constructed iterator is the end iterator; a missing directory makes the first
  // iterator's constructor throw filesystem_error.
  for (Iterator it(path), end; it != end; ++it) {
    if (keep(it->path())) {
      entries.push_back(it->path().string());
    }
  }
  return entries;
}

bool IsRegularFile(const boost::filesystem::path& path) {
  return boost::filesystem::is_regular_file(path);
}

bool IsDirectory(const boost::filesystem::path& path) {
  return boost::filesystem::is_directory(path);
}

}  // namespace

std::string WithTrailingSlash(const std::string& path) {
  if (!path.empty() && path.back() == '/') {
    return path;
  }
  return path + "/";
}

bool HasExtension(const std::string& file_name, const std::string& ext) {
  CHECK(!ext.empty());
  CHECK_EQ(ext.at(0), '.');
  std::string lower_ext = ext;
  ToLowerCase(&lower_ext);
  // Only `ext` is lower-cased, so "img.jpg" matches ".JPG" but "IMG.JPG" fails ".jpg"; the size
  // test keeps the subtraction from underflowing.
  return file_name.size() >= lower_ext.size() &&
         file_name.compare(file_name.size() - lower_ext.size(),
                           lower_ext.size(), lower_ext) == 0;
}

void SplitExtension(const std::string& path, std::string* root,
                    std::string* ext) {
  // The root keeps every character before the last run of dots, inner runs
  // included ("a..b.c" gives "a..b").
  const size_t last_dot = path.rfind('.');
  if (last_dot == std::string::npos) {
    *root = path;
    ext->clear();
    return;
  }
  // For "a..b" the last dot is at 2 and the last non-dot before it is 'a' at 0, so the root is
  // "a"; npos means only dots precede last_dot, as in ".hidden" or "...", giving an empty root.
  const size_t run_begin = path.find_last_not_of('.', last_dot);
  *root = path.substr(0, run_begin == std::string::npos ? 0 : run_begin + 1);
  // A path ending in a dot, such as "name." or "...", has no extension.
  if (last_dot + 1 == path.size()) {
    ext->clear();
  } else {
    *ext = path.substr(last_dot);
  }
}

bool FileExists(const std::string& path) {
  return boost::filesystem::is_regular_file(path);
}

bool DirectoryExists(const std::string& path) {
  return boost::filesystem::is_directory(path);
}

bool PathExists(const std::string& path) {
  return boost::filesystem::exists(path);
}

void CreateDirectoryIfMissing(const std::string& path) {
  if (DirectoryExists(path)) {
    return;
  }
  // create_directory throws filesystem_error when the parent is missing; it returns false when the
  // path already exists, which CHECK makes fatal.
  CHECK(boost::filesystem::create_directory(path));
}

std::string PathBaseName(const std::string& path) {
  const std::vector<std::string> parts =
      SplitString(ReplaceAll(path, "\\", "/"), "/");
  // A trailing separator leaves an empty last part, as for "dir/sub/", so the part before it is
  // the name.
  if (parts.size() >= 2 && parts.back().empty()) {
    return parts[parts.size() - 2];
  }
  return parts.back();
}

std::string ParentDirectory(const std::string& path) {
  return boost::filesystem::path(path).parent_path().string();
}

std::vector<std::string> ListFiles(const std::string& path) {
  return ListEntries<boost::filesystem::directory_iterator>(path,
                                                            IsRegularFile);
}

std::vector<std::string> ListFilesRecursive(const std::string& path) {
  return ListEntries<boost::filesystem::recursive_directory_iterator>(
      path, IsRegularFile);
}

std::vector<std::string> ListDirectories(const std::string& path) {
  return ListEntries<boost::filesystem::directory_iterator>(path, IsDirectory);
}

std::vector<std::string> ListDirectoriesRecursive(const std::string& path) {
  return ListEntries<boost::filesystem::recursive_directory_iterator>(
      path, IsDirectory);
}

int64_t FileSize(const std::string& path) {
  // A folder or a missing file is the filesystem library's error, not a
  // made-up size.
  return static_cast<int64_t>(boost::filesystem::file_size(path));
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream file;
  // Opening only regular files makes a folder fail the same way as a missing file, with the
  // no_such_file_or_directory code.
  if (FileExists(path)) {
    file.open(path);
  }
  if (!file.is_open()) {
    throw boost::filesystem::filesystem_error(
        "Cannot read the lines of a file", path,
        boost::system::errc::make_error_code(
            boost::system::errc::no_such_file_or_directory));
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    // Trimming removes the CR that getline leaves on CR LF lines; lines that are blank after
    // trimming are dropped.
    TrimAll(&line);
    if (!line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

void PrintHeading(const std::string& heading) {
  const std::string rule(kHeadingWidth, '=');
  std::cout << std::endl << rule << std::endl;
  std::cout << heading << std::endl;
  std::cout << rule << std::endl << std::endl;
}

void PrintSubheading(const std::string& heading) {
  std::cout << std::endl << heading << std::endl;
  // A heading longer than 78 characters is printed whole, but its underline stops at 78.
  std::cout << std::string(std::min(heading.size(), kHeadingWidth), '-')
            << std::endl;
}

}  // namespace zephal
