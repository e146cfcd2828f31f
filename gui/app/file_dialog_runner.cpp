#include "gui/app/file_dialog_runner.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QStringList>
#include <utility>

namespace {

FileDialogRunner& Installed() {
  static FileDialogRunner runner;
  return runner;
}

}  // namespace

FileDialogRunner SetFileDialogRunner(FileDialogRunner runner) {
  return std::exchange(Installed(), std::move(runner));
}

std::optional<QString> RunFileDialog(QFileDialog& dialog) {
  if (Installed()) return Installed()(dialog);
  const int result = dialog.exec();
  // The name field's completion list is a window of its own: a Return that
  // chooses the name it shows accepts the dialog and would leave the list
  // standing over the main window.
  for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
    if (completer->popup() != nullptr) completer->popup()->hide();
  }
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}
