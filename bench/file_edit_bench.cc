// What an edit made on what the file holds now costs the desktop: the edit
// of one value of an engine input file of 2000 photographs and of one of
// 2 MB (13000 photographs), and of the steps of one reconstruction of a
// project file of 100, through EditFile
// (the editors' lock, its read and parse, the change, the write, the
// editors' lock of the new file, the check that it still holds what was
// read, the exchange and the look at what it took out) beside the plain
// replace of the same bytes (WriteFileBytes), the reference, in the same
// run; and the edit of the project file while a reader keeps the file's
// flock (flock -s), which the edit goes on past, and while a reader keeps a
// lock of the whole file, which keeps the editors' lock from the edit: it
// holds the locks in its place.
// The files lie in a private folder of $TMPDIR (or /tmp).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "gui/core/engine_input_file.h"
#include "gui/core/file_edit.h"
#include "gui/core/project_edits.h"
#include "gui/core/project_file.h"
#include "gui/core/xml_file.h"

namespace zephal {
namespace {

constexpr int kReconstructions = 100;

// `name` in the bench's folder, made once.
QString FileInFolder(const char* name) {
  static const BenchFolder folder("zephal-edit-bench");
  return QString::fromStdString(folder.path() + "/" + name);
}

std::vector<PhotoRow> Photos(int count) {
  std::vector<PhotoRow> rows;
  for (int i = 0; i < count; ++i) {
    const QString name = QString("IMG_%1.JPG").arg(i, 4, 10, QChar('0'));
    rows.push_back(PhotoRow{name, "6000", "4000", "5000.00", "0.00",
                            QString("%1组").arg(i / 100 + 1), "Cam X",
                            "/data/photos/" + name});
  }
  return rows;
}

std::vector<ProjectTreeEntry> Tree() {
  std::vector<ProjectTreeEntry> tree(1);
  for (int r = 1; r <= kReconstructions; ++r) {
    ProjectTreeEntry entry;
    entry.number = r;
    for (int level = 1; level <= 4; ++level) {
      entry.steps.push_back(MakeStepItem(level, StepValues{kStepDone, 1}));
    }
    tree.push_back(entry);
  }
  return tree;
}

// The focal length the edit types in iteration `i`: every write differs.
QString Focal(int64_t i) { return QString::number(2900 + i % 2); }

// The argument: the photographs of the file.
void BM_ReplaceInputFile(benchmark::State& state) {
  const QString path = FileInFolder("工程.xml");
  const int photos = static_cast<int>(state.range(0));
  std::vector<PhotoRow> rows = Photos(photos);
  state.counters["bytes"] =
      static_cast<double>(EngineInputFileText(rows).size());
  int64_t i = 0;
  for (auto _ : state) {
    rows[photos / 2][kPhotoUserFocal] = Focal(i++);
    if (!WriteFileBytes(path, EngineInputFileText(rows))) {
      state.SkipWithError("the save failed");
    }
  }
}
BENCHMARK(BM_ReplaceInputFile)
    ->Unit(benchmark::kMillisecond)
    ->Arg(2000)
    ->Arg(13000);

void BM_EditInputFile(benchmark::State& state) {
  const QString path = FileInFolder("工程.xml");
  const int photos = static_cast<int>(state.range(0));
  if (!WriteFileBytes(path, EngineInputFileText(Photos(photos)))) abort();
  const QString photo =
      "/data/photos/IMG_" + QString::number(photos / 2) + ".JPG";
  int64_t i = 0;
  for (auto _ : state) {
    const QString focal = Focal(i++);
    FileChange<std::vector<PhotoRow>> change;
    change.parse =
        ParseOfExistingFile<std::vector<PhotoRow>>(ParseEngineInputFile);
    change.apply = [&](std::vector<PhotoRow>* rows, QString*) {
      for (PhotoRow& row : *rows) {
        if (row[kPhotoPath] == photo) row[kPhotoUserFocal] = focal;
      }
      return true;
    };
    change.text = EngineInputFileText;
    ChangedStates<std::vector<PhotoRow>> states;
    if (EditFile(path, StepOfChange(change, &states), nullptr).result !=
        FileEditResult::kSaved) {
      state.SkipWithError("the edit failed");
    }
  }
}
BENCHMARK(BM_EditInputFile)
    ->Unit(benchmark::kMillisecond)
    ->Arg(2000)
    ->Arg(13000);

void BM_ReplaceProjectFile(benchmark::State& state) {
  const QString path = FileInFolder("工程.prj");
  std::vector<ProjectTreeEntry> tree = Tree();
  int64_t i = 0;
  for (auto _ : state) {
    tree[1].steps[0].values[kStatusValue] =
        i++ % 2 == 0 ? kStepRunning : kStepDone;
    if (!WriteFileBytes(path, ProjectFileText(tree))) {
      state.SkipWithError("the save failed");
    }
  }
}
BENCHMARK(BM_ReplaceProjectFile)->Unit(benchmark::kMillisecond);

enum class Reader { kNone, kFlock, kWholeFile };

// A reader's lock of the file at `path` of `kind`, held until closed; -1
// where it is not had.
int ReadersLock(const QString& path, Reader kind) {
  const int held = open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  if (held < 0) return -1;
  struct flock whole = {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  if (kind == Reader::kFlock ? flock(held, LOCK_SH) != 0
                             : fcntl(held, F_OFD_SETLK, &whole) != 0) {
    close(held);
    return -1;
  }
  return held;
}

// The edit of one reconstruction's steps, while a reader of `reader`
// keeps its lock of the file.
bool EditSteps(const QString& path, int64_t i, Reader reader) {
  std::vector<StepItem> steps = Tree()[1].steps;
  steps[0].values[kStatusValue] = i % 2 == 0 ? kStepRunning : kStepDone;
  FileChange<std::vector<ProjectTreeEntry>> change;
  change.parse =
      ParseOfExistingFile<std::vector<ProjectTreeEntry>>(ParseProjectFile);
  change.apply = [&](std::vector<ProjectTreeEntry>* tree, QString* why) {
    return SetReconSteps(1, steps, path, tree, why);
  };
  change.text = ProjectFileText;
  ChangedStates<std::vector<ProjectTreeEntry>> states;
  const int held = reader != Reader::kNone ? ReadersLock(path, reader) : -1;
  if (reader != Reader::kNone && held < 0) return false;
  const bool saved =
      EditFile(path, StepOfChange(change, &states), nullptr).result ==
      FileEditResult::kSaved;
  if (held >= 0) close(held);
  return saved;
}

// `reader`: a reader's lock of the file kept through each edit.
void EditProjectFile(benchmark::State& state, Reader reader) {
  const QString path = FileInFolder("工程.prj");
  if (!WriteFileBytes(path, ProjectFileText(Tree()))) abort();
  int64_t i = 0;
  for (auto _ : state) {
    if (!EditSteps(path, i++, reader)) state.SkipWithError("the edit failed");
  }
}

void BM_EditProjectFile(benchmark::State& state) {
  EditProjectFile(state, Reader::kNone);
}
BENCHMARK(BM_EditProjectFile)->Unit(benchmark::kMillisecond);

void BM_EditProjectFilePastAReadersLock(benchmark::State& state) {
  EditProjectFile(state, Reader::kFlock);
}
BENCHMARK(BM_EditProjectFilePastAReadersLock)->Unit(benchmark::kMillisecond);

void BM_EditProjectFilePastAReadersWholeFileLock(benchmark::State& state) {
  EditProjectFile(state, Reader::kWholeFile);
}
BENCHMARK(BM_EditProjectFilePastAReadersWholeFileLock)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zephal
