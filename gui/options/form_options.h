#pragma once
// TFormOptions: the options dialog. A column of option rows, one per user
// option, above the OK and Cancel buttons. Every row belongs to its option
// group, the sub-group of "UserOptions" named after the option, whose values
// say whether the row is shown ("Visible"), whether its input controls can
// be changed ("Enabled"), what it holds ("Value", or one value per drive kind
// or memory class) and where it stands ("SortOrder").
//
// LoadOptions fills the rows from the user settings each time the dialog
// shows, and once at start-up on the hidden dialog; SaveOptions (OK, and once
// at start-up) writes them back. The decisions that need no widget live in
// option_rules.h; the plugins' stored properties in plugin_properties.h.
//
// The one instance FormOptions is created hidden by the main routine after
// the main window, and lives until the process ends.

#include <QDialog>
#include <string>
#include <tuple>
#include <vector>

#include "gui/options/option_rules.h"

class CPluginBase;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TSpinEdit;

// One option row: a panel 28 pixels high named "Panel" + the option.
class TOptionRow : public QWidget {
  Q_OBJECT

 public:
  TOptionRow(QWidget* parent, const char* option);

  // The option's name, which names its option group.
  const std::string Option;
  // Where the row stands among the others (the branding's "SortOrder").
  int SortOrder = 0;
  QLabel* Label = nullptr;
  // "Enabled" goes to the first input control; the second follows it.
  QWidget* FirstInput = nullptr;
  QWidget* SecondInput = nullptr;
  // The row's input controls in tab order.
  std::vector<QWidget*> TabOrder;
};

