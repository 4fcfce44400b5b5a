// One of several processes that edit files at once through EditFile, for
// the test that no edit an editor was told was saved is lost:
//
//   zephal_file_edit_probe <mode> <folder> <editor> <count> <editors>
//
//   one-file: makes <count> edits of <folder>/edited.txt, each adding the
//     line "<editor>-<k>", waiting as long as it takes for the locks;
//   one-file-past-a-reader: the same, each edit made while the editor also
//     holds a reader's lock of the file (flock -s), which no edit gets;
//   first-saves: in each round k, once every editor has reached it, adds
//     the line "<editor>" to <folder>/round-<k>.txt, which no one has made
//     yet, without waiting for a lock, while holding a reader's lock of the
//     folder, so that no editor has a lock and the check at the rename
//     alone keeps the saves.
//
// Standard output gets the line of each edit told saved, "<file> <line>";
// standard error gets each edit not saved, with its reason.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/core/file_edit.h"

namespace zephal {
namespace {

// An edit that adds `line` to what the file holds (nothing for no file).
EditStepOf AddLine(const std::string& line) {
  return [line](const QByteArray* bytes) {
    EditStep step;
    step.bytes = (bytes != nullptr ? bytes->toStdString() : "") + line + "\n";
    return step;
  };
}

void Edit(const std::string& path, const std::string& line,
          const FileEditOptions& options) {
  const FileEditReport report =
      EditFile(QString::fromStdString(path), AddLine(line), nullptr, options);
  if (report.result == FileEditResult::kSaved) {
    std::printf("%s %s\n", path.c_str(), line.c_str());
  } else {
    std::fprintf(stderr, "not saved: %s %s: %s\n", path.c_str(), line.c_str(),
                 report.save.error.toStdString().c_str());
  }
}

// A reader's shared lock of `path` (a file or a folder), held until closed;
// -1 when it cannot be had.
int ReadersLock(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0 && flock(descriptor, LOCK_SH) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Waits until every editor has reached round `round`.
void MeetAt(const std::string& folder, int round, int editor, int editors) {
  const std::string prefix = folder + "/ready-" + std::to_string(round) + "-";
  // An editor that cannot say it is there would keep the others waiting.
  std::FILE* ready = std::fopen((prefix + std::to_string(editor)).c_str(), "w");
  if (ready == nullptr || std::fclose(ready) != 0) {
    std::perror("cannot mark the editor ready");
    std::exit(1);
  }
  for (int other = 0; other < editors; ++other) {
    while (!Exists(prefix + std::to_string(other))) usleep(50);
  }
}

}  // namespace
}  // namespace zephal

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: %s <mode> <folder> <editor> <count> "
                 "<editors>\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string folder = argv[2];
  const int editor = std::atoi(argv[3]);
  const int count = std::atoi(argv[4]);
  const int editors = std::atoi(argv[5]);
  zephal::FileEditOptions options;
  const std::string edited = folder + "/edited.txt";
  if (mode == "one-file" || mode == "one-file-past-a-reader") {
    const bool reader = mode == "one-file-past-a-reader";
    // Editors that take the locks take turns, however long the turn; past
    // a reader, the file's lock is given up after the usual wait.
    if (!reader) options.lock_wait_ms = 600000;
    for (int k = 0; k < count; ++k) {
      const int held = reader ? zephal::ReadersLock(edited) : -1;
      zephal::Edit(edited, std::to_string(editor) + "-" + std::to_string(k),
                   options);
      if (held >= 0) close(held);
    }
  } else if (mode == "first-saves") {
    options.lock_wait_ms = 0;
    const int held = zephal::ReadersLock(folder);
    if (held < 0) return 1;
    for (int k = 0; k < count; ++k) {
      zephal::MeetAt(folder, k, editor, editors);
      zephal::Edit(folder + "/round-" + std::to_string(k) + ".txt",
                   std::to_string(editor), options);
    }
    close(held);
  } else {
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
