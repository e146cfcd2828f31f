// TFormOptions::SaveOptions, which stores what the dialog holds, and the
// save-folder chooser behind the Browse button.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "gui/app/file_dialog_runner.h"
#include "gui/config/language.h"
#include "gui/config/util.h"
#include "gui/options/form_options.h"
#include "gui/options/main_engine.h"
#include "gui/options/plugin_properties.h"
#include "plugin/content_handler.h"
#include "plugin/preview_handler.h"
#include "plugin/zorvanta.h"

// Item i of the combo holds the value of the class named valueNames[i], so both lists must be in
// the same order. The value written is the combo's item data, not the spin's text, so a stored
// value outside the spin's range goes back unchanged. The strict GetValueByPath ends the program
// if a value is missing.
void TFormOptions::SaveClassRow(const ClassRow& row) {
  COEMConfigGroup* userOptions = UserConfig->GetGroup("UserOptions");
  for (std::size_t i = 0; i < row.valueNames.size(); ++i) {
    userOptions->GetValueByPath(row.panel->Option + "/" + row.valueNames[i])
        ->SetInt(row.combo->itemData(static_cast<int>(i)).toInt());
  }
}

void TFormOptions::SaveOptions() {
  COEMConfigGroup* userOptions = UserConfig->GetGroup("UserOptions");
  COEMConfigGroup* uiState = UserConfig->GetGroup("UIState");
  const auto value = [userOptions](const std::string& option) {
    return userOptions->GetValueByPath(option + "/Value");
  };

  // With no language selected (index -1) both the language loaded and the value stored are 0, and
  // the tests show that 0 loads the locale's language.
  const int languageId = CBLanguage->currentIndex() >= 0 ? CBLanguage->currentData().toInt() : 0;
  AppLanguage->SetLanguage(languageId);
  value("Language")->SetInt(languageId);

  // An empty stored text makes the next LoadOptions show the default folder again and set
  // SaveDirIsDefault.
  value("SaveDir")->SetString(SaveDirIsDefault ? std::string()
                                               : EditSaveDir->text().toStdString());
  // Only the Yes buttons are read, because a row's Yes and No are exclusive. The cast relies on
  // each Yes button being a direct child of its row panel, whose Option names the group.
  for (const QRadioButton* yes : {RBSaveCategorizedYes, RBClearFileListYes, RBListFloppyYes,
                                  RBListHDDYes, RBListCDROMYes}) {
    value(static_cast<const TOptionRow*>(yes->parentWidget())->Option)->SetBool(yes->isChecked());
  }

  // With no plugin selected, the stored SelectedPlugin keeps its old value, even one naming a
  // plugin that is no longer loaded.
  if (CBPluginConfig->currentIndex() >= 0) {
    uiState->GetValue("SelectedPlugin")
        ->SetString(CBPluginConfig->currentData(kPluginIdRole).toString().toStdString());
  }

  // Without an engine, no plugin properties are stored, but the rest is still saved.
  if (CZorvanta* engine = MainEngine()) {
    for (int i = 0; i < engine->GetContentHandlerCount(); ++i) {
      StorePluginProperties(engine->GetContentHandler(i));
    }
    for (int i = 0; i < engine->GetPreviewHandlerCount(); ++i) {
      StorePluginProperties(engine->GetPreviewHandler(i));
    }
  }

  SaveClassRow(backupRow_);
  SaveClassRow(readAheadRow_);
  SaveClassRow(cacheRow_);
  SaveUserConfig();
}

void TFormOptions::ButtonSaveDirClick() {
  const std::string shown = EditSaveDir->text().toStdString();
  // The default folder usually does not exist yet; the chooser opens above
  // it rather than making it, since the user may choose another one.
  QFileDialog chooser(this, QString::fromStdString(AppLanguage->GetText("OptionsForm.BrowseTitle")),
                      QString::fromStdString(NearestExistingFolder(shown)));
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly, true);
  // An empty optional means the chooser was cancelled, and then nothing changes.
  const std::optional<QString> selected = RunFileDialog(chooser);
  if (!selected) return;

  // The final slash is added, so "/srv/photos" is shown and stored as "/srv/photos/".
  const std::string chosen = WithFinalSlash(QFile::encodeName(*selected).toStdString());
  // Confirming the folder already shown keeps the default flag, so the empty text is still stored.
  // The tests show that a final slash does not matter, but a change of letter case does.
  if (!SameFolder(chosen, shown)) SaveDirIsDefault = false;
  EditSaveDir->setText(QString::fromStdString(chosen));
}
