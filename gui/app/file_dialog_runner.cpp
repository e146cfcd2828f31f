#include "gui/app/file_dialog_runner.h"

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
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}
