#include "gui/core/project_file.h"

#include <glog/logging.h>
#include <tinyxml2.h>

#include <climits>
#include <cstring>
#include <set>

#include "gui/core/app_values.h"
#include "gui/core/file_problems.h"
#include "gui/core/qt_file_opening.h"
#include "gui/core/xml_file.h"

namespace zephal {
namespace {

// Attribute names of an "Item" by level, after "level" and "status"; levels
// past 3 use the last row.
const char* const kLevelAttributes[4][6] = {
    {"mode", "pairnumber", nullptr},
    {"fast", "model", "nRecon", "nAdjust0", "nAdjust1", "nAdjust2"},
    {nullptr},
    {"output", "vertex", "face", nullptr},
};

const char* const* AttributesOfLevel(int level) {
  if (level >= 1 && level <= 3) return kLevelAttributes[level - 1];
  return kLevelAttributes[3];
}

int AttributeCount(const char* const* names) {
  int count = 0;
  while (count < 6 && names[count] != nullptr) ++count;
  return count;
}

void AddItem(int level, const StepValues& values,
             tinyxml2::XMLElement* project) {
  tinyxml2::XMLElement* item = project->InsertNewChildElement("Item");
  item->SetAttribute("level", level);
  item->SetAttribute("status", values[kStatusValue]);
  const char* const* names = AttributesOfLevel(level);
  for (int k = 0; k < AttributeCount(names); ++k) {
    item->SetAttribute(names[k], values[k + 1]);
  }
}

// Reads the value of one attribute with "%d"; an attribute that is missing
// or does not read keeps the value it had.
void ScanAttribute(const tinyxml2::XMLElement& item, const char* name,
                   int* value) {
  int read = 0;
  if (ScanLeadingInt(item.Attribute(name), &read)) *value = read;
}

// The steps of one "Project%d" element. Item i must say level i + 1: the
// tree knows a step's level only by its position, so any other level would
// be written back as another step with other values.
bool ReadSteps(const tinyxml2::XMLElement& project,
               std::vector<StepItem>* steps, QString* error) {
  int level = 0;
  StepValues values{};
  for (const tinyxml2::XMLElement* item = project.FirstChildElement("Item");
       item != nullptr; item = item->NextSiblingElement("Item")) {
    ScanAttribute(*item, "level", &level);
    const int position_level = static_cast<int>(steps->size()) + 1;
    if (level != position_level) {
      *error = QString::fromUtf8("%1 的第 %2 个步骤的级别是 %3，应为 %2。")
                   .arg(QString::fromUtf8(project.Name()))
                   .arg(position_level)
                   .arg(level);
      return false;
    }
    ScanAttribute(*item, "status", &values[kStatusValue]);
    const char* const* names = AttributesOfLevel(level);
    for (int k = 0; k < AttributeCount(names); ++k) {
      ScanAttribute(*item, names[k], &values[k + 1]);
    }
    steps->push_back(MakeStepItem(level, values));
  }
  return true;
}

// Refuses what would not come back from a write of the tree: steps of the
// photo root, which is written empty, and reconstruction numbers that are
// negative (the tree shows and writes the digits only), leave no next
// number, or come twice.
bool CheckTree(const std::vector<ProjectTreeEntry>& entries, QString* error) {
  if (!entries.front().steps.empty()) {
    *error = QString::fromUtf8("照片集（第一个元素）不能含有步骤。");
    return false;
  }
  std::set<int> numbers;
  for (size_t k = 1; k < entries.size(); ++k) {
    const int number = entries[k].number;
    if (number < 0 || number == INT_MAX) {
      *error = QString::fromUtf8("重建编号 %1 无效。").arg(number);
      return false;
    }
    if (!numbers.insert(number).second) {
      *error = QString::fromUtf8("重建编号 %1 出现了不止一次。").arg(number);
      return false;
    }
  }
  return true;
}

// The tree of a well-formed project file (ParseProjectFile).
bool TreeOfDocument(const tinyxml2::XMLDocument& document,
                    std::vector<ProjectTreeEntry>* tree, QString* error) {
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr) {
    *error = QString::fromUtf8("文件中没有根元素");
    return false;
  }
  std::vector<ProjectTreeEntry> entries;
  int number = 0;
  for (const tinyxml2::XMLElement* element = root->FirstChildElement();
       element != nullptr; element = element->NextSiblingElement()) {
    const char* name = element->Name();
    constexpr size_t kPrefixLength = sizeof("Project") - 1;
    if (std::strncmp(name, "Project", kPrefixLength) == 0) {
      ScanLeadingInt(name + kPrefixLength, &number);
    }
    ProjectTreeEntry entry;
    entry.number = entries.empty() ? 0 : number;
    if (!ReadSteps(*element, &entry.steps, error)) return false;
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) entries.emplace_back();
  if (!CheckTree(entries, error)) return false;
  *tree = std::move(entries);
  return true;
}

}  // namespace

const char kProjectFileName[] = "工程.prj";

QString ProjectFilePathOfFolder(const QString& project_folder) {
  return project_folder + QLatin1Char('/') +
         QString::fromUtf8(kProjectFileName);
}

std::string ProjectFileText(const std::vector<ProjectTreeEntry>& tree) {
  tinyxml2::XMLDocument document;
  tinyxml2::XMLElement* root = document.NewElement("Project");
  document.InsertEndChild(root);
  root->SetAttribute("Major", kVersionMajor);
  root->SetAttribute("Minor", kVersionMinor);
  for (size_t k = 0; k < tree.size(); ++k) {
    if (k == 0) {
      root->InsertNewChildElement("Project0");
      continue;
    }
    if (tree[k].steps.empty()) continue;
    tinyxml2::XMLElement* project = root->InsertNewChildElement(
        ("Project" + std::to_string(tree[k].number)).c_str());
    for (size_t i = 0; i < tree[k].steps.size(); ++i) {
      AddItem(static_cast<int>(i) + 1, tree[k].steps[i].values, project);
    }
  }
  return XmlTextWithCrLf(document);
}

bool WriteProjectFile(const QString& path,
                      const std::vector<ProjectTreeEntry>& tree,
                      FileSave* save) {
  return WriteFileBytes(path, ProjectFileText(tree), save);
}

bool ParseProjectFile(const QByteArray& bytes,
                      std::vector<ProjectTreeEntry>* tree, QString* error) {
  CHECK_NOTNULL(tree);
  CHECK_NOTNULL(error);
  error->clear();
  tinyxml2::XMLDocument document;
  return ParseXmlBytes(bytes, &document, error) &&
         TreeOfDocument(document, tree, error);
}

bool ParseProjectFileOf(const QString& path, const QByteArray& bytes,
                        std::vector<ProjectTreeEntry>* tree, QString* error) {
  CHECK_NOTNULL(tree);
  CHECK_NOTNULL(error);
  error->clear();
  tinyxml2::XMLDocument document;
  QString reason;
  if (!ParseXmlBytes(bytes, &document, &reason)) {
    *error = ReadFailedText(path, reason);
    return false;
  }
  return TreeOfDocument(document, tree, error);
}

bool ReadProjectFile(const QString& path, std::vector<ProjectTreeEntry>* tree,
                     QString* error) {
  CHECK_NOTNULL(error);
  QByteArray bytes;
  QString reason;
  if (!ReadRegularFile(path, &bytes, &reason)) {
    *error = ReadFailedText(path, reason);
    return false;
  }
  return ParseProjectFileOf(path, bytes, tree, error);
}

}  // namespace zephal
