// Main of the widget tests: one application object for every test. Widgets
// without OpenGL run on the offscreen platform unless another is asked for.

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextCodec>

int main(int argc, char** argv) {
  google::InitGoogleLogging(argv[0]);
  FLAGS_logtostderr = true;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
