#pragma once
// The one place where the program's modal message boxes are shown. Every box,
// whether built by ShowMessageDlg or by the branding error report, is handed
// to RunMessageBox, so that tests can install a runner that looks at the
// finished box and answers it instead of a user.

#include <QMessageBox>
#include <functional>

// Shows a finished box modally and answers the button pressed.
using MessageBoxRunner = std::function<QMessageBox::StandardButton(QMessageBox& box)>;

// Installs a runner in place of the modal loop and returns the previous one
// (an empty function restores the modal loop).
MessageBoxRunner SetMessageBoxRunner(MessageBoxRunner runner);

// Shows the box through the installed runner, or modally when none is
// installed; answers the standard button pressed (NoButton when the box was
// closed otherwise).
QMessageBox::StandardButton RunMessageBox(QMessageBox& box);
