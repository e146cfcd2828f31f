/*
 * Keeps one process-wide runner in a function-local static; RunDialog calls it when it is set and
 * falls back to QDialog::exec when it is empty.
 */
#include "gui/app/dialog_runner.h"

#include <utility>

namespace {

DialogRunner& Installed() {
  static DialogRunner runner;
  return runner;
}

}  // namespace

DialogRunner SetDialogRunner(DialogRunner runner) { return std::exchange(Installed(), std::move(runner)); }

int RunDialog(QDialog& dialog) { return Installed() ? Installed()(dialog) : dialog.exec(); }
