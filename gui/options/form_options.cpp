// TFormOptions: the form, its rows, the language texts and the handlers of
// the class rows and the plugin row. LoadOptions is in
// form_options_load.cpp, SaveOptions and the folder chooser in
// form_options_save.cpp.
#include "gui/options/form_options.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <tuple>

#include "gui/config/language.h"
#include "gui/config/language_font.h"
#include "gui/config/language_texts.h"
#include "gui/options/form_plugin_options.h"
#include "gui/options/spin_edit.h"

// Global pointer to the options form. Nothing in this file assigns it.
TFormOptions* FormOptions = nullptr;

namespace {

// Places in a row, in pixels from its left edge.
constexpr int kLabelLeft = 8;
constexpr int kLabelWidth = 184;
constexpr int kValueLeft = 196;
constexpr int kValueWidth = 253;
constexpr int kLanguageWidth = 333;
constexpr int kNoLeft = 312;
constexpr int kRadioWidth = 77;
constexpr int kRadioHeight = 17;
constexpr int kSideLeft = 456;
constexpr int kSideButtonWidth = 75;
constexpr int kSideButtonHeight = 25;
constexpr int kSpinWidth = 58;
constexpr int kUnitLeft = 516;
// The bytes-per-read spin also shows the text of its 0, "Default (256)", so
// it reaches further left, into its combo's width.
constexpr int kDefaultSpinLeft = 400;
// 516 - 4 - 400 = 112 pixels, so the spin ends 4 pixels before the unit label.
constexpr int kDefaultSpinWidth = kUnitLeft - 4 - kDefaultSpinLeft;
// Space between a class combo and its spin. In the bytes-per-read row the combo is 400 - 7 - 196 =
// 197 wide.
constexpr int kGap = 7;
// The OK and Cancel buttons.
constexpr int kButtonTop = 6;
constexpr int kButtonWidth = 117;
constexpr int kButtonHeight = 25;
constexpr int kOKLeft = 10;
constexpr int kCancelLeft = 132;

// Value names and language keys pair by index. NewClassRow adds one combo item per key, six for
// the drive kinds and five for the memory classes.
const std::vector<const char*> kDriveKindValues = {"DefaultHDD",       "DefaultCD",
                                                   "DefaultFloppy",    "DefaultRemovable",
                                                   "DefaultFile",      "DefaultOthers"};
const std::vector<const char*> kDriveKindKeys = {"Generic.HardDisk",  "Generic.CDROM-DVD",
                                                 "Generic.Floppy",    "Generic.Removable",
                                                 "Generic.MountedFile", "Generic.OtherList"};
const std::vector<const char*> kMemoryClassValues = {"DefaultBelow64", "DefaultBelow128",
                                                     "DefaultBelow256", "DefaultBelow512",
                                                     "Default512Above"};
const std::vector<const char*> kMemoryClassKeys = {
    "OptionsForm.ScanCacheSizeBelow64", "OptionsForm.ScanCacheSizeBelow128",
    "OptionsForm.ScanCacheSizeBelow256", "OptionsForm.ScanCacheSizeBelow512",
    "OptionsForm.ScanCacheSizeAbove512"};

// Class values: kilobytes per read or of read-ahead, megabytes of cache.
constexpr ClassValueRange kBytesPerReadRange{16, 8192, 16, true};
constexpr ClassValueRange kReadAheadRange{16, 8192, 16, false};
constexpr ClassValueRange kCacheSizeRange{1, 512, 1, false};

QString Text(const char* key) { return QString::fromStdString(AppLanguage->GetText(key)); }

// Integer division puts an odd spare pixel below the control.
int VerticallyCentred(int height) { return (TFormOptions::kRowHeight - height) / 2; }

void Place(QWidget* control, int left, int width, int height) {
  control->setGeometry(left, VerticallyCentred(height), width, height);
}

// The parent owns the new control, and the name set here is how tests and messages refer to it.
template <typename Control>
Control* New(QWidget* parent, const std::string& name) {
  auto* control = new Control(parent);
  control->setObjectName(QString::fromStdString(name));
  return control;
}

// Plain text keeps language texts from being read as rich text.
QLabel* NewLabel(QWidget* parent, const std::string& name) {
  auto* label = New<QLabel>(parent, name);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// The label starts at the top of the row, and ApplyLanguage centres it vertically once its text is
// known.
TOptionRow::TOptionRow(QWidget* parent, const char* option) : QWidget(parent), Option(option) {
  setObjectName(QString("Panel") + option);
  setFixedSize(TFormOptions::kClientWidth, TFormOptions::kRowHeight);
  Label = NewLabel(this, std::string("Label") + option);
  Label->move(kLabelLeft, 0);
  // A longer text is cut at the value controls rather than drawn under them.
  Label->setMaximumWidth(kLabelWidth);
}

// The window hints give a title bar without the default window buttons. FormCreate runs last
// because it needs every control made.
TFormOptions::TFormOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("FormOptions");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  CreateRows();
  CreateButtonPanel();
  // Eleven rows: language, save folder, five yes/no rows, three class rows and the plugin row.
  setFixedSize(kClientWidth, 11 * kRowHeight + kButtonPanelHeight);
  FormCreate();
}

// Each row is appended to the layout, so the order of creation is the order from top to bottom.
TOptionRow* TFormOptions::NewRow(const char* option) {
  auto* row = new TOptionRow(this, option);
  layout()->addWidget(row);
  return row;
}

// Each row's radios share their own button group. noFirst reverses only the tab order and leaves
// the places as they are. The row is kept in yesNoRows_ so that ApplyLanguage can set its
// captions.
void TFormOptions::NewYesNoRow(const char* option, bool noFirst, TOptionRow** panel,
                               QRadioButton** yes, QRadioButton** no) {
  YesNoRow row{NewRow(option), nullptr, nullptr};
  row.yes = New<QRadioButton>(row.panel, std::string("RB") + option + "Yes");
  row.no = New<QRadioButton>(row.panel, std::string("RB") + option + "No");
  Place(row.yes, kValueLeft, kRadioWidth, kRadioHeight);
  Place(row.no, kNoLeft, kRadioWidth, kRadioHeight);
  auto* group = new QButtonGroup(row.panel);
  group->addButton(row.yes);
  group->addButton(row.no);
  row.panel->FirstInput = row.yes;
  row.panel->SecondInput = row.no;
  row.panel->TabOrder = noFirst ? std::vector<QWidget*>{row.no, row.yes}
                                : std::vector<QWidget*>{row.yes, row.no};
  yesNoRows_.push_back(row);
  *panel = row.panel;
  *yes = row.yes;
  *no = row.no;
}

// Items start with empty text and data 0, and ApplyLanguage fills in the texts.
TFormOptions::ClassRow TFormOptions::NewClassRow(const char* option, const char* unit,
                                                 std::vector<const char*> valueNames,
                                                 std::vector<const char*> itemKeys,
                                                 ClassValueRange range, bool spinFirst,
                                                 void (TFormOptions::*comboChange)(),
                                                 void (TFormOptions::*spinChange)()) {
  ClassRow row{NewRow(option), nullptr, nullptr, nullptr, range, std::move(valueNames),
               std::move(itemKeys)};
  row.combo = New<QComboBox>(row.panel, std::string("CB") + option);
  for (std::size_t i = 0; i < row.itemKeys.size(); ++i) row.combo->addItem(QString(), 0);
  // With no item selected, ClassComboChange does nothing. The combo's signals are connected only
  // after this, so filling the combo reaches no handler.
  row.combo->setCurrentIndex(-1);
  row.spin = New<TSpinEdit>(row.panel, std::string("Edit") + option);
  // When zero means the default, the minimum drops to 0, where the spin shows its special-value
  // text.
  row.spin->setRange(range.zeroIsDefault ? 0 : range.minimum, range.maximum);
  row.spin->setSingleStep(range.step);
  const int spinLeft = range.zeroIsDefault ? kDefaultSpinLeft : kSideLeft;
  const int spinWidth = range.zeroIsDefault ? kDefaultSpinWidth : kSpinWidth;
  // A default row gets a 197-wide combo and a 112-wide spin at 400. The others get a 253-wide
  // combo and a 58-wide spin at 456.
  const int comboWidth = range.zeroIsDefault ? spinLeft - kGap - kValueLeft : kValueWidth;
  Place(row.combo, kValueLeft, comboWidth, row.combo->sizeHint().height());
  Place(row.spin, spinLeft, spinWidth, row.spin->sizeHint().height());
  row.panel->FirstInput = row.combo;
  row.panel->SecondInput = row.spin;
  row.panel->TabOrder = spinFirst ? std::vector<QWidget*>{row.spin, row.combo}
                                  : std::vector<QWidget*>{row.combo, row.spin};
  row.unit = NewLabel(row.panel, std::string("Label") + option + unit);
  row.unit->move(kUnitLeft, 0);
  connect(row.combo, &QComboBox::currentIndexChanged, this, comboChange);
  connect(row.spin, &QSpinBox::valueChanged, this, spinChange);
  return row;
}

void TFormOptions::CreateRows() {
  PanelLanguage = NewRow("Language");
  CBLanguage = New<QComboBox>(PanelLanguage, "CBLanguage");
  Place(CBLanguage, kValueLeft, kLanguageWidth, CBLanguage->sizeHint().height());
  PanelLanguage->FirstInput = CBLanguage;
  PanelLanguage->TabOrder = {CBLanguage};

  PanelSaveDir = NewRow("SaveDir");
  EditSaveDir = New<QLineEdit>(PanelSaveDir, "EditSaveDir");
  // The path can be changed only through the button beside it.
  EditSaveDir->setReadOnly(true);
  Place(EditSaveDir, kValueLeft, kValueWidth, EditSaveDir->sizeHint().height());
  ButtonSaveDir = New<QPushButton>(PanelSaveDir, "ButtonSaveDir");
  Place(ButtonSaveDir, kSideLeft, kSideButtonWidth, kSideButtonHeight);
  PanelSaveDir->FirstInput = EditSaveDir;
  PanelSaveDir->SecondInput = ButtonSaveDir;
  PanelSaveDir->TabOrder = {EditSaveDir, ButtonSaveDir};
  connect(ButtonSaveDir, &QPushButton::clicked, this, &TFormOptions::ButtonSaveDirClick);

  NewYesNoRow("ClearFileList", false, &PanelClearFileList, &RBClearFileListYes,
              &RBClearFileListNo);
  NewYesNoRow("SaveCategorized", false, &PanelSaveCategorized, &RBSaveCategorizedYes,
              &RBSaveCategorizedNo);
  NewYesNoRow("ListFloppy", true, &PanelListFloppy, &RBListFloppyYes, &RBListFloppyNo);
  NewYesNoRow("ListCDROM", true, &PanelListCDROM, &RBListCDROMYes, &RBListCDROMNo);
  NewYesNoRow("ListHDD", true, &PanelListHDD, &RBListHDDYes, &RBListHDDNo);

  backupRow_ = NewClassRow("BackupBytesPerRead", "kB", kDriveKindValues, kDriveKindKeys,
                           kBytesPerReadRange, true, &TFormOptions::CBBackupBytesPerReadChange,
                           &TFormOptions::EditBackupBytesPerReadChange);
  // Controls gives the panel, combo, spin and unit label in that order, and they are copied into
  // the public members.
  std::tie(PanelBackupBytesPerRead, CBBackupBytesPerRead, EditBackupBytesPerRead,
           LabelBackupBytesPerReadkB) = backupRow_.Controls();
  readAheadRow_ = NewClassRow("ScanReadAhead", "kB", kDriveKindValues, kDriveKindKeys,
                              kReadAheadRange, true, &TFormOptions::CBScanReadAheadChange,
                              &TFormOptions::EditScanReadAheadChange);
  std::tie(PanelScanReadAhead, CBScanReadAhead, EditScanReadAhead, LabelScanReadAheadkB) =
      readAheadRow_.Controls();
  cacheRow_ = NewClassRow("ScanCacheSize", "MB", kMemoryClassValues, kMemoryClassKeys,
                          kCacheSizeRange, false, &TFormOptions::CBScanCacheSizeChange,
                          &TFormOptions::EditScanCacheSizeChange);
  std::tie(PanelScanCacheSize, CBScanCacheSize, EditScanCacheSize, LabelScanCacheSizeMB) =
      cacheRow_.Controls();

  PanelPluginConfig = NewRow("PluginConfig");
  CBPluginConfig = New<QComboBox>(PanelPluginConfig, "CBPluginConfig");
  Place(CBPluginConfig, kValueLeft, kValueWidth, CBPluginConfig->sizeHint().height());
  ButtonPluginConfig = New<QPushButton>(PanelPluginConfig, "ButtonPluginConfig");
  Place(ButtonPluginConfig, kSideLeft, kSideButtonWidth, kSideButtonHeight);
  // The button stays disabled until CBPluginConfigChange sees a selected plugin.
  ButtonPluginConfig->setEnabled(false);
  PanelPluginConfig->FirstInput = CBPluginConfig;
  PanelPluginConfig->SecondInput = ButtonPluginConfig;
  PanelPluginConfig->TabOrder = {CBPluginConfig, ButtonPluginConfig};
  connect(CBPluginConfig, &QComboBox::currentIndexChanged, this,
          &TFormOptions::CBPluginConfigChange);
  connect(ButtonPluginConfig, &QPushButton::clicked, this,
          &TFormOptions::ButtonPluginConfigClick);
}

void TFormOptions::CreateButtonPanel() {
  PanelButton = New<QWidget>(this, "PanelButton");
  PanelButton->setFixedSize(kClientWidth, kButtonPanelHeight);
  BtnOK = New<QPushButton>(PanelButton, "BtnOK");
  BtnOK->setGeometry(kOKLeft, kButtonTop, kButtonWidth, kButtonHeight);
  // As the default button, OK answers the Enter key.
  BtnOK->setDefault(true);
  BtnCancel = New<QPushButton>(PanelButton, "BtnCancel");
  BtnCancel->setGeometry(kCancelLeft, kButtonTop, kButtonWidth, kButtonHeight);
  layout()->addWidget(PanelButton);
  connect(BtnOK, &QPushButton::clicked, this, &TFormOptions::BtnOKClick);
  connect(BtnCancel, &QPushButton::clicked, this, &TFormOptions::BtnCancelClick);
}

// Selecting the memory class fires CBScanCacheSizeChange, which shows that class's value in the
// spin.
void TFormOptions::FormCreate() {
  ApplyLanguage();
  CBScanCacheSize->setCurrentIndex(QueriedMemoryClass());
}

void TFormOptions::ApplyLanguage() {
  // The language font is set before the texts so that adjustSize measures with it.
  ApplyLanguageFont(*this);

  const struct {
    QWidget* control;
    const char* key;
  } captions[] = {
      {PanelSaveDir->Label, "OptionsForm.LabelSaveDir"},
      {ButtonSaveDir, "OptionsForm.ButtonSaveDir"},
      {PanelSaveCategorized->Label, "OptionsForm.LabelSaveCategorized"},
      {PanelClearFileList->Label, "OptionsForm.LabelClearFileList"},
      {PanelListHDD->Label, "OptionsForm.LabelListHDD"},
      {PanelListFloppy->Label, "OptionsForm.LabelListFloppy"},
      {PanelListCDROM->Label, "OptionsForm.LabelListCDROM"},
      {PanelBackupBytesPerRead->Label, "OptionsForm.LabelBackupBytesPerRead"},
      {PanelScanReadAhead->Label, "OptionsForm.LabelScanReadAhead"},
      {LabelBackupBytesPerReadkB, "Generic.kB"},
      {LabelScanReadAheadkB, "Generic.kB"},
      {PanelScanCacheSize->Label, "OptionsForm.LabelScanCacheSize"},
      {LabelScanCacheSizeMB, "Generic.MB"},
      {PanelLanguage->Label, "OptionsForm.LabelLanguage"},
      {BtnOK, "Generic.OK"},
      {BtnCancel, "Generic.Cancel"},
      {PanelPluginConfig->Label, "OptionsForm.LabelPluginConfig"},
      {ButtonPluginConfig, "OptionsForm.ButtonPluginConfig"},
  };
  for (const auto& caption : captions) {
    // A label is resized to its text, within the maximum width its row gives it, and centred again
    // in the row.
    if (auto* label = qobject_cast<QLabel*>(caption.control)) {
      label->setText(Text(caption.key));
      label->adjustSize();
      label->move(label->x(), VerticallyCentred(label->height()));
    } else {
      // Every control in the table that is not a label must be a push button, because of this
      // cast.
      static_cast<QPushButton*>(caption.control)->setText(Text(caption.key));
    }
  }
  for (const YesNoRow& row : yesNoRows_) {
    row.yes->setText(Text("Generic.Yes"));
    row.no->setText(Text("Generic.No"));
  }
  // The special text shows while the spin stands at 0, its minimum.
  EditBackupBytesPerRead->setSpecialValueText(Text("OptionsForm.BackupBytesPerReadDefault"));

  // The item texts are replaced in place, keeping each item's value; the
  // next LoadOptions selects the classes to start at.
  for (ClassRow* row : {&backupRow_, &readAheadRow_, &cacheRow_}) {
    for (std::size_t i = 0; i < row->itemKeys.size(); ++i) {
      row->combo->setItemText(static_cast<int>(i), Text(row->itemKeys[i]));
    }
  }
  // Each plugin's caption is its "<id>.DisplayName" text, with the id taken from kPluginIdRole.
  for (int i = 0; i < CBPluginConfig->count(); ++i) {
    const std::string id = CBPluginConfig->itemData(i, kPluginIdRole).toString().toStdString();
    CBPluginConfig->setItemText(i, Text((id + ".DisplayName").c_str()));
  }

  std::string parameters;
  AppNameParameters(parameters);
  setWindowTitle(QString::fromStdString(AppLanguage->GetTextWithParams("OptionsForm.Title", parameters)));
}

void TFormOptions::setVisible(bool visible) {
  // Options load only when the form goes from hidden to shown, and before the base class shows it.
  // A repeated call while it is shown keeps the user's edits.
  if (visible && !isVisible()) LoadOptions();
  QDialog::setVisible(visible);
  // Focus is given after showing, and only to an enabled control that has been set.
  if (visible && ActiveControl != nullptr && ActiveControl->isEnabled()) ActiveControl->setFocus();
}

void TFormOptions::BtnOKClick() {
  // Saving comes before accept. Cancel rejects without saving, and the next showing loads the
  // stored options again.
  SaveOptions();
  accept();
}

void TFormOptions::BtnCancelClick() { reject(); }

CPluginBase* TFormOptions::PluginAt(int index) const {
  // The item's kPluginRole data holds the plugin as a void pointer, which is cast back here.
  return static_cast<CPluginBase*>(CBPluginConfig->itemData(index, kPluginRole).value<void*>());
}

void TFormOptions::ClassComboChange(ClassRow& row) {
  const int index = row.combo->currentIndex();
  if (index < 0) return;
  // Showing a value never stores it: only a change the user makes does.
  const QSignalBlocker quiet(row.spin);
  // Shown turns the stored value into the spin's value. For example, a 0 in the bytes-per-read row
  // shows as the default text.
  row.spin->setValue(row.range.Shown(row.combo->itemData(index).toInt()));
}

void TFormOptions::ClassSpinChange(ClassRow& row) {
  const int index = row.combo->currentIndex();
  // The spin's value goes into the selected class's item, so each class keeps its own edit while
  // the user switches classes. With no selection the value is not kept.
  if (index >= 0) row.combo->setItemData(index, row.spin->value());
}

// One handler per row, since each connect takes a member function without arguments.
void TFormOptions::CBBackupBytesPerReadChange() { ClassComboChange(backupRow_); }
void TFormOptions::CBScanReadAheadChange() { ClassComboChange(readAheadRow_); }
void TFormOptions::CBScanCacheSizeChange() { ClassComboChange(cacheRow_); }
void TFormOptions::EditBackupBytesPerReadChange() { ClassSpinChange(backupRow_); }
void TFormOptions::EditScanReadAheadChange() { ClassSpinChange(readAheadRow_); }
void TFormOptions::EditScanCacheSizeChange() { ClassSpinChange(cacheRow_); }

void TFormOptions::CBPluginConfigChange() {
  // The button is enabled only while the combo itself is enabled and has a selection.
  ButtonPluginConfig->setEnabled(CBPluginConfig->isEnabled() && CBPluginConfig->currentIndex() >= 0);
}

void TFormOptions::ButtonPluginConfigClick() {
  const int index = CBPluginConfig->currentIndex();
  // Nothing happens without a selection or while FormPluginOptions is null.
  if (index < 0 || FormPluginOptions == nullptr) return;
  FormPluginOptions->Execute(PluginAt(index));
}
