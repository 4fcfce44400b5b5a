#include "gui/drive/drive_verdict.h"

#include <vector>

namespace zephal {
namespace {

// Markers of each kind of line, in the order they are looked for: a line
// of memory the machine could not spare says the file is not damaged
// ("未见损坏"), so memory comes before the word "损坏"; a reader that took
// memory without end names the file damaged, so "is damaged" comes first.
struct Marker {
  const char* words;
  DriveWordKind kind;
};

const std::vector<Marker>& Markers() {
  static const std::vector<Marker> markers = {
      {"the file is damaged", DriveWordKind::kDamaged},
      {"内存不足", DriveWordKind::kShortOfMemory},
      {"short of memory", DriveWordKind::kShortOfMemory},
      {"损坏", DriveWordKind::kDamaged},
      {"is damaged", DriveWordKind::kDamaged},
      {"无法读取", DriveWordKind::kRefused},
      {"无法完整显示", DriveWordKind::kRefused},
      {"could not read", DriveWordKind::kRefused},
      {"cannot read", DriveWordKind::kRefused},
      {"too large", DriveWordKind::kRefused},
      {"视图没有载入文件", DriveWordKind::kNotLoaded},
      {"已略去", DriveWordKind::kLeftOut},
      {"已取消读取", DriveWordKind::kCancelled},
  };
  return markers;
}

// The words of a line that name `file` as the window shows a path: the
// file name closes the quoted path.
bool NamesFile(const QString& words, const QString& file) {
  return words.contains(QLatin1Char('/') + file + QString::fromUtf8("”")) ||
         words.contains(QString::fromUtf8("“") + file + QString::fromUtf8("”"));
}

DriveVerdict Passed() { return {true, QString()}; }

DriveVerdict Failed(const QString& why) { return {false, why}; }

// The first of `words` that is not of kind `allowed` (or naming `file`
// when `file` is not empty), as a failure; passed when there is none.
DriveVerdict OnlyWordsOf(DriveWordKind allowed, const QString& file,
                         const QStringList& words) {
  for (const QString& line : words) {
    const DriveWordKind kind = KindOfWords(line);
    if (kind != allowed) {
      return Failed(
          QStringLiteral("named %1: %2").arg(NameOfWordKind(kind), line));
    }
    if (!file.isEmpty() && !NamesFile(line, file)) {
      return Failed(QStringLiteral("%1 names another file than %2: %3")
                        .arg(NameOfWordKind(kind), file, line));
    }
  }
  return Passed();
}

DriveVerdict JudgeSound(bool drawn, const QStringList& words) {
  if (!words.isEmpty()) {
    const DriveWordKind kind = KindOfWords(words.first());
    return Failed(QStringLiteral("sound product named %1: %2")
                      .arg(NameOfWordKind(kind), words.first()));
  }
  if (!drawn) return Failed(QStringLiteral("sound product not drawn"));
  return Passed();
}

DriveVerdict JudgeLoop(const QString& file, bool drawn,
                       const QStringList& words) {
  const DriveVerdict only = OnlyWordsOf(DriveWordKind::kNotLoaded, file, words);
  if (!only.passed) return only;
  if (words.size() != 1) {
    return Failed(QStringLiteral("its looping file %1 named %2 times, not once")
                      .arg(file)
                      .arg(words.size()));
  }
  if (!drawn) return Failed(QStringLiteral("sound paged scene not drawn"));
  return Passed();
}

DriveVerdict JudgeDamagedPicture(const QString& file, bool drawn,
                                 const QStringList& words) {
  const DriveVerdict only = OnlyWordsOf(DriveWordKind::kDamaged, file, words);
  if (!only.passed) return only;
  if (!drawn && words.isEmpty()) {
    return Failed(
        QStringLiteral("neither drawn nor its picture %1 named").arg(file));
  }
  return Passed();
}

}  // namespace

QString NameOfExpectation(DriveExpectation expected) {
  switch (expected) {
    case DriveExpectation::kDrawn:
      return QStringLiteral("drawn, no word");
    case DriveExpectation::kDrawnNamingItsLoop:
      return QStringLiteral("drawn, its loop named once");
    case DriveExpectation::kDrawnOrPictureNamedDamaged:
      return QStringLiteral("drawn, or its picture named damaged");
  }
  return QString();
}

DriveWordKind KindOfWords(const QString& words) {
  for (const Marker& marker : Markers()) {
    if (words.contains(QString::fromUtf8(marker.words), Qt::CaseInsensitive)) {
      return marker.kind;
    }
  }
  return DriveWordKind::kOther;
}

QString NameOfWordKind(DriveWordKind kind) {
  switch (kind) {
    case DriveWordKind::kDamaged:
      return QStringLiteral("damaged");
    case DriveWordKind::kShortOfMemory:
      return QStringLiteral("short of memory");
    case DriveWordKind::kRefused:
      return QStringLiteral("refused");
    case DriveWordKind::kNotLoaded:
      return QStringLiteral("not loaded");
    case DriveWordKind::kLeftOut:
      return QStringLiteral("left out");
    case DriveWordKind::kCancelled:
      return QStringLiteral("cancelled");
    case DriveWordKind::kOther:
      break;
  }
  return QStringLiteral("other words");
}

DriveVerdict JudgeProduct(DriveExpectation expected, const QString& file,
                          bool drawn, const QStringList& words) {
  switch (expected) {
    case DriveExpectation::kDrawn:
      return JudgeSound(drawn, words);
    case DriveExpectation::kDrawnNamingItsLoop:
      return JudgeLoop(file, drawn, words);
    case DriveExpectation::kDrawnOrPictureNamedDamaged:
      return JudgeDamagedPicture(file, drawn, words);
  }
  return Failed(QStringLiteral("no expectation"));
}

DriveVerdict JudgeCancel(bool bar_gone, const QStringList& words) {
  const DriveVerdict only =
      OnlyWordsOf(DriveWordKind::kCancelled, QString(), words);
  if (!only.passed) return only;
  if (!bar_gone) return Failed(QStringLiteral("still reading"));
  return Passed();
}

}  // namespace zephal
