// Storing the options (OK and the start-up), the save-folder chooser, and the
// start-up with every shipped plugin over the per-user store.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "gui/app/file_dialog_runner.h"
#include "gui/config/settings_store.h"
#include "gui/config/user_store.h"
#include "gui/config/util.h"
#include "gui/options/default_save_folder.h"
#include "gui/options/form_options.h"
#include "gui/options/form_plugin_options.h"
#include "gui/options/options_test_env.h"
#include "gui/options/spin_edit.h"
#include "plugin/content_handler.h"
#include "plugin/preview_handler.h"
#include "tests/support/fake_plugins.h"

namespace {

namespace fs = std::filesystem;
using optest::WhenModal;

// The root key of the per-user store, which starts every key the StartUp tests read.
const std::string kRoot(kUserStoreRootKey);

class StoringOptions : public optest::OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    if (IsSkipped()) return;
    // Every memory query answers 4 GiB, so the cache-size row starts at the same class on every
    // run.
    previousMemory_ = SetMemorySizeQuery([] { return std::uint64_t{4} << 30; });
    // The chooser is never shown: the runner records the title, the folder and whether it is set
    // to pick folders only, counts its calls and answers with answer_, where nullopt acts as a
    // cancel.
    previousRunner_ = SetFileDialogRunner([this](QFileDialog& chooser) -> std::optional<QString> {
      chooserTitle_ = chooser.windowTitle();
      chooserFolder_ = chooser.directory().absolutePath();
      chooserShowsFolders_ = chooser.fileMode() == QFileDialog::Directory &&
                             chooser.testOption(QFileDialog::ShowDirsOnly);
      ++choosers_;
      return answer_;
    });
    // The dialog is created after both hooks are replaced, so everything it does goes through
    // them.
    dialog_ = std::make_unique<TFormOptions>();
  }
  // The hooks are restored only if SetUp got past the skip check, because only then were they
  // replaced.
  void TearDown() override {
    if (!IsSkipped()) {
      SetMemorySizeQuery(previousMemory_);
      SetFileDialogRunner(previousRunner_);
    }
    dialog_.reset();
    OptionsTest::TearDown();
  }

  COEMConfigValue* Option(const std::string& path) const {
    return UserConfig->GetGroup("UserOptions")->GetValueByPath(path);
  }
  COEMConfigValue* SelectedPlugin() const {
    return UserConfig->GetGroup("UIState")->GetValue("SelectedPlugin");
  }
  // Reads the store file as raw bytes, so tests can search it for keys and compare two saves byte
  // for byte.
  static std::string StoreText() {
    std::ifstream in(CUserStore::DefaultPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::unique_ptr<TFormOptions> dialog_;
  MemorySizeQuery previousMemory_;
  FileDialogRunner previousRunner_;
  std::optional<QString> answer_;
  QString chooserTitle_;
  QString chooserFolder_;
  bool chooserShowsFolders_ = false;
  int choosers_ = 0;
};

TEST_F(StoringOptions, EveryRowIsWrittenFromTheDialog) {
  zvtest::FakeContentHandler handler(&ownEngine_, "CH_QUENNL_TEST_A");
  ownEngine_.RegisterContentHandler(&handler);
  WriteLanguageFile("0407.LNG", "[Generic]\nYes=Ja\n");
  TFormOptions& d = *dialog_;
  d.LoadOptions();

  // The language file written above makes this id one of the listed languages, so findData finds
  // it.
  d.CBLanguage->setCurrentIndex(d.CBLanguage->findData(0x0407));
  // Clearing the flag makes SaveOptions store the edit's text instead of the empty default.
  d.SaveDirIsDefault = false;
  d.EditSaveDir->setText("/srv/out");
  d.RBSaveCategorizedNo->setChecked(true);
  d.RBClearFileListNo->setChecked(true);
  d.RBListFloppyNo->setChecked(true);
  d.RBListHDDNo->setChecked(true);
  d.RBListCDROMNo->setChecked(true);
  d.CBPluginConfig->setCurrentIndex(0);
  for (QComboBox* combo : {d.CBBackupBytesPerRead, d.CBScanReadAhead, d.CBScanCacheSize}) {
    // Item i gets 32 × (i + 1): with six drive kinds that is 32 up to 192, and with five memory
    // classes 32 up to 160.
    for (int i = 0; i < combo->count(); ++i) combo->setItemData(i, 32 * (i + 1));
  }
  // The property is changed on the plugin itself; SaveOptions must read it back from the plugin to
  // store it.
  handler.SetIntProp("MaxSize", 4096);
  d.SaveOptions();

  EXPECT_EQ(Option("Language/Value")->GetInt(), 0x0407);
  EXPECT_EQ(AppLanguage->GetText("Generic.Yes"), "Ja") << "the chosen language is loaded";
  EXPECT_EQ(Option("SaveDir/Value")->GetString(), "/srv/out") << "stored as shown";
  for (const char* option :
       {"SaveCategorized", "ClearFileList", "ListFloppy", "ListHDD", "ListCDROM"}) {
    EXPECT_EQ(Option(std::string(option) + "/Value")->GetType(), COEMConfigValue::kFlag);
    EXPECT_FALSE(Option(std::string(option) + "/Value")->GetBool()) << option;
  }
  EXPECT_EQ(SelectedPlugin()->GetString(), "CH_QUENNL_TEST_A");
  EXPECT_EQ(UserConfig->FindValueByPath("Plugins/CH_QUENNL_TEST_A/MaxSize")->GetInt(), 4096);
  const char* kinds[] = {"DefaultHDD",       "DefaultCD",   "DefaultFloppy",
                         "DefaultRemovable", "DefaultFile", "DefaultOthers"};
  const char* classes[] = {"DefaultBelow64", "DefaultBelow128", "DefaultBelow256",
                           "DefaultBelow512", "Default512Above"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Option(std::string("BackupBytesPerRead/") + kinds[i])->GetInt(), 32 * (i + 1));
    EXPECT_EQ(Option(std::string("ScanReadAhead/") + kinds[i])->GetInt(), 32 * (i + 1));
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Option(std::string("ScanCacheSize/") + classes[i])->GetInt(), 32 * (i + 1));
  }
  // The rows' own settings never reach the store.
  EXPECT_EQ(StoreText().find("\"SortOrder\""), std::string::npos);
  EXPECT_EQ(StoreText().find("\"Visible\""), std::string::npos);
  EXPECT_EQ(StoreText().find("\"Enabled\""), std::string::npos);

  // The per-user store gives the same values back.
  LoadUserConfig();
  EXPECT_EQ(Option("Language/Value")->GetInt(), 0x0407);
  EXPECT_EQ(Option("SaveDir/Value")->GetString(), "/srv/out");
  EXPECT_FALSE(Option("ListHDD/Value")->GetBool());
  // Default512Above is class index 4, so it holds 32 × 5 = 160.
  EXPECT_EQ(Option("ScanCacheSize/Default512Above")->GetInt(), 160);
  EXPECT_EQ(SelectedPlugin()->GetString(), "CH_QUENNL_TEST_A");
  EXPECT_EQ(UserConfig->FindValueByPath("Plugins/CH_QUENNL_TEST_A/MaxSize")->GetInt(), 4096);
  ownEngine_.UnregisterContentHandler(&handler);
}

