// TFormOptions::LoadOptions: fills the rows from the user settings, lists the
// plugins and lays the rows out by their SortOrder.
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "gui/config/language.h"
#include "gui/config/util.h"
#include "gui/options/default_save_folder.h"
#include "gui/options/form_options.h"
#include "gui/options/main_engine.h"
#include "gui/options/plugin_properties.h"
#include "gui/options/spin_edit.h"
#include "plugin/content_handler.h"
#include "plugin/preview_handler.h"
#include "plugin/zorvanta.h"

namespace {

// Every value is required: the strict lookup ends the program on a miss.
COEMConfigValue* OptionValue(const std::string& option, const char* value) {
  return UserConfig->GetGroup("UserOptions")->GetValueByPath(option + "/" + value);
}

}  // namespace

void TFormOptions::LoadOptions() {
  // Both groups are required; a missing one ends the program here, first.
  UserConfig->GetGroup("UserOptions");
  COEMConfigGroup* uiState = UserConfig->GetGroup("UIState");

  // "Enabled" goes to the row's first input control, and the second takes
  // the first one's state; "Visible" hides the whole row.
  const auto loadFlags = [](TOptionRow* row) {
    row->FirstInput->setEnabled(OptionValue(row->Option, "Enabled")->GetBool());
    if (row->SecondInput != nullptr) row->SecondInput->setEnabled(row->FirstInput->isEnabled());
    row->setHidden(!OptionValue(row->Option, "Visible")->GetBool());
  };
  const auto loadSortOrder = [](TOptionRow* row) {
    row->SortOrder = OptionValue(row->Option, "SortOrder")->GetInt();
  };
  const auto loadYesNo = [&](TOptionRow* panel) {
    for (const YesNoRow& row : yesNoRows_) {
      if (row.panel != panel) continue;
      loadFlags(panel);
      (OptionValue(panel->Option, "Value")->GetBool() ? row.yes : row.no)->setChecked(true);
      loadSortOrder(panel);
    }
  };
  const auto loadClassRow = [&](ClassRow& row) {
    loadFlags(row.panel);
    for (std::size_t i = 0; i < row.valueNames.size(); ++i) {
      row.combo->setItemData(static_cast<int>(i),
                             OptionValue(row.panel->Option, row.valueNames[i])->GetInt());
    }
    loadSortOrder(row.panel);
  };

  loadFlags(PanelLanguage);
  CBLanguage->clear();
  std::vector<LanguageItem> languages;
  AppLanguage->EnumLanguages(&languages);
  for (const LanguageItem& item : languages) {
    CBLanguage->addItem(QString::fromStdString(item.text), item.id);
  }
  CBLanguage->setCurrentIndex(CBLanguage->findData(OptionValue("Language", "Value")->GetInt()));
  loadSortOrder(PanelLanguage);

  loadFlags(PanelSaveDir);
  EditSaveDir->setText(QString::fromStdString(OptionValue("SaveDir", "Value")->GetString()));
  if (EditSaveDir->text().isEmpty()) {
    SaveDirIsDefault = true;
    EditSaveDir->setText(QString::fromStdString(
        DefaultSaveFolder() + AppLanguage->GetText("Generic.DefaultRecoveredDirName")));
  }
  loadSortOrder(PanelSaveDir);

  loadYesNo(PanelSaveCategorized);
  loadYesNo(PanelClearFileList);
  loadClassRow(backupRow_);
  loadClassRow(readAheadRow_);
  loadClassRow(cacheRow_);
  loadYesNo(PanelListHDD);
  loadYesNo(PanelListFloppy);
  loadYesNo(PanelListCDROM);

  LoadPluginList();
  loadFlags(PanelPluginConfig);
  const QString selected = QString::fromStdString(uiState->GetValue("SelectedPlugin")->GetString());
  CBPluginConfig->setCurrentIndex(selected.isEmpty() ? -1
                                                     : CBPluginConfig->findData(selected, kPluginIdRole));
  loadSortOrder(PanelPluginConfig);

  LayOutRows();

  // Every opening starts at the same classes, whatever was picked at the
  // last one: this machine's memory class and the first drive kind.
  CBScanCacheSize->setCurrentIndex(QueriedMemoryClass());
  CBScanReadAhead->setCurrentIndex(0);
  CBBackupBytesPerRead->setCurrentIndex(0);
  CBScanCacheSizeChange();
  CBScanReadAheadChange();
  CBBackupBytesPerReadChange();
  CBPluginConfigChange();

  // The report pass: every stored value that a plugin refuses is logged.
  for (int i = 0; i < CBPluginConfig->count(); ++i) ApplyStoredPluginProperties(PluginAt(i), true);
}

void TFormOptions::LoadPluginList() {
  CBPluginConfig->clear();
  CZorvanta* engine = MainEngine();
  if (engine == nullptr) return;
  const auto add = [this](CPluginBase* plugin) {
    ApplyStoredPluginProperties(plugin, false);
    const std::string id = plugin->GetName();
    CBPluginConfig->addItem(QString::fromStdString(AppLanguage->GetText(id + ".DisplayName")));
    const int index = CBPluginConfig->count() - 1;
    CBPluginConfig->setItemData(index, QString::fromStdString(id), kPluginIdRole);
    CBPluginConfig->setItemData(index, QVariant::fromValue<void*>(plugin), kPluginRole);
  };
  for (int i = 0; i < engine->GetContentHandlerCount(); ++i) add(engine->GetContentHandler(i));
  for (int i = 0; i < engine->GetPreviewHandlerCount(); ++i) add(engine->GetPreviewHandler(i));
}

std::vector<TOptionRow*> TFormOptions::RowsInAddingOrder() const {
  return {PanelSaveDir,       PanelClearFileList,      PanelSaveCategorized, PanelListFloppy,
          PanelListHDD,       PanelListCDROM,          PanelBackupBytesPerRead,
          PanelScanReadAhead, PanelScanCacheSize,      PanelLanguage,        PanelPluginConfig};
}

void TFormOptions::LayOutRows() {
  const std::vector<TOptionRow*> rows = RowsInAddingOrder();
  std::vector<int> sortOrders;
  for (const TOptionRow* row : rows) sortOrders.push_back(row->SortOrder);

  // Stacked from the top; a hidden row takes no place in the column.
  QBoxLayout* column = static_cast<QBoxLayout*>(layout());
  for (TOptionRow* row : rows) column->removeWidget(row);
  std::vector<TOptionRow*> stacked;
  for (int index : StackingOrder(sortOrders)) {
    column->insertWidget(static_cast<int>(stacked.size()), rows[index]);
    stacked.push_back(rows[index]);
  }

  // The visible rows take the tab positions from the top, each row's
  // controls in the row's own order, then OK and Cancel. Hidden rows follow;
  // Qt passes over them.
  std::vector<QWidget*> chain;
  std::vector<QWidget*> hidden;
  int visibleRows = 0;
  ActiveControl = nullptr;
  for (TOptionRow* row : stacked) {
    std::vector<QWidget*>& into = row->isHidden() ? hidden : chain;
    into.insert(into.end(), row->TabOrder.begin(), row->TabOrder.end());
    if (row->isHidden()) continue;
    if (ActiveControl == nullptr) ActiveControl = row->FirstInput;
    ++visibleRows;
  }
  chain.push_back(BtnOK);
  chain.push_back(BtnCancel);
  chain.insert(chain.end(), hidden.begin(), hidden.end());
  for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);

  const int buttonTop = visibleRows * kRowHeight;
  setFixedSize(kClientWidth, buttonTop + kButtonPanelHeight);
  column->setGeometry(rect());
}
