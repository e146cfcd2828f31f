/*
 * Turns the program's button bits and message kinds into a QMessageBox, shows it through
 * RunMessageBox and turns the pressed standard button back into a ModalResult. Two tables drive
 * this: kButtons links each button bit to its Qt button and result, and kKinds gives each kind its
 * icon and caption key.
 */
#include "gui/config/message_box.h"

#include "gui/config/language.h"

namespace {

struct ButtonMapping {
  TMsgDlgButtons bit;
  QMessageBox::StandardButton button;
  ModalResult result;
};

constexpr ButtonMapping kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};

struct KindMapping {
  QMessageBox::Icon icon;
  const char* captionKey;
};

// The rows are indexed directly by the kind's value, so they must stay in the order mtWarning
// through mtConfirmation (0 to 3).
constexpr KindMapping kKinds[] = {
    {QMessageBox::Warning, "Generic.Warning"},
    {QMessageBox::Critical, "Generic.Error"},
    {QMessageBox::Information, "Generic.Information"},
    {QMessageBox::Question, "Generic.Confirmation"},
};

}  // namespace

int ShowMessageDlg(const std::string& text, int kind, TMsgDlgButtons buttons, const QFont& font,
                   TMsgDlgButtons defaultButton) {
  QMessageBox box;
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  box.setFont(font);
  if (kind >= mtWarning && kind <= mtConfirmation) {
    box.setIcon(kKinds[kind].icon);
    box.setWindowTitle(QString::fromStdString(AppLanguage->GetText(kKinds[kind].captionKey)));
  }
  QMessageBox::StandardButtons standard;
  for (const ButtonMapping& mapping : kButtons) {
    if ((buttons & mapping.bit) != 0) standard |= mapping.button;
  }
  box.setStandardButtons(standard);
  // This loop runs after setStandardButtons because box.button() finds only buttons already added.
  // A default made of two bits, or of a bit not in buttons, matches no row and leaves Qt's choice.
  for (const ButtonMapping& mapping : kButtons) {
    if (mapping.bit != defaultButton || (buttons & mapping.bit) == 0) continue;
    box.setDefaultButton(mapping.button);
    box.setEscapeButton(box.button(mapping.button));
  }

  const QMessageBox::StandardButton pressed = RunMessageBox(box);
  // A box closed without a button answers NoButton, which no row holds, so the result is mrNone.
  for (const ButtonMapping& mapping : kButtons) {
    if (mapping.button == pressed) return mapping.result;
  }
  return mrNone;
}

void ShowInfo(const std::string& text, const QFont& font) {
  ShowMessageDlg(text, mtInformation, mbOK, font);
}
