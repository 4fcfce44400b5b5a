// The project file 工程.prj: the reader gives a tree or refuses the file,
// and a tree it gives comes back the same from a write and a second read
// (the writer leaves out reconstructions without steps).

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "gui/core/project_file.h"

namespace {

bool SameSteps(const zephal::StepItem& a, const zephal::StepItem& b) {
  return a.values == b.values && a.text == b.text && a.tooltip == b.tooltip;
}

bool SameEntries(const zephal::ProjectTreeEntry& a,
                 const zephal::ProjectTreeEntry& b) {
  if (a.number != b.number || a.steps.size() != b.steps.size()) return false;
  for (size_t i = 0; i < a.steps.size(); ++i) {
    if (!SameSteps(a.steps[i], b.steps[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = QString::fromStdString(
      zephal::fuzz::WriteScratchFile("project.prj", data, size));
  std::vector<zephal::ProjectTreeEntry> tree;
  QString error;
  if (!zephal::ReadProjectFile(path, &tree, &error)) return 0;

  const QString written =
      QString::fromStdString(zephal::fuzz::ScratchPath("written.prj"));
  if (!zephal::WriteProjectFile(written, tree)) std::abort();
  std::vector<zephal::ProjectTreeEntry> again;
  if (!zephal::ReadProjectFile(written, &again, &error)) {
    std::fprintf(stderr, "Written file refused: %s\n", qPrintable(error));
    std::abort();
  }
  std::vector<zephal::ProjectTreeEntry> expected = {tree.front()};
  for (size_t k = 1; k < tree.size(); ++k) {
    if (!tree[k].steps.empty()) expected.push_back(tree[k]);
  }
  if (again.size() != expected.size()) std::abort();
  for (size_t k = 0; k < again.size(); ++k) {
    if (!SameEntries(again[k], expected[k])) std::abort();
  }
  return 0;
}
