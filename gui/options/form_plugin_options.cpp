/*
 * Builds and runs the plugin property dialog. Execute asks the plugin for its integer property
 * names, then its string property names, index by index until a getter answers false. For each
 * name NewRow stacks a fixed-height row, AddIntegerRow or AddStringRow fills it, and PlaceEditor
 * lays it out. A running top offset, passed by pointer, places each row and then the button panel,
 * and the dialog height is that offset plus the panel. FreeRows deletes the rows once the modal
 * exec returns. BtnOKClick runs before accept and writes each editor's value back through
 * CurrentPlugin.
 */
#include "gui/options/form_plugin_options.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QValidator>
#include <climits>

#include "gui/config/language.h"
#include "gui/config/language_font.h"
#include "gui/config/language_texts.h"
#include "gui/config/message_box.h"
#include "gui/options/main_engine.h"
#include "gui/options/spin_edit.h"
#include "plugin/plugin_base.h"
#include "plugin/text_buffer.h"

TFormPluginOptions* FormPluginOptions = nullptr;

namespace {

// Fallbacks of a spin edit whose plugin does not answer a getter.
constexpr int kFallbackMin = 0;
// Together with kFallbackMin, a plugin that gives no bounds gets a spin edit over every
// non-negative int.
constexpr int kFallbackMax = INT_MAX;
constexpr int kFallbackValue = 0;
constexpr int kFallbackStep = 1;

// The button panel is 36 high, so a 25-high button at 6 leaves 5 below it; OK spans 10 to 127 and
// Cancel starts 5 further on, at 132.
constexpr int kButtonTop = 6;
constexpr int kButtonWidth = 117;
constexpr int kButtonHeight = 25;
constexpr int kOKLeft = 10;
constexpr int kCancelLeft = 132;

// A string value must fit the plugin's 1024-byte buffers with its
// terminator once it is encoded, whatever the characters are: the plugin
// could otherwise never hand it back whole.
class TextBufferValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    // Counts encoded UTF-8 bytes, not characters, and keeps one byte spare for the terminator:
    // with a 1024-byte buffer, 1023 ASCII letters pass but 512 two-byte letters (1024 bytes) do
    // not. Returning Invalid rather than Intermediate makes the line edit refuse the keystroke, so
    // the text never grows past the limit.
    return input.toUtf8().size() < static_cast<qsizetype>(kTextBufferSize) ? Acceptable : Invalid;
  }
};

struct TextBuffer {
  // Zero-filled, so a buffer that a getter leaves untouched reads as an empty string.
  char text[kTextBufferSize] = {};
};

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// A button of the stock kind, with the caption and icon that Qt gives it.
QPushButton* StockButton(QDialogButtonBox::StandardButton kind, const char* name,
                         QWidget* parent) {
  // A throwaway button box only lends the style's stock caption and icon; it is destroyed on
  // return, while the new button belongs to parent.
  QDialogButtonBox stock(kind);
  auto* button = new QPushButton(stock.button(kind)->icon(), stock.button(kind)->text(), parent);
  button->setObjectName(name);
  return button;
}

// Top offset that centres a widget in a row: a 20-high label gets (28 - 20) / 2 = 4, and an odd
// difference rounds toward the top.
int VerticallyCentred(int height) { return (TFormPluginOptions::kRowHeight - height) / 2; }

}  // namespace

TPluginPropertyRow::TPluginPropertyRow(QWidget* parent, std::string propertyName)
    : QWidget(parent), PropertyName(std::move(propertyName)) {}

