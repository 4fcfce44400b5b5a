#ifndef ZEPHAL_GUI_CORE_PROJECT_FILE_H_
#define ZEPHAL_GUI_CORE_PROJECT_FILE_H_

// The project file 工程.prj: the reconstruction tree of a project. Root
// "Project" (Major, Minor) with one "Project%d" element per top-level item of
// the tree: Project0 (always empty) for the project's photo set, then one per
// reconstruction, %d its number, holding one "Item" per step.

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "gui/core/file_save.h"
#include "gui/core/step_items.h"

namespace zephal {

// File name of the project file inside the project folder.
extern const char kProjectFileName[];

// One top-level item of the project tree: the photo root (first, number 0)
// or a reconstruction.
struct ProjectTreeEntry {
  int number = 0;
  std::vector<StepItem> steps;
};

// The project folder's 工程.prj.
QString ProjectFilePathOfFolder(const QString& project_folder);

// The bytes of the project file for `tree` (photo root first).
std::string ProjectFileText(const std::vector<ProjectTreeEntry>& tree);

// Replaces the file (a failed save keeps the old one, WriteFileBytes);
// false when it cannot be written, `save` (when given) saying why and how.
bool WriteProjectFile(const QString& path,
                      const std::vector<ProjectTreeEntry>& tree,
                      FileSave* save = nullptr);

// The tree of the bytes of a project file: one entry per child element of
// the root, the first standing for the photo root (added when the root is
// empty), with the step items of its "Item" children; values missing in an
// item keep those of the item before it (0 for the first). A name that does
// not read as "Project%d" keeps the number of the element before it (0 at
// first). False with `error` saying why (ParseXmlBytes's reason) when they
// are not well-formed, and false with `error` saying why when they hold a
// tree that a write would not give back: an item whose level is not its
// position (1 for the first), steps under the photo root, a reconstruction
// number that is negative, the largest int or twice in the file. `tree`
// then stays.
bool ParseProjectFile(const QByteArray& bytes,
                      std::vector<ProjectTreeEntry>* tree, QString* error);

// ParseProjectFile of `bytes`, read from the project file at `path`: false
// with `error` naming the file and the reason when they are not
// well-formed, and with ParseProjectFile's `error` for a tree a write would
// not give back.
bool ParseProjectFileOf(const QString& path, const QByteArray& bytes,
                        std::vector<ProjectTreeEntry>* tree, QString* error);

// ParseProjectFileOf the file at `path`, opened as ReadRegularFile opens it
// (so that a FIFO at its name is refused, not waited on). False with
// `error` naming the file and the reason also when it cannot be read.
bool ReadProjectFile(const QString& path, std::vector<ProjectTreeEntry>* tree,
                     QString* error);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_PROJECT_FILE_H_
