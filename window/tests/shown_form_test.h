// A shown main window started in a temporary directory of its own, and the
// helpers the window tests share.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"
#include "window/zb_mirror.h"

namespace qor_test {

class ShownFormTest : public ::testing::Test {
 protected:
  ShownFormTest() : form_(MakeShownForm(StartupIn(dir_))), window_(*form_) {}

  QWidget& Control(const char* name) {
    QWidget* control = window_.Find<QWidget>(name);
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }
  // Sets both directory texts as a program would, without typing.
  void SetPaths(const std::string& master, const std::string& mirror) {
    window_.Find<QComboBox>("TntComboBoxLeft")->setEditText(QString::fromStdString(master));
    window_.Find<QComboBox>("TntComboBoxRight")->setEditText(QString::fromStdString(mirror));
  }
  bool LogHas(std::u16string_view text) {
    const std::vector<std::u16string> lines = LogTexts(*form_);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  TempDir dir_;
  std::unique_ptr<TZB_Mirror> form_;
  TZB_MirrorTestAccess window_;
};

}  // namespace qor_test
