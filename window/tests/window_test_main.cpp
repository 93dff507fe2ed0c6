// Test entry of the window tests: GoogleTest inside a real application object
// on the offscreen platform.
#include <gtest/gtest.h>

#include <QByteArray>

#include "window/application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QORApplication app(argc, argv);
  app.SetErrorBoxCanBeAnswered(true);  // the tests answer the boxes they cause
  return RUN_ALL_TESTS();
}