class TFormOptions : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 537;
  static constexpr int kRowHeight = 28;
  static constexpr int kButtonPanelHeight = 36;

  explicit TFormOptions(QWidget* parent = nullptr);

  // Sets the font and every text of the dialog from AppLanguage.
  void ApplyLanguage();
  // Fills every row from UserConfig, lists the plugins (applying their
  // stored properties), stacks the rows and sets the height, tab order and
  // active control. The cache-size row starts at this machine's memory
  // class and the two drive-kind rows at the fixed disk, at every loading.
  // A missing option value ends the program through the strict lookups
  // ("Missing OEM value : " and its path, exit code 1).
  void LoadOptions();
  // Copies the rows into UserConfig, loads the chosen language, stores every
  // content and preview handler's properties and saves the user settings.
  void SaveOptions();

  // Handlers of the form's events.
  void FormCreate();
  void BtnOKClick();
  void BtnCancelClick();
  void ButtonSaveDirClick();
  void CBBackupBytesPerReadChange();
  void CBScanReadAheadChange();
  void CBScanCacheSizeChange();
  void EditBackupBytesPerReadChange();
  void EditScanReadAheadChange();
  void EditScanCacheSizeChange();
  void CBPluginConfigChange();
  void ButtonPluginConfigClick();

  // True while EditSaveDir shows the default folder rather than a stored
  // one: SaveOptions then stores the empty text.
  bool SaveDirIsDefault = false;
  // Where the keyboard focus starts: the first input control of the first
  // visible row; null when every row is hidden.
  QWidget* ActiveControl = nullptr;

  TOptionRow* PanelLanguage = nullptr;
  QComboBox* CBLanguage = nullptr;
  TOptionRow* PanelSaveDir = nullptr;
  QLineEdit* EditSaveDir = nullptr;
  QPushButton* ButtonSaveDir = nullptr;
  TOptionRow* PanelClearFileList = nullptr;
  QRadioButton* RBClearFileListYes = nullptr;
  QRadioButton* RBClearFileListNo = nullptr;
  TOptionRow* PanelSaveCategorized = nullptr;
  QRadioButton* RBSaveCategorizedYes = nullptr;
  QRadioButton* RBSaveCategorizedNo = nullptr;
  TOptionRow* PanelListFloppy = nullptr;
  QRadioButton* RBListFloppyYes = nullptr;
  QRadioButton* RBListFloppyNo = nullptr;
  TOptionRow* PanelListCDROM = nullptr;
  QRadioButton* RBListCDROMYes = nullptr;
  QRadioButton* RBListCDROMNo = nullptr;
  TOptionRow* PanelListHDD = nullptr;
  QRadioButton* RBListHDDYes = nullptr;
  QRadioButton* RBListHDDNo = nullptr;
  TOptionRow* PanelBackupBytesPerRead = nullptr;
  QComboBox* CBBackupBytesPerRead = nullptr;
  TSpinEdit* EditBackupBytesPerRead = nullptr;
  QLabel* LabelBackupBytesPerReadkB = nullptr;
  TOptionRow* PanelScanReadAhead = nullptr;
  QComboBox* CBScanReadAhead = nullptr;
  TSpinEdit* EditScanReadAhead = nullptr;
  QLabel* LabelScanReadAheadkB = nullptr;
  TOptionRow* PanelScanCacheSize = nullptr;
  QComboBox* CBScanCacheSize = nullptr;
  TSpinEdit* EditScanCacheSize = nullptr;
  QLabel* LabelScanCacheSizeMB = nullptr;
  TOptionRow* PanelPluginConfig = nullptr;
  QComboBox* CBPluginConfig = nullptr;
  QPushButton* ButtonPluginConfig = nullptr;
  QWidget* PanelButton = nullptr;
  QPushButton* BtnOK = nullptr;
  QPushButton* BtnCancel = nullptr;

  // Item roles of CBPluginConfig: the plugin id (the item's "text" that
  // "SelectedPlugin" names) and the plugin object (not owned).
  static constexpr int kPluginIdRole = Qt::UserRole;
  static constexpr int kPluginRole = Qt::UserRole + 1;
  // The plugin of an item of CBPluginConfig.
  CPluginBase* PluginAt(int index) const;

  // Showing the dialog loads the options first (the form's show event), so
  // that it opens at its new height.
  void setVisible(bool visible) override;

 private:
  // A Yes/No row: one exclusive button group.
  struct YesNoRow {
    TOptionRow* panel;
    QRadioButton* yes;
    QRadioButton* no;
  };
  // A row with one value per class: the combo lists the classes, each item
  // holding its class's value (Qt::UserRole), and the spin shows the value
  // of the selected class.
  struct ClassRow {
    TOptionRow* panel;
    QComboBox* combo;
    TSpinEdit* spin;
    QLabel* unit;
    ClassValueRange range;
    std::vector<const char*> valueNames;  // by class
    std::vector<const char*> itemKeys;    // language keys, by class

    std::tuple<TOptionRow*, QComboBox*, TSpinEdit*, QLabel*> Controls() const {
      return {panel, combo, spin, unit};
    }
  };

  void CreateRows();
  TOptionRow* NewRow(const char* option);
  // A Yes/No row; with noFirst the No button comes first in the tab order.
  void NewYesNoRow(const char* option, bool noFirst, TOptionRow** panel, QRadioButton** yes,
                   QRadioButton** no);
  // A class row with its unit label ("Label" + option + unit); with
  // spinFirst the spin comes first in the tab order.
  ClassRow NewClassRow(const char* option, const char* unit, std::vector<const char*> valueNames,
                       std::vector<const char*> itemKeys, ClassValueRange range, bool spinFirst,
                       void (TFormOptions::*comboChange)(), void (TFormOptions::*spinChange)());
  void CreateButtonPanel();

  void LoadPluginList();
  void LayOutRows();
  void ClassComboChange(ClassRow& row);
  void ClassSpinChange(ClassRow& row);
  void SaveClassRow(const ClassRow& row);
  std::vector<TOptionRow*> RowsInAddingOrder() const;

  std::vector<YesNoRow> yesNoRows_;  // in the order of the form
  ClassRow backupRow_;
  ClassRow readAheadRow_;
  ClassRow cacheRow_;
};

extern TFormOptions* FormOptions;