TEST_F(StoringOptions, NothingSelectedKeepsTheStoredValues) {
  // The stored plugin name matches no loaded plugin, so LoadOptions finds no item and leaves the
  // selection at -1.
  SelectedPlugin()->SetString("CH_QUENNL_GONE");
  Option("Language/Value")->SetInt(0x0410);  // no file: no selection
  WriteLanguageFile("0407.LNG", "[Generic]\nYes=Ja\n");
  AppLanguage->SetLanguage(0x0407);
  ASSERT_EQ(AppLanguage->GetText("Generic.Yes"), "Ja");
  dialog_->LoadOptions();
  ASSERT_EQ(dialog_->CBPluginConfig->currentIndex(), -1);
  ASSERT_EQ(dialog_->CBLanguage->currentIndex(), -1);
  dialog_->SaveOptions();
  EXPECT_EQ(SelectedPlugin()->GetString(), "CH_QUENNL_GONE");
  // SaveOptions turns the -1 selection into language 0 and loads that language, replacing the one
  // set above.
  EXPECT_EQ(Option("Language/Value")->GetInt(), 0) << "no language selected stores 0";
  // A separate CLanguage set to 0 gives the locale's language, to compare with the one now loaded.
  CLanguage locale;
  locale.SetLanguage(0);
  EXPECT_EQ(AppLanguage->GetLanguageID(), locale.GetLanguageID());
  EXPECT_EQ(AppLanguage->GetText("Generic.Yes"), locale.GetText("Generic.Yes"))
      << "the locale's language is loaded";
}

