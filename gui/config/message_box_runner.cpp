/*
 * Keeps the installed runner in a function-local static and hands each box to it, or runs the
 * box's own modal loop when none is installed.
 */
#include "gui/config/message_box_runner.h"

#include <utility>

namespace {

MessageBoxRunner& Runner() {
  static MessageBoxRunner runner;
  return runner;
}

}  // namespace

MessageBoxRunner SetMessageBoxRunner(MessageBoxRunner runner) {
  return std::exchange(Runner(), std::move(runner));
}

QMessageBox::StandardButton RunMessageBox(QMessageBox& box) {
  if (Runner()) return Runner()(box);
  box.exec();
  return box.standardButton(box.clickedButton());
}
