#pragma once
// The one place where the program's own modal dialogs (the about box, the
// options dialog, ...) are run. Tests install a runner that looks at the
// dialog and answers a result instead of a user.

#include <QDialog>
#include <functional>

// Runs the dialog modally and answers its result (QDialog::Accepted, ...).
using DialogRunner = std::function<int(QDialog& dialog)>;

// Installs a runner in place of QDialog::exec and returns the previous one
// (an empty function restores exec).
DialogRunner SetDialogRunner(DialogRunner runner);

int RunDialog(QDialog& dialog);