TEST_F(StoringOptions, HandlersAreStoredContentFirstInIdOrder) {
  std::vector<std::string> order;
  // Records a handler's name each time its MaxSize is read, which shows the order in which
  // handlers are stored.
  struct Recording : zvtest::FakeContentHandler {
    Recording(CZorvanta* e, const char* id, std::vector<std::string>* order)
        : FakeContentHandler(e, id), order_(order) {}
    bool GetIntProp(const char* name, int* value) override {
      if (std::string(name) == "MaxSize") order_->push_back(GetName());
      return FakeContentHandler::GetIntProp(name, value);
    }
    std::vector<std::string>* order_;
  };
  // Only its MaxSize property is added, so recording every integer read still gives one entry per
  // store.
  struct RecordingPreview : zvtest::FakePreviewHandler {
    RecordingPreview(CZorvanta* e, std::vector<std::string>* order)
        : FakePreviewHandler(e, "PV_QUENNL_TEST_0"), order_(order) {
      AddIntProp("MaxSize", 1, 0, 9, 1);
    }
    bool GetIntProp(const char* name, int* value) override {
      order_->push_back(GetName());
      return FakePreviewHandler::GetIntProp(name, value);
    }
    std::vector<std::string>* order_;
  };
  // B is registered before A, and the preview handler before both, yet A must be stored first:
  // content handlers come before preview handlers, and within them the order is by id.
  Recording b(&ownEngine_, "CH_QUENNL_TEST_B", &order), a(&ownEngine_, "CH_QUENNL_TEST_A", &order);
  RecordingPreview p(&ownEngine_, &order);
  ownEngine_.RegisterPreviewHandler(&p);
  ownEngine_.RegisterContentHandler(&b);
  ownEngine_.RegisterContentHandler(&a);
  dialog_->LoadOptions();
  // LoadOptions also reads properties, once in the list and again in the report pass, so those
  // reads are dropped here.
  order.clear();
  dialog_->SaveOptions();
  EXPECT_EQ(order, (std::vector<std::string>{"CH_QUENNL_TEST_A", "CH_QUENNL_TEST_B",
                                              "PV_QUENNL_TEST_0"}));
  ownEngine_.UnregisterPreviewHandler(&p);
  ownEngine_.UnregisterContentHandler(&a);
  ownEngine_.UnregisterContentHandler(&b);
}

// What the property dialog applies reaches the settings only with OK of the
// options dialog.
TEST_F(StoringOptions, PropertiesChangedInConfigureAreStoredOnlyWithOK) {
  zvtest::FakeContentHandler handler(&ownEngine_, "CH_QUENNL_TEST_A");
  ownEngine_.RegisterContentHandler(&handler);
  // The options dialog's Configure button opens the property dialog through the global
  // FormPluginOptions.
  TFormPluginOptions propertyDialog;
  FormPluginOptions = &propertyDialog;
  SelectedPlugin()->SetString("CH_QUENNL_TEST_A");
  dialog_->LoadOptions();
  dialog_->SaveOptions();  // the start-up: MaxSize 131072 stored
  const auto stored = [] {
    return UserConfig->FindValueByPath("Plugins/CH_QUENNL_TEST_A/MaxSize")->GetInt();
  };
  ASSERT_EQ(stored(), 131072);

  // Cancel runs first: the plugin then already holds 8192 but the store still has 131072. OK then
  // stores 8192.
  for (const char* close : {"BtnCancel", "BtnOK"}) {
    WhenModal([&](QWidget* options) {
      ASSERT_EQ(options, dialog_.get());
      // Handles the property dialog that opens inside the options dialog's modal loop; any other
      // modal window is left alone.
      WhenModal([](QWidget* properties) {
        auto* form = qobject_cast<TFormPluginOptions*>(properties);
        if (form == nullptr) return;
        static_cast<TSpinEdit*>(form->PanelRows[0]->Editor)->setValue(8192);
        form->BtnOK->click();
      });
      dialog_->ButtonPluginConfig->click();
      // The property dialog's OK writes into the plugin at once; only the options dialog's OK
      // stores the value.
      int live = 0;
      handler.GetIntProp("MaxSize", &live);
      EXPECT_EQ(live, 8192) << "the plugin has the value at once";
      dialog_->findChild<QPushButton*>(close)->click();
    });
    dialog_->exec();
    EXPECT_EQ(stored(), std::string(close) == "BtnOK" ? 8192 : 131072) << close;
  }
  FormPluginOptions = nullptr;
  ownEngine_.UnregisterContentHandler(&handler);
}

