#pragma once
// Modal message boxes of the program's windows, with the caption from the
// language table and the font of the window that asks. Every box is built
// by ShowMessageDlg and shown through RunMessageBox (message_box_runner.h),
// so that tests look at the finished box and answer it instead of a user.

#include <QFont>
#include <cstdint>
#include <string>

#include "gui/config/message_box_runner.h"

// Kinds of message; any other value keeps Qt's own caption.
enum TMsgDlgType : int {
  mtWarning = 0,
  mtError = 1,
  mtInformation = 2,
  mtConfirmation = 3,
  mtCustom = 4,
};

// Sets of buttons: one bit per button.
using TMsgDlgButtons = std::uint16_t;
constexpr TMsgDlgButtons mbYes = 1 << 0;
constexpr TMsgDlgButtons mbNo = 1 << 1;
constexpr TMsgDlgButtons mbOK = 1 << 2;
constexpr TMsgDlgButtons mbCancel = 1 << 3;
constexpr TMsgDlgButtons mbAbort = 1 << 4;
constexpr TMsgDlgButtons mbRetry = 1 << 5;
constexpr TMsgDlgButtons mbIgnore = 1 << 6;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;

// Results: the button pressed (mrNone when the box was closed otherwise).
enum ModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

// A modal box with the text (always plain text, never markup), the kind's
// icon and caption ("Generic.Warning", "Generic.Error",
// "Generic.Information", "Generic.Confirmation"), the buttons and the font.
// defaultButton, when it is one of buttons, is the button that Enter
// presses and also the one that Escape presses: a box that asks before
// something that cannot be undone gives the harmless answer to both.
int ShowMessageDlg(const std::string& text, int kind, TMsgDlgButtons buttons, const QFont& font,
                   TMsgDlgButtons defaultButton = 0);

// An information box with the single button OK.
void ShowInfo(const std::string& text, const QFont& font);
