#include "gui/drive/drive_verdict.h"

#include <QRegularExpression>
#include <vector>

#include "gui/scene_read/shared/read_result.h"
#include "gui/scene_read/window/gate.h"

namespace zephal {
namespace {

// Markers of each kind of line, in the order they are looked for, after
// the window's own words for a damaged file (DamagedFileReason) and for a
// read stopped at the reads' share of the machine, which say nothing of
// the file (gui/scene_read/window/gate.h): a reader that took memory
// without end names the file damaged, so the damaged words come first.
struct Marker {
  const char* words;
  DriveWordKind kind;
};

const std::vector<Marker>& Markers() {
  static const std::vector<Marker> markers = {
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

// Whether a line names `file` as its path, or in its reason: as a whole file
// name, not the start of a longer one.
bool NamesFileAnywhere(const QString& words, const QString& file) {
  const QRegularExpression name(
      QString::fromUtf8(R"((^|[/\s"'“:])%1($|[^\w.\-]))")
          .arg(QRegularExpression::escape(file)));
  return NamesFile(words, file) || name.match(words).hasMatch();
}

DriveVerdict Passed() { return {true, QString()}; }

DriveVerdict Failed(const QString& why) { return {false, why}; }

// The first of `words` that is not of kind `allowed` (or naming `file`
// when `file` is not empty, as its path, or anywhere when `anywhere`), as a
// failure; passed when there is none.
DriveVerdict OnlyWordsOf(DriveWordKind allowed, const QString& file,
                         const QStringList& words, bool anywhere = false) {
  for (const QString& line : words) {
    const DriveWordKind kind = KindOfWords(line);
    if (kind != allowed) {
      return Failed(
          QStringLiteral("named %1: %2").arg(NameOfWordKind(kind), line));
    }
    const bool named =
        anywhere ? NamesFileAnywhere(line, file) : NamesFile(line, file);
    if (!file.isEmpty() && !named) {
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

// The picture may be named as the file refused, or in the reason of the
// scene that names it.
DriveVerdict JudgeDamagedPicture(const QString& file, bool drawn,
                                 const QStringList& words) {
  const DriveVerdict only =
      OnlyWordsOf(DriveWordKind::kDamaged, file, words, true);
  if (!only.passed) return only;
  if (words.isEmpty()) {
    return Failed(drawn ? QStringLiteral("drawn with its damaged picture %1 "
                                         "made up, no word")
                              .arg(file)
                        : QStringLiteral("neither drawn nor its picture %1 "
                                         "named")
                              .arg(file));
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
    case DriveExpectation::kPictureNamedDamaged:
      return QStringLiteral("its picture named damaged");
  }
  return QString();
}

DriveWordKind KindOfWords(const QString& words) {
  const std::string line = words.toStdString();
  if (line.find(DamagedFileReason("")) != std::string::npos) {
    return DriveWordKind::kDamaged;
  }
  if (HoldsSceneReadMemoryShortReason(line)) {
    return DriveWordKind::kShortOfMemory;
  }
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
    case DriveExpectation::kPictureNamedDamaged:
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
