// Typesets the user manual, written in Markdown, into the PDF file that the
// Help menu opens. Usage: lumeth_manual <manual.md> <output.pdf>

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdio>

// The usage check comes after the application object is made, so a wrong argument count still
// constructs it; the exit code 2 marks a usage error and 1 a file error.
int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s <manual.md> <output.pdf>\n", argv[0]);
    return 2;
  }
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "Cannot read %s\n", argv[1]);
    return 1;
  }
  QTextDocument document;
  // The default font is set before the Markdown is parsed, so any text without a font of its own
  // is typeset in it at 11 points.
  QFont font(QStringLiteral("WenQuanYi Zen Hei"));
  font.setPointSize(11);
  document.setDefaultFont(font);
  document.setMarkdown(QString::fromUtf8(source.readAll()));

  QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
  writer.setTitle(QStringLiteral("Lumeth"));
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
  document.print(&writer);
  // The print call reports nothing back, so the output file existing afterwards is the only sign
  // that writing succeeded.
  if (!QFile::exists(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "Cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