TEST_F(StoringOptions, OKStoresAndClosesCancelOnlyCloses) {
  for (const char* close : {"BtnCancel", "BtnOK"}) {
    // Each pass reloads the store. After the Cancel pass no store file exists, so the OK pass
    // starts from the branding values again.
    LoadUserConfig();
    WhenModal([&](QWidget*) {
      dialog_->RBListHDDNo->setChecked(true);
      dialog_->findChild<QPushButton*>(close)->click();
    });
    const int result = dialog_->exec();
    EXPECT_EQ(result, std::string(close) == "BtnOK" ? QDialog::Accepted : QDialog::Rejected);
    // After Cancel the value keeps the true it was loaded with, even though No was checked in the
    // dialog.
    EXPECT_EQ(Option("ListHDD/Value")->GetBool(), std::string(close) == "BtnCancel") << close;
    // Cancel writes no store file; OK writes one through SaveOptions.
    EXPECT_EQ(fs::exists(CUserStore::DefaultPath()), std::string(close) == "BtnOK") << close;
  }
}

TEST_F(StoringOptions, TheChooserKeepsTheDefaultFolderWhenTheSameIsConfirmed) {
  const struct {
    const char* what;
    // An empty QString means the chooser is cancelled: it is turned into nullopt below.
    std::function<QString(const std::string& shown)> answer;  // "" cancels
    bool stillDefault;
    std::function<std::string(const std::string& shown)> stored;
  } cases[] = {
      {"the same folder with a final slash",
       [](const std::string& shown) { return QString::fromStdString(shown + "/"); }, true,
       [](const std::string&) { return std::string(); }},
      {"the same folder as Qt gives it", [](const std::string& shown) { return QString::fromStdString(shown); },
       true, [](const std::string&) { return std::string(); }},
      {"another folder", [](const std::string&) { return QString("/srv/photos"); }, false,
       [](const std::string&) { return std::string("/srv/photos/"); }},
      {"the same folder in other letter case",
       [](const std::string& shown) { return QString::fromStdString(shown).toUpper(); }, false,
       [](const std::string& shown) { return QString::fromStdString(shown).toUpper().toStdString() + "/"; }},
      {"the root", [](const std::string&) { return QString("/"); }, false,
       [](const std::string&) { return std::string("/"); }},
      {"cancelled", [](const std::string&) { return QString(); }, true,
       [](const std::string&) { return std::string(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty store and a new dialog, so the save folder starts as the
    // default and SaveDirIsDefault is true.
    fs::remove(CUserStore::DefaultPath());
    LoadUserConfig();
    dialog_ = std::make_unique<TFormOptions>();
    dialog_->LoadOptions();
    ASSERT_TRUE(dialog_->SaveDirIsDefault);
    const std::string shown = dialog_->EditSaveDir->text().toStdString();
    ASSERT_EQ(shown, DefaultSaveFolder() + "Recovered Files");
    // The default folder is removed, so the test can check that the chooser neither creates it nor
    // opens in it.
    fs::remove_all(shown);
    const QString answer = c.answer(shown);
    answer_ = answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);

    dialog_->ButtonSaveDir->click();
    // The chooser makes no folder: it opens at the nearest one there is.
    EXPECT_FALSE(fs::exists(shown));
    // The chooser opens at the nearest folder that exists above the default one, not at the
    // default folder itself.
    EXPECT_EQ(chooserFolder_.toStdString(), NearestExistingFolder(shown));
    EXPECT_NE(chooserFolder_.toStdString(), shown);
    EXPECT_EQ(chooserTitle_, "Choose the folder for recovered files");
    EXPECT_TRUE(chooserShowsFolders_);
    EXPECT_EQ(dialog_->SaveDirIsDefault, c.stillDefault);
    // A folder that is chosen is shown with a final slash; after a cancel the text stays as it
    // was.
    EXPECT_EQ(dialog_->EditSaveDir->text().toStdString(),
              answer_ ? WithFinalSlash(answer_->toStdString()) : shown);
    dialog_->SaveOptions();
    EXPECT_EQ(Option("SaveDir/Value")->GetString(), c.stored(shown));
  }
  // One chooser for each of the six cases, the cancelled one included.
  EXPECT_EQ(choosers_, 6);
}

// A stored folder is not the default, so confirming it again without its slash leaves the flag
// clear and stores it as shown, with its slash.
TEST_F(StoringOptions, AUsersFolderConfirmedAgainStaysStored) {
  Option("SaveDir/Value")->SetString("/srv/mine/");
  dialog_->LoadOptions();
  ASSERT_FALSE(dialog_->SaveDirIsDefault);
  answer_ = QString("/srv/mine");
  dialog_->ButtonSaveDir->click();
  EXPECT_FALSE(dialog_->SaveDirIsDefault);
  dialog_->SaveOptions();
  EXPECT_EQ(Option("SaveDir/Value")->GetString(), "/srv/mine/");
}

// The start-up of the program: LoadOptions and SaveOptions on the hidden
// dialog, with every shipped plugin, over an empty per-user store.
class StartUp : public StoringOptions {
 protected:
  void SetUp() override {
    StoringOptions::SetUp();
    if (IsSkipped()) return;
    // The engine loads every shipped content and preview handler, so the store is filled from real
    // plugins.
    UseEngine(optest::ShippedPluginEngine());
  }
  // Follows the program's start-up: the store is loaded, then LoadOptions and SaveOptions run on a
  // hidden dialog that is never shown.
  void Start() {
    LoadUserConfig();
    TFormOptions form;
    form.LoadOptions();
    form.SaveOptions();
  }
  static std::vector<CPluginBase*> Handlers(CZorvanta* engine) {
    std::vector<CPluginBase*> handlers;
    for (int i = 0; i < engine->GetContentHandlerCount(); ++i) handlers.push_back(engine->GetContentHandler(i));
    for (int i = 0; i < engine->GetPreviewHandlerCount(); ++i) handlers.push_back(engine->GetPreviewHandler(i));
    return handlers;
  }
};

TEST_F(StartUp, TheStoreHoldsTheBrandingValuesAndEveryHandlersProperties) {
  ASSERT_FALSE(fs::exists(CUserStore::DefaultPath()));
  ClearLog();
  Start();
  CUserStore store(CUserStore::DefaultPath());
  ASSERT_TRUE(store.Load());

  // Every option value as the branding file has it, and none of the row's
  // own settings.
  const COEMConfigGroup* branding = OEMConfig->GetGroup("UserOptions");
  // Counts the option values other than the rows' own settings: language 1, save folder 1, five
  // Yes/No rows, six drive kinds in each of the two drive rows and five memory classes, so 1 + 1 +
  // 5 + 6 + 6 + 5 = 24.
  int values = 0;
  for (const COEMConfigGroup* g = branding->NextGroup(nullptr); g; g = branding->NextGroup(g)) {
    const std::string key = kRoot + "\\UserOptions\\" + g->GetName();
    for (const COEMConfigValue* v = g->NextValue(nullptr); v; v = g->NextValue(v)) {
      const std::string& name = v->GetName();
      SCOPED_TRACE(key + " " + name);
      if (name == "Enabled" || name == "Visible" || name == "SortOrder") {
        EXPECT_FALSE(store.ValueExists(key, name));
        continue;
      }
      ++values;
      if (v->GetType() == COEMConfigValue::kString) {
        EXPECT_EQ(store.ReadString(key, name), v->GetString());
      } else {
        // Flags are stored as integers, so a flag is compared through GetBool as 0 or 1.
        EXPECT_EQ(store.ReadInteger(key, name), v->GetType() == COEMConfigValue::kFlag ? v->GetBool() : v->GetInt());
      }
    }
  }
  EXPECT_EQ(values, 24);
  // A first start stores language 0, an empty save folder (the default) and an empty selected
  // plugin.
  EXPECT_EQ(store.ReadInteger(kRoot + "\\UserOptions\\Language", "Value"), 0);
  EXPECT_EQ(store.ReadString(kRoot + "\\UserOptions\\SaveDir", "Value"), "");
  EXPECT_EQ(store.ReadString(kRoot + "\\UIState", "SelectedPlugin"), "");

  // A group per loaded content and preview handler with every property.
  const std::vector<CPluginBase*> handlers = Handlers(Engine());
  // Without handlers the loop below would check nothing, so the test stops here and names the
  // folder it searched.
  ASSERT_FALSE(handlers.empty()) << "no CH_*.so or PV_*.so in " << optest::BinDir();
  for (CPluginBase* handler : handlers) {
    const std::string key = kRoot + "\\Plugins\\" + handler->GetName();
    EXPECT_TRUE(store.KeyExists(key)) << key;
    char name[1024];
    // Every integer property a handler reports must be stored under its group, with the value the
    // handler holds.
    for (int i = 0; handler->GetIntPropName(i, name); ++i) {
      int value = 0;
      ASSERT_TRUE(handler->GetIntProp(name, &value));
      EXPECT_EQ(store.ReadInteger(key, name), value) << key << " " << name;
    }
  }
  // At a first start no stored value can be refused, so the report pass logs nothing.
  EXPECT_TRUE(LogTexts("GUI.Options").empty());

  // A second start leaves the store byte for byte.
  const std::string first = StoreText();
  // A second start over the store just written must change no byte of it.
  Start();
  EXPECT_EQ(StoreText(), first);
}

TEST_F(StartUp, StoredValuesOutsideTheSpinsSurviveAndRefusedPluginValuesAreReplaced) {
  Start();
  // 0 and 9000 lie outside the spins' ranges; they must survive because the class rows store the
  // combo data, not the spin values.
  Option("BackupBytesPerRead/DefaultHDD")->SetInt(0);
  Option("ScanReadAhead/DefaultCD")->SetInt(9000);
  CPluginBase* jpeg = nullptr;
  for (CPluginBase* handler : Handlers(Engine())) {
    if (std::string(handler->GetName()) == "CH_QUENNL_IMAGE_JPEG") jpeg = handler;
  }
  // A MaxSize of -5 is stored for the JPEG handler; at the next start the plugin refuses it and
  // keeps its own value.
  if (jpeg != nullptr) UserConfig->FindGroupByPath("Plugins/CH_QUENNL_IMAGE_JPEG")->FindValue("MaxSize")->SetInt(-5);
  SaveUserConfig();

  ClearLog();
  Start();
  CUserStore store(CUserStore::DefaultPath());
  ASSERT_TRUE(store.Load());
  EXPECT_EQ(store.ReadInteger(kRoot + "\\UserOptions\\BackupBytesPerRead", "DefaultHDD"), 0);
  EXPECT_EQ(store.ReadInteger(kRoot + "\\UserOptions\\ScanReadAhead", "DefaultCD"), 9000);
  // The store checks above run even without the JPEG handler; only the plugin checks are skipped.
  if (jpeg == nullptr) GTEST_SKIP() << "CH_JFIF.so was not built";
  int kept = 0;
  jpeg->GetIntProp("MaxSize", &kept);
  EXPECT_EQ(store.ReadInteger(kRoot + "\\Plugins\\CH_QUENNL_IMAGE_JPEG", "MaxSize"), kept);
  // The refusal is logged once, by the report pass, even though the stored properties are applied
  // twice during LoadOptions.
  EXPECT_EQ(LogTexts("GUI.Options"),
            (std::vector<std::string>{"Couldn't set CH_QUENNL_IMAGE_JPEG integer property MaxSize to -5"}));
}

}  // namespace
