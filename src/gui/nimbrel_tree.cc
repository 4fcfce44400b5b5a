// The project tree: its step items, the project file written from it, and
// the run buttons that depend on it.

#include <QFileInfo>
#include <QTreeWidgetItem>

#include "gui/core/project_edits.h"
#include "gui/core/project_file.h"
#include "gui/nimbrel.h"

namespace zephal {

QString Nimbrel::ProjectFolder() const {
  return QFileInfo(projectFilePath_).path();
}

int Nimbrel::ReconNumberOfItem(const QTreeWidgetItem* item) const {
  return ReconNumberOfText(item->text(0));
}

std::vector<StepItem> Nimbrel::StepItemsOf(const QTreeWidgetItem* item) const {
  std::vector<StepItem> steps;
  for (int i = 0; i < item->childCount(); ++i) {
    const QTreeWidgetItem* child = item->child(i);
    StepItem step;
    for (int k = 0; k < kStepValueCount; ++k) {
      step.values[k] = child->data(0, kStepRoleBase + k).toInt();
    }
    step.text = child->text(0);
    step.tooltip = child->toolTip(0);
    steps.push_back(step);
  }
  return steps;
}

void Nimbrel::ReadStepItems(const std::vector<StepItem>& steps,
                            QTreeWidgetItem* item) {
  // Updates only change or append steps: children that stay keep their
  // identity, so a selected step stays selected.
  while (item->childCount() > static_cast<int>(steps.size())) {
    delete item->takeChild(item->childCount() - 1);
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    const int index = static_cast<int>(i);
    QTreeWidgetItem* child = index < item->childCount()
                                 ? item->child(index)
                                 : new QTreeWidgetItem(item);
    for (int k = 0; k < kStepValueCount; ++k) {
      child->setData(0, kStepRoleBase + k, steps[i].values[k]);
    }
    child->setText(0, steps[i].text);
    child->setToolTip(0, steps[i].tooltip);
  }
}

bool Nimbrel::WriteProjectFile(const std::vector<ProjectTreeEntry>& tree,
                               const QString& consequence) {
  const QString path = ProjectFilePathOfFolder(ProjectFolder());
  return CheckSave(
      path,
      [&](FileSave* save) {
        return zephal::WriteProjectFile(path, tree, save);
      },
      consequence);
}

FileEditResult Nimbrel::SaveReconSteps(const QTreeWidgetItem* item) {
  const int number = ReconNumberOfItem(item);
  const std::vector<StepItem> steps = StepItemsOf(item);
  const QString path = ProjectFilePathOfFolder(ProjectFolder());
  return EditProjectFile(
      [&](std::vector<ProjectTreeEntry>* tree, QString* why) {
        return SetReconSteps(number, steps, path, tree, why);
      });
}

void Nimbrel::UpdateSfmSteps(QTreeWidgetItem* item, int phase, int model_count,
                             int status) {
  std::vector<StepItem> steps = StepItemsOf(item);
  zephal::UpdateSfmSteps(sfmStepSettings_, phase, model_count, status, &steps);
  ReadStepItems(steps, item);
}

void Nimbrel::UpdateMvsSteps(QTreeWidgetItem* item, int phase, int a, int b) {
  std::vector<StepItem> steps = StepItemsOf(item);
  zephal::UpdateMvsSteps(mvsStepSettings_, phase, a, b, &steps);
  ReadStepItems(steps, item);
}

void Nimbrel::ShowSelectedReconNow() {
  // While a job runs the window saves its reconstruction's steps itself.
  if (job_ != nullptr) return;
  const QList<QTreeWidgetItem*> selected = ui_.treeWidget->selectedItems();
  if (selected.isEmpty()) return;
  const QTreeWidgetItem* top = selected.first();
  while (top->parent() != nullptr) top = top->parent();
  if (ui_.treeWidget->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(top)) <=
      0) {
    return;
  }
  // A file that cannot be read leaves the tree as it was; the actions name
  // it.
  std::vector<ProjectTreeEntry> entries;
  QString ignored;
  ShowProjectTreeNow(&entries, &ignored);
}

void Nimbrel::UpdateProductButtons() {
  ui_.pushButton_product->setEnabled(true);
  ui_.pushButton_cancel->setEnabled(false);
  const QTreeWidgetItem* current = ui_.treeWidget->currentItem();
  bool dense_allowed = false;
  if (current != nullptr) {
    const QTreeWidgetItem* top =
        current->parent() != nullptr ? current->parent() : current;
    dense_allowed = DenseRunAllowed(ui_.treeWidget->indexOfTopLevelItem(
                                        const_cast<QTreeWidgetItem*>(top)) == 0,
                                    StepItemsOf(top));
  }
  ui_.pushButton_product2->setEnabled(dense_allowed);
}

}  // namespace zephal
