#pragma once
// The one place where the program's file dialogs are shown. A window builds
// a finished QFileDialog (mode, filters, folder, suffix, options) and hands
// it to RunFileDialog; tests install a runner that looks at the dialog and
// answers a path or a cancel instead of a user.

#include <QFileDialog>
#include <QString>
#include <functional>
#include <optional>

// Shows the dialog and answers the chosen path, or nothing when cancelled.
using FileDialogRunner = std::function<std::optional<QString>(QFileDialog& dialog)>;

// Installs a runner in place of the modal dialog and returns the previous
// one (an empty function restores the modal dialog).
FileDialogRunner SetFileDialogRunner(FileDialogRunner runner);

// Runs the dialog through the installed runner, or modally.
std::optional<QString> RunFileDialog(QFileDialog& dialog);
