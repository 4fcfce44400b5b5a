/*
 * Turns a run's steps into the text of two log lines and reads that text back. Each step is
 * written as its values joined by commas, and steps are separated by blanks. The after line puts
 * an outcome word from kKindWords in front of the steps. The writers hand the words to RecordLine,
 * which adds the prefix. The readers take only the record after that prefix, split it on
 * whitespace and rebuild the steps, numbering their levels from 1 in the order read. A record that
 * fails anywhere gives no value, never a partial list.
 */
#include "gui/core/run_steps_record.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <iterator>

#include "gui/core/run_log.h"

namespace zephal {
namespace {

struct KindWord {
  JobOutcomeKind kind;
  const char* word;
};
// Both the writer and the reader of the after line use this table, so each outcome's word reads
// back as the same kind; the reader accepts no word outside it.
const KindWord kKindWords[] = {
    {JobOutcomeKind::kDone, "done"},
    {JobOutcomeKind::kFailed, "failed"},
    {JobOutcomeKind::kCancelled, "cancelled"},
    {JobOutcomeKind::kRefused, "refused"},
    {JobOutcomeKind::kNotStarted, "not-started"},
};

QString StepsText(const std::vector<StepItem>& steps) {
  QStringList words;
  for (const StepItem& step : steps) {
    QStringList values;
    for (const int value : step.values) values.append(QString::number(value));
    words.append(values.join(QLatin1Char(',')));
  }
  // With no steps this is empty, and RecordLine then leaves the prefix alone.
  return words.join(QLatin1Char(' '));
}

// `prefix`, and the words after it when there are any.
QString RecordLine(const char* prefix, const QString& words) {
  const QString line = QString::fromUtf8(prefix);
  // No trailing blank is added for empty words, so the before line of no steps is the prefix
  // alone.
  return words.isEmpty() ? line : line + QLatin1Char(' ') + words;
}

// The steps of `words`, each the seven values of one step.
std::optional<std::vector<StepItem>> StepsOfWords(const QStringList& words) {
  std::vector<StepItem> steps;
  for (const QString& word : words) {
    const QStringList texts = word.split(QLatin1Char(','));
    // A step with too few or too many comma-separated pieces, such as "3,0,1" with three, rejects
    // the whole record.
    if (texts.size() != kStepValueCount) return std::nullopt;
    StepValues values{};
    for (int i = 0; i < kStepValueCount; ++i) {
      bool ok = false;
      values[i] = texts[i].toInt(&ok);
      // A piece that is not an integer, such as "x" or the empty piece in "3,,1", rejects the
      // record.
      if (!ok) return std::nullopt;
    }
    // The text does not store levels: each step's level is its position plus one, so steps must be
    // written in level order to read back the same.
    steps.push_back(MakeStepItem(static_cast<int>(steps.size()) + 1, values));
  }
  return steps;
}

QStringList WordsOf(const QString& record) {
  // Splitting on any run of whitespace and skipping empty parts absorbs the blank left after the
  // prefix is cut off, and makes an empty record read as no words.
  return record.split(QRegularExpression(QStringLiteral("\\s+")),
                      Qt::SkipEmptyParts);
}

}  // namespace

QString RunStepsBeforeLine(const std::vector<StepItem>& steps) {
  return RecordLine(kRunStepsBeforePrefix, StepsText(steps));
}

QString RunStepsAfterLine(JobOutcomeKind kind,
                          const std::vector<StepItem>& steps) {
  QString words;
  for (const KindWord& kind_word : kKindWords) {
    if (kind_word.kind == kind) words = QString::fromLatin1(kind_word.word);
  }
  const QString steps_text = StepsText(steps);
  // The blank is added only when there are steps, so an outcome with no steps is written as a
  // single word.
  if (!steps_text.isEmpty()) words += QLatin1Char(' ') + steps_text;
  return RecordLine(kRunStepsAfterPrefix, words);
}

std::optional<std::vector<StepItem>> StepsOfRunStepsRecord(
    const QString& record) {
  return StepsOfWords(WordsOf(record));
}

std::optional<RecordedRunEnd> RunEndOfRunStepsRecord(const QString& record) {
  QStringList words = WordsOf(record);
  // An empty record has no outcome word and is rejected, whereas StepsOfRunStepsRecord reads an
  // empty record as zero steps.
  if (words.isEmpty()) return std::nullopt;
  const QString kind_word = words.takeFirst();
  const auto known = std::find_if(
      std::begin(kKindWords), std::end(kKindWords), [&](const KindWord& kind) {
        return kind_word == QLatin1String(kind.word);
      });
  // An unknown first word, such as "finished", rejects the record even if the steps after it would
  // parse.
  if (known == std::end(kKindWords)) return std::nullopt;
  std::optional<std::vector<StepItem>> steps = StepsOfWords(words);
  if (!steps) return std::nullopt;
  return RecordedRunEnd{known->kind, *steps};
}

}  // namespace zephal