TFormPluginOptions::TFormPluginOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("FormPluginOptions");
  setWindowTitle("Plugin Config");
  PanelButton = new QWidget(this);
  PanelButton->setObjectName("PanelButton");
  PanelButton->setGeometry(0, 0, kClientWidth, kButtonPanelHeight);
  BtnOK = StockButton(QDialogButtonBox::Ok, "BtnOK", PanelButton);
  BtnOK->setGeometry(kOKLeft, kButtonTop, kButtonWidth, kButtonHeight);
  // Return presses OK through QDialog's default-button handling.
  BtnOK->setDefault(true);
  BtnCancel = StockButton(QDialogButtonBox::Cancel, "BtnCancel", PanelButton);
  BtnCancel->setGeometry(kCancelLeft, kButtonTop, kButtonWidth, kButtonHeight);
  // accept runs after BtnOKClick whether or not it stopped at an invalid string, so OK always
  // closes the dialog.
  connect(BtnOK, &QPushButton::clicked, this, [this] {
    BtnOKClick();
    accept();
  });
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // With no rows yet, the dialog is just the button panel; Execute resizes it for each plugin.
  setFixedSize(kClientWidth, kButtonPanelHeight);
}

void TFormPluginOptions::ApplyLanguage() { ApplyLanguageFont(*this); }

void TFormPluginOptions::Execute(CPluginBase* plugin) {
  CurrentPlugin = plugin;
  // The plugin's name prefixes every language key of its rows and title.
  const std::string id = plugin->GetName();
  std::string parameters;
  // Parameters are NAME=value lines, each ended by a newline, which GetTextWithParams fills into
  // the title text.
  AppNameParameters(parameters);
  parameters += "PLUGINNAME=" + AppLanguage->GetText(id + ".DisplayName") + "\n";
  setWindowTitle(ToQ(AppLanguage->GetTextWithParams("PluginOptionsForm.Title", parameters)));

  // Running offset shared with NewRow: each row is placed at it and advances it by kRowHeight.
  int top = 0;
  TextBuffer name;
  // Stops at the first index a getter answers false, so a plugin without properties gives no rows.
  // Every integer row comes before any string row, and one zeroed buffer takes each name in turn.
  for (int index = 0; plugin->GetIntPropName(index, name.text); ++index) {
    AddIntegerRow(id, name.text, &top);
  }
  for (int index = 0; plugin->GetStrPropName(index, name.text); ++index) {
    AddStringRow(id, name.text, &top);
  }
  // Example: two rows leave top at 56, so the panel moves to 56 and the dialog is 56 + 36 = 92
  // high; no rows give 0 and 36.
  PanelButton->move(0, top);
  setFixedSize(kClientWidth, top + kButtonPanelHeight);

  // Centred on the screen, not over the dialog that opened it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Without a primary screen the position is left to Qt.
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  }
  exec();
  // Runs once exec has returned, so one plugin's rows are gone before the next opening builds its
  // own.
  FreeRows();
}

TPluginPropertyRow* TFormPluginOptions::NewRow(const char* name, int* top) {
  // Each row is a child of the dialog at the current offset. The plain-text label shows language
  // texts that contain markup literally.
  auto* row = new TPluginPropertyRow(this, name);
  row->setGeometry(0, *top, kClientWidth, kRowHeight);
  *top += kRowHeight;
  row->Label = new QLabel(row);
  row->Label->setTextFormat(Qt::PlainText);
  row->Label->move(kLabelLeft, 0);
  row->show();
  // BtnOKClick and FreeRows walk PanelRows in this creation order.
  PanelRows.push_back(row);
  return row;
}

void TFormPluginOptions::PlaceEditor(TPluginPropertyRow* row, QWidget* editor, int width) {
  // The label is sized to its text first, so that its own height can be centred.
  row->Label->adjustSize();
  row->Label->move(kLabelLeft, VerticallyCentred(row->Label->height()));
  const int height = editor->sizeHint().height();
  // Right-aligned with a 5-pixel gap: a 145-wide spin edit starts at 522 - 145 - 5 = 372, and a
  // 250-wide line edit at 267.
  editor->setGeometry(kClientWidth - width - kEditorRightGap, VerticallyCentred(height), width,
                      height);
  // BtnOKClick tells the row's kind by the type of this editor.
  row->Editor = editor;
}

