// Main of the widget tests: one application object for every test. Widgets
// run on the offscreen platform (a program may choose another with
// ZEPHAL_TEST_PLATFORM) unless QT_QPA_PLATFORM asks for one.

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextCodec>

#include "gui/osg_messages.h"

#ifndef ZEPHAL_TEST_PLATFORM
#define ZEPHAL_TEST_PLATFORM "offscreen"
#endif

int main(int argc, char** argv) {
  google::InitGoogleLogging(argv[0]);
  FLAGS_logtostderr = true;
  zephal::KeepOsgToFatalMessages();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", ZEPHAL_TEST_PLATFORM);
  }
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
