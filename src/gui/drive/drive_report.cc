/*
 * Builds the drive's report as a Markdown table, one line per DriveRow, and keeps each row's
 * verdict in step with its words. AddDriveWords appends newly taken words and runs the row's judge
 * over all of them. DriveTable then formats the rows, passing free text through Cell and extending
 * the outcome with the first word and its kind through OutcomeOf.
 */
#include "gui/drive/drive_report.h"

namespace zephal {
namespace {

// A '|' would split a Markdown column and a newline would end the row, so both are replaced. Text
// over 160 characters is cut to 157 plus "...", so a 200-character line comes out at exactly 160.
QString Cell(const QString& text) {
  QString cell = text;
  cell.replace('|', '/').replace('\n', ' ');
  return cell.size() > 160 ? cell.left(157) + QStringLiteral("...") : cell;
}

// What came of `row`, with the first of its words and their kind.
QString OutcomeOf(const DriveRow& row) {
  QString outcome = row.outcome;
  if (row.words.isEmpty()) {
    // A drawn row with no words needs nothing added; a row not drawn with no words is marked so,
    // since nothing tells why.
    if (!row.drawn) outcome += QStringLiteral("; NO WORDS");
    return outcome;
  }
  outcome += QStringLiteral("; named %1: %2")
                 .arg(NameOfWordKind(KindOfWords(row.words.first())),
                      row.words.first());
  if (row.words.size() > 1) {
    outcome += QStringLiteral(" (+%1 more)").arg(row.words.size() - 1);
  }
  return outcome;
}

}  // namespace

void AddDriveWords(DriveRow* row, const QStringList& words) {
  row->words += words;
  // The judge sees every word so far, not only the new ones, so a verdict that counts namings or
  // needs at least one word stays right as words come late.
  if (row->judge) row->verdict = row->judge(row->words);
}

QString DriveTable(const std::vector<DriveRow>& rows) {
  QString table = QString::fromUtf8(
      "| product | should come to | outcome | verdict | to drawn | "
      "longest window-thread gap (during) | window-thread CPU | window peak | "
      "readers peak |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const DriveRow& row : rows) {
    table +=
        QStringLiteral("| %1 | %2 | %3 | %4 | %5 ")
            .arg(Cell(row.product), Cell(row.expected), Cell(OutcomeOf(row)),
                 row.verdict.passed
                     ? QStringLiteral("pass")
                     : QStringLiteral("FAIL: ") + Cell(row.verdict.why),
                 row.to_drawn_ms < 0 ? QStringLiteral("-")
                                     : QStringLiteral("%1 s").arg(
                                           row.to_drawn_ms / 1000, 0, 'f', 1)) +
        QStringLiteral("| %1 ms (%2) | %3 % | %4 MB | %5 MB |\n")
            .arg(row.span.longest_gap_ms, 0, 'f', 0)
            .arg(Cell(row.span.longest_gap_during))
            .arg(row.span.window_thread_cpu_percent, 0, 'f', 0)
            .arg(row.span.window_peak_mb, 0, 'f', 0)
            .arg(row.span.readers_peak_mb, 0, 'f', 0);
  }
  return table;
}

}  // namespace zephal
