#ifndef ZEPHAL_UTIL_MISC_H_
#define ZEPHAL_UTIL_MISC_H_

// Path, file and console helpers. Paths are UTF-8 byte strings with '/'
// separators; every file-system question goes to Boost.Filesystem. A status
// of not-found gives false, other file-system errors reach the caller as
// boost::filesystem::filesystem_error.

#include <cstdint>
#include <string>
#include <vector>

namespace zephal {

// The path with one '/' at its end ("/" for an empty path).
std::string WithTrailingSlash(const std::string& path);

// True when `file_name` ends with `ext`, compared byte for byte after
// lower-casing `ext` (not the file name). `ext` must be non-empty and begin
// with '.'.
bool HasExtension(const std::string& file_name, const std::string& ext);

// Splits `path` at its last run of dots: "archive.tar.gz" gives
// "archive.tar" and ".gz", "name." gives "name" and "", "a..b.c" gives
// "a..b" and ".c". The whole path is split, not just its file name.
void SplitExtension(const std::string& path, std::string* root,
                    std::string* ext);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool PathExists(const std::string& path);

// Creates the directory unless it exists; its parent must exist.
void CreateDirectoryIfMissing(const std::string& path);

// The last component; '/' and '\' both separate, and a trailing separator
// is ignored: "dir/sub/" gives "sub".
std::string PathBaseName(const std::string& path);

std::string ParentDirectory(const std::string& path);

// Entries in the order the directory iterator yields them (not sorted). The
// recursive forms list a directory before its contents.
std::vector<std::string> ListFiles(const std::string& path);
std::vector<std::string> ListFilesRecursive(const std::string& path);
std::vector<std::string> ListDirectories(const std::string& path);
std::vector<std::string> ListDirectoriesRecursive(const std::string& path);

// Size in bytes of a regular file; boost::filesystem::filesystem_error for
// a missing file or a folder.
int64_t FileSize(const std::string& path);

// The non-blank lines of a text file in order, each trimmed of spaces, tabs
// and line ends (so CR LF files read like LF files).
// boost::filesystem::filesystem_error when it is no readable file.
std::vector<std::string> ReadLines(const std::string& path);

// A heading framed by two lines of 78 '=', with an empty line before and
// after, on standard output.
void PrintHeading(const std::string& heading);

// An empty line, the text and an underline of '-' as long as the text (at
// most 78), on standard output.
void PrintSubheading(const std::string& heading);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_MISC_H_
