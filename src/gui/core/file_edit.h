#ifndef ZEPHAL_GUI_CORE_FILE_EDIT_H_
#define ZEPHAL_GUI_CORE_FILE_EDIT_H_

// An edit of a file that the window writes whole (工程.prj, 工程.xml and
// 工程%d.xml, AABB%d.txt, Config.txt), made on what the file holds at the
// moment of the edit: the file is read, the edit's one change is applied
// to what was read, and the result replaces the file. What the window
// showed of the file is only a picture taken when it last read it: another
// window on the same project (the same user twice, or two users of a shared
// folder), another program or an editor may have changed the file since,
// and a save of the picture would undo their change.
//
// Nothing is written over a file that cannot be read (not readable,
// malformed, cut short, or missing where it must exist), nor when the
// change no longer applies to what the file holds (its photograph or its
// reconstruction is gone).
//
// Between the read and the replace the file must not change. The edit holds
// the editors' lock of the file (FileReplaceLock) from before its read up to
// the rename, so that the edits of two windows follow each other, each
// reading what the other wrote: an edit waits for another as long as an edit
// may take, and is refused, never made beside it, when the other does not
// end (a window that has stopped). Where a reader's lock keeps the editors'
// lock from every editor, or the file system takes none, the edit holds the
// locks in its place, waited for alike (FileReplaceLock). And it checks that
// the file still holds the bytes it read, just before the rename
// (FileReplaceCondition) and as the new file takes the name: exchanged with
// the file there, which is put back when it is not the one read, or, for a
// file that was not there, only while the name is free. The new file
// carries the edit's locks before it is exchanged in, until the put back is
// decided, so that no other edit reads it meanwhile. The check covers the
// programs that take no lock and the file systems that take none: what the
// exchange took out is removed only as what the edit read; a save of
// another program that cannot stay at the name (that program saved again
// as the put back went on, or the put back failed) is kept beside the file,
// and the edit is refused with words that name it. Each file the put back
// puts at the name carries the edit's locks before it goes there, until the
// put back is decided, as the new file does. A reader's flock -s of
// the file or of its folder stops no save; a reader that keeps every lock
// an editor can take delays it, and gets it refused. A file found changed
// before the new file took its place is read again and the change applied
// to it again, a few times at most, all within one whole wait for other
// edits: an edit that holds the lock without progress is waited for as
// long as one edit may take, and edits that save in turn are waited
// through up to that whole.
// One whose new file was in its place for a moment, exchanged in and taken
// out again, is not: a program that takes no lock may have read the new
// file then and saved it, the change with it, so the edit is refused with
// words that say so and where the file it took out is.
//
// While another save of the file goes on (util/save_leftovers.h), the edit
// holds off, within the same wait: a save that puts another program's save
// back may leave the file at the name without its locks for a moment, and
// an edit made on it then would be put aside. Where none goes on, the
// hidden files that saves which no longer run left beside the file (a save
// killed between its exchange and its put back, or while writing) are named
// in the edit's report, and removed only where that loses nothing. There is
// no lock of
// the whole project: a second window opened read-only would not stop another
// program or an editor from changing a file under the first, and reading
// again at each edit covers that and loses nothing that either side did.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "gui/core/file_save.h"

namespace zephal {

// What a window last saw of a file.
struct SeenFile {
  enum class State {
    kUnknown,     // Nothing is known (not read yet, or changed by a failed
                  // save).
    kMissing,     // No file was there.
    kRead,        // It held `bytes`.
    kUnreadable,  // It could not be read.
  };
  State state = State::kUnknown;
  QByteArray bytes;

