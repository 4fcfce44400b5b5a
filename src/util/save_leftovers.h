#ifndef ZEPHAL_UTIL_SAVE_LEFTOVERS_H_
#define ZEPHAL_UTIL_SAVE_LEFTOVERS_H_

// The saves of a file that go on, and what saves that no longer run left
// beside it. ReplaceFileContents writes each new file under a hidden name
// beside the file (".<name>.saving-" and twelve letters or digits), which
// its rename ends or its failure removes; an edit's save keeps there what
// its exchange took out of the name and could not put back. A save that is
// killed, or whose machine stops, leaves them behind: the file it was
// writing, whole or not, or, killed between its exchange and its put back,
// another program's save that it took out of the name, which nothing else
// names.
//
// A save marks itself as going on from before its new file is made until
// its rename is decided: a lock to read one byte of the folder, at an
// offset that the file's name gives (an open file description's lock, which
// ends with the process however it ends). An edit holds off while another
// save of its file goes on (SaveGoesOn): a save whose exchange took out a
// save of a program that takes no lock puts files back at the name, which
// another program's save may leave without the save's locks for a moment.
// Where no save goes on, a hidden file of a save on which no lock is held
// is left by one that no longer runs: named, and removed only where that
// loses nothing, a second name of a file named too, or a copy of what the
// file holds now (FindSaveLeftovers). No other is deleted, for nobody has
// read it: it may hold the only copy of a save.

#include <functional>
#include <string>
#include <vector>

namespace zephal {

// Marks a save of the file `name` in the folder `folder` (a descriptor, an
// O_PATH one too) as going on, until destroyed. Where the folder cannot be
// read or its file system takes no such lock, the save goes on unmarked.
class SaveGoingOn {
 public:
  SaveGoingOn(int folder, const std::string& name);
  ~SaveGoingOn() { End(); }
  // Unmarks it: the save is decided.
  void End();
  SaveGoingOn(const SaveGoingOn&) = delete;
  SaveGoingOn& operator=(const SaveGoingOn&) = delete;

 private:
  int folder_ = -1;
};

// Whether the hidden name `entry` is one of the files of a save of the file
// `name` beside it: ".<name>.saving-" and twelve letters or digits.
bool IsSaveFileOf(const std::string& entry, const std::string& name);

struct SaveLeftover {
  std::string path;      // the folder as the path to the file gives it
  bool removed = false;  // a second name, or a copy of what the file holds
};

struct SaveLeftovers {
  // Another save of the file goes on (its mark, or a lock an editor takes
  // on a hidden file of it): nothing was looked at besides.
  bool save_going_on = false;
  // Each hidden file of a save of the file on which no lock is held.
  std::vector<SaveLeftover> left;
};

// Looks beside the file at `path` (walked as ReplaceFileContents walks it)
// for saves of it that go on, and where none does, for the hidden files of
// saves on which no lock is held, each named. `now` is what the file at the
// path holds (null: no file is there), read by a caller who holds its
// locks (FileReplaceLock); `still_holds`, asked just before a removal, tells
// that it still holds that. A hidden file another holds a lock on (a
// reader's), or one whose locks cannot be told (it cannot be opened, or its
// file system takes no flock), is left alone and not named: it may be a
// save's that goes on.
SaveLeftovers FindSaveLeftovers(const std::string& path, const std::string* now,
                                const std::function<bool()>& still_holds);

// Waits until no save of the file at `path` goes on, up to `wait_ms`;
// whether none does then.
bool WaitWhileASaveGoesOn(const std::string& path, int wait_ms);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_SAVE_LEFTOVERS_H_
