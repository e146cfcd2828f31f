#pragma once
// TFormPluginOptions: the plugin property dialog. It has no fixed layout:
// each opening asks the plugin for its integer and string properties and
// builds one row per property (a label and an editor), integer rows above
// string rows, each kind in the plugin's order. OK writes every row back to
// the plugin at once; Cancel (or Escape) leaves the plugin untouched. The
// dialog stores nothing itself: the values reach the user settings when the
// options dialog is confirmed.
//
// The one instance FormPluginOptions is created by the main routine right
// after FormOptions and lives until the process ends.

#include <QDialog>
#include <string>
#include <vector>

class CPluginBase;
class QLabel;
class QPushButton;
class QWidget;

// One property row: a widget 28 pixels high holding the label (first child)
// and the editor (second child), with the property's name.
class TPluginPropertyRow : public QWidget {
  Q_OBJECT

 public:
  TPluginPropertyRow(QWidget* parent, std::string propertyName);

  const std::string PropertyName;
  QLabel* Label = nullptr;
  // A TSpinEdit for an integer property, a QLineEdit for a string property.
  QWidget* Editor = nullptr;
};

class TFormPluginOptions : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 522;
  static constexpr int kRowHeight = 28;
  static constexpr int kButtonPanelHeight = 36;
  static constexpr int kSpinWidth = 145;
  static constexpr int kEditWidth = 250;
  static constexpr int kEditorRightGap = 5;
  static constexpr int kLabelLeft = 5;
  static constexpr char kLogCategory[] = "GUI.PluginOptions";
  static constexpr int kLogLevel = 3;

  explicit TFormPluginOptions(QWidget* parent = nullptr);

  // Builds the rows for plugin (never null), shows the dialog modally and
  // returns when it has closed, after freeing the rows.
  void Execute(CPluginBase* plugin);
  // Sets the dialog's font from the language.
  void ApplyLanguage();
  // OK: applies the rows to CurrentPlugin, from the first row to the last.
  // An invalid string value shows "PluginOptionsForm.MessageInvalidValue"
  // and stops there; a value the plugin refuses is logged and the next row
  // follows.
  void BtnOKClick();

  QWidget* PanelButton = nullptr;
  QPushButton* BtnOK = nullptr;
  QPushButton* BtnCancel = nullptr;
  // The rows of the current opening, in creation order; empty between
  // openings.
  std::vector<TPluginPropertyRow*> PanelRows;
  CPluginBase* CurrentPlugin = nullptr;

 private:
  void AddIntegerRow(const std::string& id, const char* name, int* top);
  void AddStringRow(const std::string& id, const char* name, int* top);
  TPluginPropertyRow* NewRow(const char* name, int* top);
  void PlaceEditor(TPluginPropertyRow* row, QWidget* editor, int width);
  void FreeRows();
};

extern TFormPluginOptions* FormPluginOptions;
