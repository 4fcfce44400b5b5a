#include "gui/core/project_edits.h"

#include <glog/logging.h>

#include <QDir>

#include "gui/core/at_run.h"
#include "gui/core/recon_files.h"

namespace zephal {
namespace {

// FindRecon's entry as a place in `tree` to change; end() for none.
std::vector<ProjectTreeEntry>::iterator FindEntry(
    std::vector<ProjectTreeEntry>* tree, int number) {
  const ProjectTreeEntry* found = FindRecon(*tree, number);
  return found == nullptr ? tree->end()
                          : tree->begin() + (found - tree->data());
}

}  // namespace

const ProjectTreeEntry* FindRecon(const std::vector<ProjectTreeEntry>& tree,
                                  int number) {
  // The first entry is the photo root, whatever its number.
  for (size_t k = 1; k < tree.size(); ++k) {
    if (tree[k].number == number) return &tree[k];
  }
  return nullptr;
}

bool SameSteps(const std::vector<StepItem>& a, const std::vector<StepItem>& b) {
  // As the file keeps them: a step keeps only the values of its level, and
  // steps made by a run hold others that no read gives back.
  const auto text = [](const std::vector<StepItem>& steps) {
    std::vector<ProjectTreeEntry> tree(2);
    tree[1].number = 1;
    tree[1].steps = steps;
    return ProjectFileText(tree);
  };
  return text(a) == text(b);
}

QString ReconGoneText(int number, const QString& path) {
  return QString::fromUtf8(
             "重建%1已不在工程文件“%2”中：它已被其他窗口或程序删除")
      .arg(number)
      .arg(QDir::toNativeSeparators(path));
}

bool ReconAsDecided(const std::vector<ProjectTreeEntry>& tree, int number,
                    const std::vector<StepItem>& decided, const QString& path,
                    const QString& changed, QString* why) {
  const ProjectTreeEntry* entry = FindRecon(tree, number);
  if (entry == nullptr) {
    *why = ReconGoneText(number, path);
    return false;
  }
  if (!SameSteps(entry->steps, decided)) {
    *why = changed;
    return false;
  }
  return true;
}

bool SetReconSteps(int number, const std::vector<StepItem>& steps,
                   const QString& path, std::vector<ProjectTreeEntry>* tree,
                   QString* why) {
  CHECK_NOTNULL(tree);
  const auto entry = FindEntry(tree, number);
  if (entry == tree->end()) {
    *why = ReconGoneText(number, path);
    return false;
  }
  entry->steps = steps;
  return true;
}

bool RemoveRecon(int number, const QString& path,
                 std::vector<ProjectTreeEntry>* tree, QString* why) {
  CHECK_NOTNULL(tree);
  const auto entry = FindEntry(tree, number);
  if (entry == tree->end()) {
    *why = ReconGoneText(number, path);
    return false;
  }
  tree->erase(entry);
  return true;
}

int AddNewRecon(const QString& project_folder,
                const std::vector<StepItem>& steps,
                std::vector<ProjectTreeEntry>* tree) {
  CHECK_NOTNULL(tree);
  std::vector<int> numbers;
  for (size_t k = 1; k < tree->size(); ++k) {
    numbers.push_back((*tree)[k].number);
  }
  ProjectTreeEntry entry;
  entry.number = FreeReconNumber(project_folder, NextReconNumber(numbers));
  // A file whose reconstructions are out of order may hold that number
  // already: twice in the file, the project could not be read again.
  while (FindRecon(*tree, entry.number) != nullptr) {
    entry.number = FreeReconNumber(project_folder, entry.number + 1);
  }
  entry.steps = steps;
  if (tree->empty()) tree->emplace_back();
  tree->push_back(std::move(entry));
  return tree->back().number;
}

}  // namespace zephal