  static SeenFile Missing() { return {State::kMissing, QByteArray()}; }
  static SeenFile Read(const QByteArray& bytes) {
    return {State::kRead, bytes};
  }
  static SeenFile Unreadable() { return {State::kUnreadable, QByteArray()}; }
  bool operator==(const SeenFile& other) const {
    return state == other.state && bytes == other.bytes;
  }
};

// What is at `path` now, read as ReadRegularFile reads it; kUnreadable,
// with `reason`, for what cannot be read.
SeenFile ReadFileNow(const QString& path, QString* reason);

enum class FileEditResult {
  kSaved,
  kNotRead,        // The file could not be read: nothing was written.
  kNotApplicable,  // The change does not apply to what the file holds.
  kNotSaved,       // The write failed, or the file kept changing, or
                   // another program's save that the save took out of
                   // the file is kept beside it, which save.error names.
};

// A hidden file that a save of a file left beside it, which no save that
// goes on holds (util/save_leftovers.h): removed where another copy of it
// is at hand, or kept.
struct LeftBeside {
  QString path;
  bool removed = false;
};

struct FileEditReport {
  FileEditResult result = FileEditResult::kNotSaved;
  // kNotRead: the file and why it cannot be read (ReadFailedText);
  // kNotApplicable: why the change does not apply.
  QString problem;
  // How the write went: in place or not (kSaved), or why it failed
  // (kNotSaved).
  FileSave save;
  // A file was at the path when the failed write began.
  bool was_there = false;
  // The file held something else than the window had seen of it.
  bool differed = false;
  // What the file holds after the edit, as far as the edit knows: the bytes
  // written, or those read when nothing was written (kUnknown after a
  // failed write that changed it).
  SeenFile now;
  // The files that saves which no longer run left beside the file, found
  // by the edit (LeftBesideText).
  std::vector<LeftBeside> left_beside;
};

// What an edit writes for what the file holds.
struct EditStep {
  // kSaved: write `bytes`; kNotRead: they do not read as the file
  // (`problem` says why, without naming the file); kNotApplicable: the
  // change does not apply (`problem` says why).
  FileEditResult result = FileEditResult::kSaved;
  std::string bytes;
  QString problem;
};
// Called with the bytes the file holds (null: no file is there), once for
// each read of the file.
using EditStepOf = std::function<EditStep(const QByteArray* bytes)>;

struct FileEditOptions {
  // Reads before a file that changes under every one is given up.
  int attempts = 3;
  // How long an edit of a file that is not there yet waits for its
  // folder's lock, which a reader may hold for as long as it likes, before
  // it goes on without it: its save takes the name only while it is free.
  int lock_wait_ms = 250;
  // How long an edit waits for another edit's hold of the file that makes
  // no progress (the file neither replaced nor written meanwhile) before it
  // is refused: an edit holds the editors' lock for the length of one edit;
  // one that holds it longer has stopped (bench/README.md). Each save of
  // the file starts it again, so that edits that save in turn are waited
  // through.
  // Another save of the file that goes on is waited for within the whole
  // wait; a put back waits as long for another edit's lock of a file it
  // puts back.
  int editor_wait_ms = 10000;
  // How long an edit waits in all for other edits of the file, however many
  // save in turn and however often it is read again, before it is refused.
  // The window's thread waits no longer.
  int editors_in_turn_ms = 60000;
  // The clock the waits are counted on; null: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// The edit of the file at `path` by `step`; `seen` (null: nothing to
// compare) is what the window saw of the file, for
// FileEditReport::differed.
FileEditReport EditFile(const QString& path, const EditStepOf& step,
                        const SeenFile* seen,
                        const FileEditOptions& options = FileEditOptions());

// An edit in terms of what the file means: `parse` gives the state of its
// bytes (null: no file; false with the reason when they do not read as the
// file), `apply` makes the change on it (false with why when it no longer
// applies), and `text` gives the bytes of a state.
template <typename State>
struct FileChange {
  std::function<bool(const QByteArray* bytes, State* state, QString* reason)>
      parse;
  std::function<bool(State* state, QString* why)> apply;
  std::function<std::string(const State&)> text;
};

// Why a file that an edit needs is not read: no file is there.
QString NoFileThereReason();

// A FileChange's parse of a file that must be there: `parse` of its bytes,
// or false with NoFileThereReason() without a file.
template <typename State>
std::function<bool(const QByteArray* bytes, State* state, QString* reason)>
ParseOfExistingFile(
    std::function<bool(const QByteArray& bytes, State* state, QString* reason)>
        parse) {
  return [parse](const QByteArray* bytes, State* state, QString* reason) {
    if (bytes == nullptr) {
      *reason = NoFileThereReason();
      return false;
    }
    return parse(*bytes, state, reason);
  };
}

// The states of the last read of a FileChange's edit: what the file held,
// and that state with the change applied (what was, or would have been,
// written).
template <typename State>
struct ChangedStates {
  State read;
  State changed;
};

template <typename State>
EditStepOf StepOfChange(const FileChange<State>& change,
                        ChangedStates<State>* states) {
  return [change, states](const QByteArray* bytes) {
    EditStep step;
    State state;
    if (!change.parse(bytes, &state, &step.problem)) {
      step.result = FileEditResult::kNotRead;
      return step;
    }
    states->read = state;
    if (!change.apply(&state, &step.problem)) {
      step.result = FileEditResult::kNotApplicable;
      states->changed = states->read;
      return step;
    }
    step.bytes = change.text(state);
    states->changed = std::move(state);
    return step;
  };
}

// The log pane's line after an edit whose file had been changed by another
// program since the window read it.
QString FileChangedElsewhereText(const QString& path);

// The log pane's line after an edit of the file at `path` that found files
// left beside it by saves that no longer run (FileEditReport::left_beside),
// naming each.
QString LeftBesideText(const QString& path,
                       const std::vector<LeftBeside>& left_beside);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_FILE_EDIT_H_