void TFormPluginOptions::AddIntegerRow(const std::string& id, const char* name, int* top) {
  TPluginPropertyRow* row = NewRow(name, top);
  const std::string own = id + "." + name;
  // The plugin's own text "<id>.<name>" wins; otherwise the shared "Generic.<name>" text is used.
  row->Label->setText(ToQ(AppLanguage->HasText(own) ? AppLanguage->GetText(own)
                                                   : AppLanguage->GetText(std::string("Generic.") + name)));
  auto* spin = new TSpinEdit(row);
  int number = 0;
  // Each getter's number is taken only when the getter answers true, else the fallback. A plugin
  // that answers MaxSize with 131072 in 2048 to 524288, step 512, gets exactly that; one that
  // answers nothing gets 0 in 0 to INT_MAX, step 1.
  spin->setMinimum(CurrentPlugin->GetIntPropMin(name, &number) ? number : kFallbackMin);
  spin->setMaximum(CurrentPlugin->GetIntPropMax(name, &number) ? number : kFallbackMax);
  spin->setValue(CurrentPlugin->GetIntProp(name, &number) ? number : kFallbackValue);
  spin->setSingleStep(CurrentPlugin->GetIntPropStep(name, &number) ? number : kFallbackStep);
  PlaceEditor(row, spin, kSpinWidth);
}

void TFormPluginOptions::AddStringRow(const std::string& id, const char* name, int* top) {
  TPluginPropertyRow* row = NewRow(name, top);
  // String rows have no Generic fallback.
  row->Label->setText(ToQ(AppLanguage->GetText(id + "." + name)));
  auto* edit = new QLineEdit(row);
  // The character limit alone would let multi-byte text exceed the buffer, so the validator adds
  // the byte limit.
  edit->setMaxLength(static_cast<int>(kTextBufferSize) - 1);
  edit->setValidator(new TextBufferValidator(edit));
  TextBuffer value;
  if (CurrentPlugin->GetStrProp(name, value.text)) {
    edit->setText(ToQ(value.text));
  } else {
    edit->clear();
    edit->setEnabled(false);
  }
  PlaceEditor(row, edit, kEditWidth);
}

void TFormPluginOptions::BtnOKClick() {
  const std::string id = CurrentPlugin->GetName();
  // Integer rows come first, so all of them are applied before any string row can stop the walk.
  for (const TPluginPropertyRow* row : PanelRows) {
    const char* name = row->PropertyName.c_str();
    // A QLineEdit editor marks a string row; every other row holds a TSpinEdit.
    if (const auto* edit = qobject_cast<const QLineEdit*>(row->Editor)) {
      const std::string value = edit->text().toStdString();
      // A value the plugin rejects shows a message and returns: rows before it stay applied and
      // rows after it are skipped.
      if (!CurrentPlugin->IsValidStrProp(name, value.c_str())) {
        const std::string parameters = "PLUGINID=" + id + "\n" +
                                       "PLUGINNAME=" + AppLanguage->GetText(id + ".Name") + "\n" +
                                       "VALUEID=" + row->PropertyName + "\n" +
                                       "VALUENAME=" + AppLanguage->GetText(id + "." + name) + "\n" +
                                       "VALUE=" + value + "\n";
        ShowInfo(AppLanguage->GetTextWithParams("PluginOptionsForm.MessageInvalidValue", parameters),
                 font());
        return;
      }
      // A value that passed the check but failed to set is only logged, and the walk goes on.
      if (!CurrentPlugin->SetStrProp(name, value.c_str())) {
        LogToMainEngine(kLogCategory, kLogLevel,
                        "Error setting " + id + " string property " + name + " to " + value);
      }
      continue;
    }
    // Relies on AddIntegerRow giving every non-string row a TSpinEdit.
    const auto* spin = static_cast<const TSpinEdit*>(row->Editor);
    // Every integer row is set, changed or not; the log line carries the spin edit's displayed
    // text.
    if (!CurrentPlugin->SetIntProp(name, spin->value())) {
      LogToMainEngine(kLogCategory, kLogLevel,
                      "Error setting " + id + " integer property " + name + " to " +
                          spin->text().toStdString());
    }
  }
}

void TFormPluginOptions::FreeRows() {
  // Deleting a row also deletes its label and editor, which are its children; clearing leaves
  // PanelRows empty between openings.
  for (TPluginPropertyRow* row : PanelRows) delete row;
  PanelRows.clear();
}
