/*
 * Tests ShowMessageDlg, ShowInfo and the branding error report through a message box runner. The
 * runner records what each finished box shows and answers with answer_ instead of blocking. SetUp
 * saves the language table and the previous runner, and TearDown puts both back, so texts set by
 * one test never reach another.
 */
#include "gui/config/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>

#include "gui/config/language.h"
#include "gui/config/oem_config.h"
#include "gui/config/qt_test_app.h"

namespace {

// What the runner saw of the last box.
struct SeenBox {
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QFont font;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
};

class MessageBoxes : public testing::Test {
 protected:
  void SetUp() override {
    EnsureTestApplication();
    saved_ = *AppLanguage;
    // The lambda captures this, so the runner must be replaced in TearDown before the fixture is
    // destroyed.
    previous_ = SetMessageBoxRunner([this](QMessageBox& box) {
      // Assigning only the first six fields resets defaultButton and escapeButton to NoButton, so
      // those two hold a value only when the box has that button set.
      seen_ = {box.text(), box.textFormat(),      box.windowTitle(),
               box.icon(), box.standardButtons(), box.font()};
      // box.defaultButton() is a widget pointer; standardButton turns it back into the enum that
      // the cases compare against.
      if (box.defaultButton()) seen_.defaultButton = box.standardButton(box.defaultButton());
      if (box.escapeButton()) seen_.escapeButton = box.standardButton(box.escapeButton());
      return answer_;
    });
  }
  void TearDown() override {
    SetMessageBoxRunner(previous_);
    *AppLanguage = saved_;
  }

  CLanguage saved_;
  MessageBoxRunner previous_;
  SeenBox seen_;
  // What the runner answers; Ok unless a case sets another pressed button.
  QMessageBox::StandardButton answer_ = QMessageBox::Ok;
};

TEST_F(MessageBoxes, CaptionsComeFromTheLanguageByKind) {
  AppLanguage->SetText("Generic.Warning", "Achtung");
  AppLanguage->SetText("Generic.Error", "Fehler");
  AppLanguage->SetText("Generic.Information", "Hinweis");
  const struct {
    int kind;
    const char* title;
    QMessageBox::Icon icon;
  } cases[] = {
      {mtWarning, "Achtung", QMessageBox::Warning},
      {mtError, "Fehler", QMessageBox::Critical},
      {mtInformation, "Hinweis", QMessageBox::Information},
      // A key that the language lacks shows the key.
      {mtConfirmation, "Generic.Confirmation", QMessageBox::Question},
      // Other kinds keep Qt's own caption and show no icon.
      {mtCustom, "", QMessageBox::NoIcon},
  };
  for (const auto& c : cases) {
    // The kind is passed as an int, so mtCustom, which lies outside the table's range, reaches
    // ShowMessageDlg's range check.
    ShowMessageDlg("text", c.kind, mbOK, QFont());
    EXPECT_EQ(seen_.title.toStdString(), c.title) << c.kind;
    EXPECT_EQ(seen_.icon, c.icon) << c.kind;
  }
}

TEST_F(MessageBoxes, TextIsPlainAndFontIsTheCallers) {
  QFont font("DejaVu Serif", 13);
  // The text mixes markup, an ampersand, a placeholder and a newline, so any interpretation by Qt
  // would change what the runner reads back.
  const std::string text = "<b>not bold</b> & $(NAME)\nsecond line";
  ShowMessageDlg(text, mtError, mbOK, font);
  EXPECT_EQ(seen_.format, Qt::PlainText);
  EXPECT_EQ(seen_.text.toStdString(), text);
  EXPECT_EQ(seen_.font.family(), font.family());
  EXPECT_EQ(seen_.font.pointSize(), 13);
}

TEST_F(MessageBoxes, ButtonsAndResults) {
  const struct {
    TMsgDlgButtons buttons;
    QMessageBox::StandardButtons expected;
    QMessageBox::StandardButton pressed;
    int result;
  } cases[] = {
      {mbYesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, mrYes},
      {mbYesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, mrNo},
      {mbOK, QMessageBox::Ok, QMessageBox::Ok, mrOk},
      {mbOK | mbCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, mrCancel},
      // Closed without a button.
      {mbYesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, mrNone},
  };
  for (const auto& c : cases) {
    // The runner answers with this button as the pressed one.
    answer_ = c.pressed;
    EXPECT_EQ(ShowMessageDlg("question", mtWarning, c.buttons, QFont()), c.result);
    EXPECT_EQ(seen_.buttons, c.expected);
  }
  // Pins the numeric value of mrYes, since callers compare against the plain int that
  // ShowMessageDlg returns.
  EXPECT_EQ(mrYes, 6);
}

// A box that asks before something that cannot be undone makes the
// harmless answer the one that Enter and Escape give.
TEST_F(MessageBoxes, TheDefaultButtonIsAlsoTheEscapeButton) {
  const struct {
    TMsgDlgButtons buttons;
    TMsgDlgButtons defaultButton;
    QMessageBox::StandardButton expected;
  } cases[] = {
      {mbYesNo, mbNo, QMessageBox::No},
      {mbYesNo, mbYes, QMessageBox::Yes},
      {mbOK | mbCancel, mbCancel, QMessageBox::Cancel},
      // None given, or one that is not among the buttons: Qt's own choice.
      {mbYesNo, 0, QMessageBox::NoButton},
      {mbYesNo, mbOK, QMessageBox::NoButton},
  };
  for (const auto& c : cases) {
    seen_ = {};
    ShowMessageDlg("question", mtWarning, c.buttons, QFont(), c.defaultButton);
    EXPECT_EQ(seen_.defaultButton, c.expected) << c.defaultButton;
    EXPECT_EQ(seen_.escapeButton, c.expected) << c.defaultButton;
  }
}

TEST_F(MessageBoxes, InfoShowsOneOkButtonWithTheInformationCaption) {
  AppLanguage->SetText("Generic.Information", "Information");
  ShowInfo("done", QFont());
  EXPECT_EQ(seen_.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(seen_.title.toStdString(), "Information");
  EXPECT_EQ(seen_.icon, QMessageBox::Information);
}

// The branding error report is shown by the same runner, so a test that
// replaces the runner answers every box of the program.
TEST_F(MessageBoxes, OemErrorBoxGoesThroughTheRunner) {
  // The fixture installs no OEM error box, so ShowOEMError takes the default path, which builds a
  // Qt box and passes it to RunMessageBox.
  ShowOEMError("Missing OEM value : //Settings/<b>Width</b>");
  EXPECT_EQ(seen_.title.toStdString(), "OEM Error");
  EXPECT_EQ(seen_.icon, QMessageBox::Critical);
  EXPECT_EQ(seen_.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(seen_.format, Qt::PlainText);
  // The markup stays literal because the default box sets the plain text format.
  EXPECT_EQ(seen_.text.toStdString(), "Missing OEM value : //Settings/<b>Width</b>");
}

}  // namespace
