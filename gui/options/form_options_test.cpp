// The options dialog filled from a settings fixture: rows, their layout and
// the values they show.
#include "gui/options/form_options.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <map>

#include "gui/config/test_folder.h"
#include "gui/config/util.h"
#include "gui/drivetools/backup_run.h"
#include "gui/options/default_save_folder.h"
#include "gui/options/form_plugin_options.h"
#include "gui/options/options_test_env.h"
#include "gui/options/spin_edit.h"
#include "tests/support/fake_plugins.h"

namespace {

using optest::WhenModal;

// The eleven option rows in their shipped stacking order. Stacked walks this list to find the
// rows, and RowsStackBySortOrder expects the default layout to match it exactly.
const std::vector<std::string> kAllRows = {
    "Language",      "SaveDir",           "ClearFileList", "SaveCategorized",
    "ListFloppy",    "ListCDROM",         "ListHDD",       "BackupBytesPerRead",
    "ScanReadAhead", "ScanCacheSize",     "PluginConfig"};

// Fixture that builds one TFormOptions lazily for each test and pins the reported machine memory.
// Selections derived from memory, such as the scan cache class, therefore see a fixed value unless
// a test sets another.
class OptionsDialog : public optest::OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    // A skipped test got no base setup, so the memory query is left alone. TearDown checks the
    // same flag, so it only restores what SetUp replaced.
    if (IsSkipped()) return;
    // Pins the reported memory to 4 shifted left by 30 bytes, which is 4 GiB. The previous query
    // is kept so TearDown can put it back.
    previousMemory_ = SetMemorySizeQuery([] { return std::uint64_t{4} << 30; });
  }
  void TearDown() override {
    if (!IsSkipped()) SetMemorySizeQuery(previousMemory_);
    OptionsTest::TearDown();
  }

  // Looks up a value under the UserOptions group by a slash path such as "ListHDD/Visible". Tests
  // set values here before LoadOptions so the dialog picks them up.
  COEMConfigValue* Option(const std::string& path) const {
    return UserConfig->GetGroup("UserOptions")->GetValueByPath(path);
  }
  // The dialog, created now (its create handler runs with the settings and
  // the memory size of the moment).
  TFormOptions& Dialog() {
    // Construction waits until first use, so settings written earlier in a test are what the
    // create handler sees. Resetting dialog_ forces a fresh construction, which tests use to check
    // state that only creation sets.
    if (!dialog_) dialog_ = std::make_unique<TFormOptions>();
    return *dialog_;
  }
  template <typename T>
  T* Find(const char* name) {
    T* found = Dialog().findChild<T*>(name);
    // A missing child is reported as a non-fatal failure naming the object. The null is still
    // returned, so callers that dereference it crash the test.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Rows are found by the object name "Panel" followed by the option key, for example
  // "PanelListHDD".
  TOptionRow* Row(const std::string& option) { return Find<TOptionRow>(("Panel" + option).c_str()); }

  // The rows from the top, as laid out.
  std::vector<std::string> Stacked() {
    // Keyed by top edge, so iterating the map gives the visible rows from top to bottom. Two rows
    // at the same top would collapse into one entry, and the spacing check below would then report
    // a gap.
    std::map<int, std::string> byTop;
    for (const std::string& option : kAllRows) {
      TOptionRow* row = Row(option);
      if (!row->isHidden()) byTop[row->geometry().top()] = option;
    }
    std::vector<std::string> order;
    int expectedTop = 0;
    for (const auto& [top, option] : byTop) {
      // Each row must start exactly where the one above ends: the first at 0, the next at 0 +
      // kRowHeight, and so on. This rules out both gaps and overlaps.
      EXPECT_EQ(top, expectedTop) << option << ": rows stand one below the other";
      expectedTop = top + TFormOptions::kRowHeight;
      order.push_back(option);
    }
    // After the loop, expectedTop is the bottom of the last visible row, or 0 when none is
    // visible. The button panel must start right there.
    EXPECT_EQ(Dialog().PanelButton->geometry().top(), expectedTop);
    return order;
  }

  // The designed controls in the order of the focus chain, as far as Tab
  // reaches them (shown and enabled).
  std::vector<std::string> TabSequence() {
    // Maps the widget that actually sits in the focus chain back to the named control. That widget
    // is the focus proxy when one is set, so a composite control that forwards focus is still
    // reported under its own name.
    std::map<QWidget*, QWidget*> byChainMember;
    for (QWidget* w : Dialog().findChildren<QWidget*>()) {
      const QString name = w->objectName();
      // Keeps only the designed control prefixes, so labels, panels and the inner children of
      // composite widgets stay out of the sequence.
      if (!(name.startsWith("CB") || name.startsWith("RB") || name.startsWith("Edit") ||
            name.startsWith("Button") || name.startsWith("Btn")))
        continue;
      byChainMember[w->focusProxy() != nullptr ? w->focusProxy() : w] = w;
    }
    std::vector<std::string> sequence;
    QWidget* w = &Dialog();
    // Walks the whole focus chain once, starting after the dialog and stopping when it comes back
    // round to the dialog itself.
    do {
      w = w->nextInFocusChain();
      const auto found = byChainMember.find(w);
      // A member counts only when it is visible relative to the dialog and enabled, which matches
      // what Tab can reach. Hidden rows and disabled buttons are skipped.
      if (found != byChainMember.end() && found->second->isVisibleTo(&Dialog()) &&
          found->second->isEnabled())
        sequence.push_back(found->second->objectName().toStdString());
    } while (w != &Dialog());
    return sequence;
  }

  std::unique_ptr<TFormOptions> dialog_;
  MemorySizeQuery previousMemory_;
};

// Every designed control must exist under its name, and a sample of them must keep fixed
// coordinates, so a change that breaks the form's layout fails here.
TEST_F(OptionsDialog, ControlsKeepTheirNamesAndPlaces) {
  Dialog().LoadOptions();
  for (const char* name :
       {"PanelLanguage", "LabelLanguage", "CBLanguage", "PanelSaveDir", "EditSaveDir",
        "ButtonSaveDir", "RBClearFileListYes", "RBClearFileListNo", "RBSaveCategorizedYes",
        "RBSaveCategorizedNo", "RBListFloppyYes", "RBListFloppyNo", "RBListCDROMYes",
        "RBListCDROMNo", "RBListHDDYes", "RBListHDDNo", "PanelBackupBytesPerRead",
        "CBBackupBytesPerRead", "EditBackupBytesPerRead", "LabelBackupBytesPerReadkB",
        "CBScanReadAhead", "EditScanReadAhead", "LabelScanReadAheadkB", "CBScanCacheSize",
        "EditScanCacheSize", "LabelScanCacheSizeMB", "CBPluginConfig", "ButtonPluginConfig",
        "PanelButton", "BtnOK", "BtnCancel"}) {
    EXPECT_NE(Dialog().findChild<QWidget*>(name), nullptr) << name;
  }
  EXPECT_EQ(Find<QWidget>("LabelSaveDir")->x(), 8);
  EXPECT_EQ(Find<QWidget>("EditSaveDir")->geometry().left(), 196);
  EXPECT_EQ(Find<QWidget>("EditSaveDir")->width(), 253);
  EXPECT_EQ(Find<QWidget>("CBLanguage")->width(), 333);
  EXPECT_EQ(Find<QWidget>("ButtonSaveDir")->geometry(), QRect(456, 1, 75, 25));
  EXPECT_EQ(Find<QWidget>("RBListHDDYes")->geometry(), QRect(196, 5, 77, 17));
  EXPECT_EQ(Find<QWidget>("RBListHDDNo")->geometry(), QRect(312, 5, 77, 17));
  EXPECT_EQ(Find<QWidget>("EditScanReadAhead")->x(), 456);
  EXPECT_EQ(Find<QWidget>("LabelScanCacheSizeMB")->x(), 516);
  EXPECT_EQ(Find<QWidget>("BtnOK")->geometry(), QRect(10, 6, 117, 25));
  EXPECT_EQ(Find<QWidget>("BtnCancel")->geometry(), QRect(132, 6, 117, 25));
  EXPECT_TRUE(Find<QPushButton>("BtnOK")->isDefault());
  EXPECT_TRUE(Find<QLineEdit>("EditSaveDir")->isReadOnly());
  EXPECT_FALSE(Dialog().windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(Dialog().windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(Dialog().windowTitle(), "Zorvanta Options");
}

// The shipped English texts fit the design's places: a label ends before
// the controls of its row, and a spin shows its whole number or text.
TEST_F(OptionsDialog, ShippedTextsFitTheirPlaces) {
  // A stored 0 puts the bytes-per-read spin on its special text "Default (256)". The value 8192 is
  // the largest the read-ahead spin shows, as the clamping test below turns 9000 into 8192. Both
  // width checks therefore measure wide contents.
  Option("BackupBytesPerRead/DefaultHDD")->SetInt(0);
  Option("ScanReadAhead/DefaultHDD")->SetInt(8192);
  // The dialog is shown rather than only loaded, so fonts and sizes are those of a laid-out
  // window.
  Dialog().show();
  for (const std::string& option : kAllRows) {
    const QLabel* label = Row(option)->Label;
    // The label's text, measured in its current font, must not be wider than the maximum width the
    // design gives it.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->maximumWidth())
        << label->text().toStdString();
  }
  for (const TSpinEdit* spin : {Dialog().EditBackupBytesPerRead, Dialog().EditScanReadAhead}) {
    // minimumSizeHint covers the spin's whole text, so a spin narrower than the hint would cut off
    // its number or special text.
    EXPECT_LE(spin->minimumSizeHint().width(), spin->width()) << spin->text().toStdString();
  }
  Dialog().hide();
}

TEST_F(OptionsDialog, VisibleAndEnabledActOnTheRow) {
  // Each entry names a row and the one or two controls that Visible and Enabled must reach.
  // Language has a single control, so its second is null.
  const struct {
    const char* option;
    const char* first;
    const char* second;
  } rows[] = {
      {"ListHDD", "RBListHDDYes", "RBListHDDNo"},
      {"SaveDir", "EditSaveDir", "ButtonSaveDir"},
      {"ScanReadAhead", "CBScanReadAhead", "EditScanReadAhead"},
      {"Language", "CBLanguage", nullptr},
  };
  for (const auto& row : rows) {
    for (bool visible : {true, false}) {
      for (bool enabled : {true, false}) {
        SCOPED_TRACE(std::string(row.option) + (visible ? " visible" : " hidden") +
                     (enabled ? " enabled" : " disabled"));
        // Reloads the stored settings, so each combination starts from the fixture's values rather
        // than the flags set in the previous iteration.
        LoadUserConfig();
        Option(std::string(row.option) + "/Visible")->SetBool(visible);
        Option(std::string(row.option) + "/Enabled")->SetBool(enabled);
        // The same dialog is reloaded for every combination, which also checks that LoadOptions
        // undoes an earlier hide or disable.
        Dialog().LoadOptions();
        EXPECT_EQ(Row(row.option)->isHidden(), !visible);
        EXPECT_EQ(Find<QWidget>(row.first)->isEnabled(), enabled);
        if (row.second != nullptr) {
          EXPECT_EQ(Find<QWidget>(row.second)->isEnabled(), enabled);
        }
        // Enabled acts only on the row's controls; the row's label stays enabled.
        EXPECT_TRUE(Row(row.option)->Label->isEnabled()) << "the label stays enabled";
        // Consistent with 36 pixels for the button panel plus 28 for each row: 36 + 11 × 28 = 344
        // with every row shown, and 316 with one row hidden.
        EXPECT_EQ(Dialog().height(), visible ? 344 : 316);
        const std::vector<std::string> stacked = Stacked();
        EXPECT_EQ(std::count(stacked.begin(), stacked.end(), row.option), visible ? 1 : 0);
      }
    }
  }
}

TEST_F(OptionsDialog, RowsStackBySortOrder) {
  const std::vector<std::string> shipped = kAllRows;
  // The comma operator loads the options first and then reads the stacking, inside one
  // expectation.
  EXPECT_EQ((Dialog().LoadOptions(), Stacked()), shipped);

  // With every SortOrder set to 0, all rows tie, so the result shows the dialog's own adding
  // order. That order differs from kAllRows: Language moves down and ListHDD comes before
  // ListCDROM.
  for (const std::string& option : kAllRows) Option(option + "/SortOrder")->SetInt(0);
  Dialog().LoadOptions();
  EXPECT_EQ(Stacked(), (std::vector<std::string>{"SaveDir", "ClearFileList", "SaveCategorized",
                                                 "ListFloppy", "ListHDD", "ListCDROM",
                                                 "BackupBytesPerRead", "ScanReadAhead",
                                                 "ScanCacheSize", "Language", "PluginConfig"}))
      << "ties keep the fixed adding order";

  // Negative orders come before the zeros, with -5 ahead of -1, and the two 7s go last. The tie
  // between SaveDir and ClearFileList again keeps adding order, so SaveDir comes first.
  Option("PluginConfig/SortOrder")->SetInt(-5);
  Option("ListCDROM/SortOrder")->SetInt(-1);
  Option("SaveDir/SortOrder")->SetInt(7);
  Option("ClearFileList/SortOrder")->SetInt(7);
  Dialog().LoadOptions();
  const std::vector<std::string> stacked = Stacked();
  ASSERT_EQ(stacked.size(), 11u);
  EXPECT_EQ(stacked[0], "PluginConfig");
  EXPECT_EQ(stacked[1], "ListCDROM");
  EXPECT_EQ(stacked[9], "SaveDir");
  EXPECT_EQ(stacked[10], "ClearFileList");
}

TEST_F(OptionsDialog, HeightFollowsTheVisibleRows) {
  Dialog().LoadOptions();
  // With all rows shown the dialog is 537 wide and 344 high: 36 for the button panel plus 308 for
  // the eleven rows.
  EXPECT_EQ(Dialog().size(), QSize(537, 344));
  for (const std::string& option : kAllRows) Option(option + "/Visible")->SetBool(false);
  Dialog().LoadOptions();
  // With every row hidden, only the 36-pixel button panel is left, sitting at the top.
  EXPECT_EQ(Dialog().size(), QSize(537, 36));
  EXPECT_EQ(Dialog().PanelButton->geometry().top(), 0);
  // No row control is shown to take focus, so the dialog sets no active control.
  EXPECT_EQ(Dialog().ActiveControl, nullptr);
}

TEST_F(OptionsDialog, TabOrderAndActiveControl) {
  Option("PluginConfig/SortOrder")->SetInt(0);  // top
  Option("ListHDD/Visible")->SetBool(false);
  // An empty selection matches no plugin, so the Configure button stays disabled and drops out of
  // the Tab sequence.
  UserConfig->GetGroup("UIState")->GetValue("SelectedPlugin")->SetString("");
  Dialog().show();
  // The sequence follows the row order from the plugin combo down to OK and Cancel. Within rows,
  // Floppy and CDROM put No before Yes while ClearFileList and SaveCategorized put Yes first. The
  // bytes-per-read and read-ahead rows put the edit before the combo, but the cache row has the
  // combo first.
  EXPECT_EQ(TabSequence(),
            (std::vector<std::string>{
                "CBPluginConfig", "CBLanguage", "EditSaveDir", "ButtonSaveDir", "RBClearFileListYes",
                "RBClearFileListNo", "RBSaveCategorizedYes", "RBSaveCategorizedNo",
                "RBListFloppyNo", "RBListFloppyYes", "RBListCDROMNo", "RBListCDROMYes",
                "EditBackupBytesPerRead", "CBBackupBytesPerRead", "EditScanReadAhead",
                "CBScanReadAhead", "CBScanCacheSize", "EditScanCacheSize", "BtnOK",
                "BtnCancel"}))
      << "with nothing selected Configure is disabled; the hidden ListHDD row has no place";
  Dialog().hide();

  // With the engine's plugins listed the plugin row leads.
  zvtest::FakeContentHandler handler(&ownEngine_, "CH_QUENNL_TEST_A");
  ownEngine_.RegisterContentHandler(&handler);
  UserConfig->GetGroup("UIState")->GetValue("SelectedPlugin")->SetString("CH_QUENNL_TEST_A");
  Dialog().show();
  const std::vector<std::string> sequence = TabSequence();
  ASSERT_GE(sequence.size(), 3u);
  EXPECT_EQ(sequence[0], "CBPluginConfig");
  EXPECT_EQ(sequence[1], "ButtonPluginConfig");
  EXPECT_EQ(sequence[2], "CBLanguage");
  // Opening with a plugin selected gives initial focus to the plugin combo, which heads the tab
  // order here.
  EXPECT_EQ(Dialog().ActiveControl, Dialog().CBPluginConfig);
  EXPECT_EQ(Dialog().focusWidget(), Dialog().CBPluginConfig);
  Dialog().hide();
  ownEngine_.UnregisterContentHandler(&handler);
}

TEST_F(OptionsDialog, SaveDirShowsTheDefaultFolderForAnEmptyValue) {
  Dialog().LoadOptions();
  // An empty stored folder shows the default save folder with "Recovered Files" appended, and
  // SaveDirIsDefault is set.
  EXPECT_EQ(Dialog().EditSaveDir->text().toStdString(), DefaultSaveFolder() + "Recovered Files");
  EXPECT_TRUE(Dialog().SaveDirIsDefault);

  Option("SaveDir/Value")->SetString("/srv/Fotos/");
  Dialog().LoadOptions();
  EXPECT_EQ(Dialog().EditSaveDir->text(), "/srv/Fotos/");
  // Loading a stored folder does not clear the flag; it stays true from the earlier load of the
  // same dialog.
  EXPECT_TRUE(Dialog().SaveDirIsDefault) << "a stored folder keeps the flag as it was";

  // A new dialog starts with the flag false, so loading the stored folder there leaves it false.
  dialog_.reset();
  Dialog().LoadOptions();
  EXPECT_FALSE(Dialog().SaveDirIsDefault);

  // A value stored as an integer rather than text is treated like an empty folder and sets the
  // flag again.
  Option("SaveDir/Value")->SetInt(3);  // not a text: the default folder
  Dialog().LoadOptions();
  EXPECT_TRUE(Dialog().SaveDirIsDefault);
}

TEST_F(OptionsDialog, LanguageRow) {
  // Writes one language file, so the combo lists it besides <Default>.
  WriteLanguageFile("0407.LNG", "[Generic]\nYes=Ja\n");
  Dialog().LoadOptions();
  EXPECT_EQ(Dialog().CBLanguage->currentText(), "<Default>");
  // The <Default> entry carries 0 as its item data.
  EXPECT_EQ(Dialog().CBLanguage->currentData().toInt(), 0);

  Option("Language/Value")->SetInt(0x0407);
  Dialog().LoadOptions();
  // The options are loaded twice: the list must be rebuilt rather than appended to, leaving
  // <Default> plus one file, two entries.
  Dialog().LoadOptions();
  EXPECT_EQ(Dialog().CBLanguage->count(), 2) << "each language once after two showings";
  EXPECT_EQ(Dialog().CBLanguage->currentData().toInt(), 0x0407);

  Option("Language/Value")->SetInt(0x0410);  // no file
  Dialog().LoadOptions();
  // A stored language with no matching file selects no entry (index -1) and adds nothing to
  // messages_.
  EXPECT_EQ(Dialog().CBLanguage->currentIndex(), -1);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(OptionsDialog, YesNoRowsHaveExactlyOneButtonChecked) {
  // The values true, false, true flip each pair both ways on the same dialog, so a button checked
  // by an earlier load must be cleared.
  for (bool value : {true, false, true}) {
    Option("ListFloppy/Value")->SetBool(value);
    Option("SaveCategorized/Value")->SetBool(!value);
    Dialog().LoadOptions();
    EXPECT_EQ(Dialog().RBListFloppyYes->isChecked(), value);
    EXPECT_EQ(Dialog().RBListFloppyNo->isChecked(), !value);
    EXPECT_EQ(Dialog().RBSaveCategorizedYes->isChecked(), !value);
    EXPECT_EQ(Dialog().RBSaveCategorizedNo->isChecked(), value);
  }
  // A text value is not read as a flag, so the row falls back to No.
  Option("ListFloppy/Value")->SetString("yes");  // not a flag: No
  Dialog().LoadOptions();
  EXPECT_TRUE(Dialog().RBListFloppyNo->isChecked());
}

// The values of the classes that are not shown stay as stored; only what
// the user changes goes into the selected class.
TEST_F(OptionsDialog, ClassValuesAreShownWithoutBeingChanged) {
  // One stored read-ahead per class, in the order the combo lists them. 9000 lies above what the
  // spin shows and -1 below it.
  const int stored[] = {1024, 9000, -1, 512, 100, 16};
  const char* names[] = {"DefaultHDD",       "DefaultCD",   "DefaultFloppy",
                         "DefaultRemovable", "DefaultFile", "DefaultOthers"};
  for (int i = 0; i < 6; ++i) Option(std::string("ScanReadAhead/") + names[i])->SetInt(stored[i]);
  TFormOptions& d = Dialog();
  d.LoadOptions();
  // Collects the per-class values the combo holds as item data, which are the values to be saved,
  // not what the spin shows.
  const auto items = [&] {
    std::vector<int> values;
    for (int i = 0; i < d.CBScanReadAhead->count(); ++i) values.push_back(d.CBScanReadAhead->itemData(i).toInt());
    return values;
  };
  EXPECT_EQ(items(), std::vector<int>(std::begin(stored), std::end(stored)));
  EXPECT_EQ(d.CBScanReadAhead->currentIndex(), 0);
  EXPECT_EQ(d.EditScanReadAhead->value(), 1024);

  // Expected spin values per class: 9000 shows as 8192 and -1 as 16, and the others are unchanged.
  const int shown[] = {1024, 8192, 16, 512, 100, 16};
  // Visits every class and ends back at class 0. Switching must only show a value, never write the
  // clamped number back.
  for (int i : {1, 2, 3, 4, 5, 0}) {
    d.CBScanReadAhead->setCurrentIndex(i);
    EXPECT_EQ(d.EditScanReadAhead->value(), shown[i]) << i;
  }
  EXPECT_EQ(items(), std::vector<int>(std::begin(stored), std::end(stored)))
      << "9000 and -1 are shown clamped and kept";

  d.CBScanReadAhead->setCurrentIndex(3);
  // One step up from 512 gives 528, a step of 16, and the new value goes into class 3's item data.
  QTest::keyClick(d.EditScanReadAhead, Qt::Key_Up);
  EXPECT_EQ(d.CBScanReadAhead->itemData(3).toInt(), 528);
  d.CBScanReadAhead->setCurrentIndex(1);
  // Switching away and back shows the edited 528, read from the item data.
  d.CBScanReadAhead->setCurrentIndex(3);
  EXPECT_EQ(d.EditScanReadAhead->value(), 528);
  EXPECT_EQ(d.CBScanReadAhead->itemData(1).toInt(), 9000);

  // A user's change of a clamped class stores what the spin then shows.
  d.CBScanReadAhead->setCurrentIndex(1);
  // The step starts from the shown 8192, not the stored 9000, so 8192 - 16 = 8176 is what gets
  // stored.
  QTest::keyClick(d.EditScanReadAhead, Qt::Key_Down);
  EXPECT_EQ(d.CBScanReadAhead->itemData(1).toInt(), 8176);
}

TEST_F(OptionsDialog, ZeroBytesPerReadKeepsItsMeaning) {
  // A stored 0 for the first class is shown as special text rather than a number.
  Option("BackupBytesPerRead/DefaultHDD")->SetInt(0);
  TFormOptions& d = Dialog();
  // Two loads, with class switches in between, check that neither showing nor switching replaces
  // the 0 with a number.
  for (int load = 0; load < 2; ++load) {
    d.LoadOptions();
    EXPECT_EQ(d.EditBackupBytesPerRead->value(), 0);
    EXPECT_EQ(d.EditBackupBytesPerRead->text(), "Default (256)");
    d.CBBackupBytesPerRead->setCurrentIndex(2);
    d.CBBackupBytesPerRead->setCurrentIndex(0);
    EXPECT_EQ(d.CBBackupBytesPerRead->itemData(0).toInt(), 0);
    EXPECT_EQ(d.EditBackupBytesPerRead->text(), "Default (256)");
  }
  EXPECT_EQ(Option("BackupBytesPerRead/DefaultHDD")->GetInt(), 0);
  // Up from 0 goes to 16 and stores it; Down from 16 returns to 0 and the special text.
  QTest::keyClick(d.EditBackupBytesPerRead, Qt::Key_Up);
  EXPECT_EQ(d.CBBackupBytesPerRead->itemData(0).toInt(), 16);
  EXPECT_EQ(d.EditBackupBytesPerRead->text(), "16");
  QTest::keyClick(d.EditBackupBytesPerRead, Qt::Key_Down);
  EXPECT_EQ(d.CBBackupBytesPerRead->itemData(0).toInt(), 0);
  EXPECT_EQ(d.EditBackupBytesPerRead->text(), "Default (256)");
}

// The bytes per read on show are the ones the backup reads: a stored
// value outside the spin's range shows as the backup takes it.
TEST_F(OptionsDialog, BytesPerReadShowsWhatTheBackupReads) {
  TFormOptions& d = Dialog();
  // The values cover negatives, the int32 minimum, values above the range, boundaries and small
  // positives below 16. Each is compared with what CBackupRun::BoundedKilobytes makes of it.
  for (const std::int32_t stored : {-1, INT32_MIN, -16, 9000, 8192, 512, 0, 1, 8, 15, 16}) {
    SCOPED_TRACE(stored);
    Option("BackupBytesPerRead/DefaultHDD")->SetInt(stored);
    d.LoadOptions();
    d.CBBackupBytesPerRead->setCurrentIndex(0);
    // The backup's own bounding of the stored value is the reference the spin must match.
    const std::int32_t read = CBackupRun::BoundedKilobytes(stored);
    // Only 0 keeps the special text, and the backup reads it as 256.
    if (stored == 0) {
      EXPECT_EQ(d.EditBackupBytesPerRead->text(), "Default (256)");
      EXPECT_EQ(read, 256);
    } else {
      EXPECT_EQ(d.EditBackupBytesPerRead->value(), read);
      EXPECT_EQ(d.EditBackupBytesPerRead->text().toStdString(), std::to_string(read));
    }
    // Showing changes nothing stored.
    EXPECT_EQ(d.CBBackupBytesPerRead->itemData(0).toInt(), stored);
  }
  Option("BackupBytesPerRead/DefaultHDD")->SetInt(1024);
}

TEST_F(OptionsDialog, CancelThenShowAgainShowsTheStoredValues) {
  Option("ScanCacheSize/Default512Above")->SetInt(64);
  TFormOptions& d = Dialog();
  // Shows the same dialog twice. The second showing checks that the first showing's cancelled
  // edits are not what it opens with.
  for (int showing = 0; showing < 2; ++showing) {
    int shownAtOpen = 0;
    // The callback runs once the dialog is modal: it edits a spin and a radio button, then presses
    // Cancel.
    WhenModal([&](QWidget* modal) {
      ASSERT_EQ(modal, &d);
      shownAtOpen = d.EditScanCacheSize->value();
      // Ten steps up from 64 reach 74, a step of 1.
      d.EditScanCacheSize->stepBy(10);
      d.RBListHDDNo->setChecked(true);
      d.BtnCancel->click();
    });
    d.exec();
    EXPECT_EQ(shownAtOpen, 64) << showing;
    // After Cancel the widgets still hold the edits, including 74 in the item data of class 4, the
    // class the pinned 4 GiB selects. Each exec reloads the stored values, so 64 is shown again at
    // open.
    EXPECT_TRUE(d.RBListHDDNo->isChecked());
    EXPECT_EQ(d.CBScanCacheSize->itemData(4).toInt(), 74);
  }
  // Neither cancelled showing changed the stored values.
  EXPECT_EQ(Option("ScanCacheSize/Default512Above")->GetInt(), 64);
  EXPECT_TRUE(Option("ListHDD/Value")->GetBool());
}

TEST_F(OptionsDialog, TheCacheSizeStartsAtTheMachinesMemoryClass) {
  const struct {
    std::uint64_t bytes;
    int memoryClass;
  } cases[] = {{64ull << 20, 1}, {512ull << 20, 4}, {(64ull << 20) - 4096, 0}};
  for (const auto& c : cases) {
    SetMemorySizeQuery([&] { return c.bytes; });
    // The memory size is taken when the dialog is created, so a new dialog is built for each case.
    dialog_.reset();
    Dialog().LoadOptions();
    EXPECT_EQ(Dialog().CBScanCacheSize->currentIndex(), c.memoryClass) << c.bytes;
    EXPECT_EQ(Dialog().CBScanReadAhead->currentIndex(), 0);
    EXPECT_EQ(Dialog().EditScanCacheSize->value(),
              Dialog().CBScanCacheSize->itemData(c.memoryClass).toInt());
    // Another class picked, then the dialog closed and the language applied
    // by the main window: the next showing starts at the same classes.
    Dialog().CBScanCacheSize->setCurrentIndex(c.memoryClass == 0 ? 3 : 0);
    Dialog().CBScanReadAhead->setCurrentIndex(4);
    Dialog().CBBackupBytesPerRead->setCurrentIndex(2);
    // After ApplyLanguage and a fresh LoadOptions, every combo must be back at its starting class:
    // the memory class for the cache, and class 0 for read-ahead and bytes per read.
    Dialog().ApplyLanguage();
    Dialog().LoadOptions();
    EXPECT_EQ(Dialog().CBScanCacheSize->currentIndex(), c.memoryClass) << c.bytes;
    EXPECT_EQ(Dialog().CBScanReadAhead->currentIndex(), 0);
    EXPECT_EQ(Dialog().CBBackupBytesPerRead->currentIndex(), 0);
    EXPECT_EQ(Dialog().EditScanCacheSize->value(),
              Dialog().CBScanCacheSize->itemData(c.memoryClass).toInt());
    EXPECT_EQ(Dialog().EditScanReadAhead->value(), Dialog().CBScanReadAhead->itemData(0).toInt());
  }
}

// Adds a fixed set of fakes to the engine: two content handlers, one preview handler and one data
// source.
class OptionsPluginRow : public OptionsDialog {
 protected:
  void SetUp() override {
    OptionsDialog::SetUp();
    if (IsSkipped()) return;
    // The content handlers are registered in the reverse of the order the combo is expected to
    // list them.
    for (auto* h : {&b_, &a_}) ownEngine_.RegisterContentHandler(h);
    ownEngine_.RegisterPreviewHandler(&p_);
    ownEngine_.AddDataSource(&source_);
    // Only A gets a display name text; B has none, which the listing test checks.
    AppLanguage->SetText("CH_QUENNL_TEST_A.DisplayName", "Handler <b>A</b>");
  }
  void TearDown() override {
    if (!IsSkipped()) {
      ownEngine_.UnregisterPreviewHandler(&p_);
      ownEngine_.RemoveDataSource(&source_);
    }
    OptionsDialog::TearDown();
  }
  // Plugin ids are read from the item data under kPluginIdRole, which is separate from the shown
  // text.
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (int i = 0; i < Dialog().CBPluginConfig->count(); ++i) {
      ids.push_back(
          Dialog().CBPluginConfig->itemData(i, TFormOptions::kPluginIdRole).toString().toStdString());
    }
    return ids;
  }

  zvtest::FakeContentHandler b_{&ownEngine_, "CH_QUENNL_TEST_B"};
  zvtest::FakeContentHandler a_{&ownEngine_, "CH_QUENNL_TEST_A"};
  zvtest::FakePreviewHandler p_{&ownEngine_, "PV_QUENNL_TEST_P"};
  zvtest::FakeDataSource source_{&ownEngine_, "DS_QUENNL_TEST_SOURCE"};
};

TEST_F(OptionsPluginRow, ContentHandlersThenPreviewHandlersWithTheirDisplayNames) {
  Dialog().LoadOptions();
  // Content handlers come before the preview handler, and the data source is not listed.
  EXPECT_EQ(Ids(), (std::vector<std::string>{"CH_QUENNL_TEST_A", "CH_QUENNL_TEST_B",
                                              "PV_QUENNL_TEST_P"}));
  // The display name is shown with its markup characters as they stand.
  EXPECT_EQ(Dialog().CBPluginConfig->itemText(0), "Handler <b>A</b>");
  // Without a language text, the key itself is shown.
  EXPECT_EQ(Dialog().CBPluginConfig->itemText(1), "CH_QUENNL_TEST_B.DisplayName");
  EXPECT_EQ(Dialog().PluginAt(2), static_cast<CPluginBase*>(&p_));
  // A second load rebuilds the list instead of adding three more entries.
  Dialog().LoadOptions();
  EXPECT_EQ(Ids().size(), 3u);
}

TEST_F(OptionsPluginRow, ConfigureFollowsTheSelectionAndTheRow) {
  // A selection must match an id exactly, so the lower-case id matches nothing, and a data source
  // id selects nothing. Configure needs both a matching selection and an enabled row.
  const struct {
    const char* selected;
    bool enabled;
    int index;
    bool configure;
  } cases[] = {
      {"CH_QUENNL_TEST_B", true, 1, true},
      {"CH_QUENNL_TEST_B", false, 1, false},
      {"", true, -1, false},
      {"ch_quennl_test_b", true, -1, false},
      {"DS_QUENNL_TEST_SOURCE", true, -1, false},
  };
  for (const auto& c : cases) {
    UserConfig->GetGroup("UIState")->GetValue("SelectedPlugin")->SetString(c.selected);
    Option("PluginConfig/Enabled")->SetBool(c.enabled);
    Dialog().LoadOptions();
    EXPECT_EQ(Dialog().CBPluginConfig->currentIndex(), c.index) << c.selected;
    EXPECT_EQ(Dialog().CBPluginConfig->isEnabled(), c.enabled);
    EXPECT_EQ(Dialog().ButtonPluginConfig->isEnabled(), c.configure) << c.selected << c.enabled;
  }
}

TEST_F(OptionsPluginRow, AnEmptyListLeavesConfigureDisabled) {
  // With no engine there are no plugins, so even a stored selection leaves the combo empty.
  UseEngine(nullptr);
  UserConfig->GetGroup("UIState")->GetValue("SelectedPlugin")->SetString("CH_QUENNL_TEST_A");
  Dialog().LoadOptions();
  EXPECT_EQ(Dialog().CBPluginConfig->count(), 0);
  EXPECT_FALSE(Dialog().ButtonPluginConfig->isEnabled());
}

TEST_F(OptionsPluginRow, ConfigureOpensThePropertyDialogOfTheSelectedPlugin) {
  // The property dialog is created here and reached through FormPluginOptions, so the click opens
  // this instance. The pointer is cleared before the dialog goes out of scope.
  TFormPluginOptions propertyDialog;
  FormPluginOptions = &propertyDialog;
  UserConfig->GetGroup("UIState")->GetValue("SelectedPlugin")->SetString("CH_QUENNL_TEST_B");
  Dialog().LoadOptions();
  CPluginBase* edited = nullptr;
  WhenModal([&](QWidget* modal) {
    // Records which plugin the property dialog was opened for and closes it, so the click returns.
    if (auto* form = qobject_cast<TFormPluginOptions*>(modal)) edited = form->CurrentPlugin;
    if (modal != nullptr) modal->close();
  });
  Dialog().ButtonPluginConfig->click();
  FormPluginOptions = nullptr;
  EXPECT_EQ(edited, static_cast<CPluginBase*>(&b_));
}

TEST_F(OptionsPluginRow, TheReportPassLogsEachRefusedValueOnce) {
  // The log must hold exactly the two lines for handler A's values; the value stored for the
  // preview handler produces no line.
  COEMConfigGroup* group = UserConfig->GetGroup("Plugins")->CreateGroup("CH_QUENNL_TEST_A");
  group->CreateValue("MaxSize")->SetInt(1);
  group->CreateValue("MinSize")->SetInt(99999);
  UserConfig->GetGroup("Plugins")->CreateGroup("PV_QUENNL_TEST_P")->CreateValue("Gone")->SetInt(1);
  Dialog().LoadOptions();
  EXPECT_EQ(LogTexts("GUI.Options"),
            (std::vector<std::string>{"Couldn't set CH_QUENNL_TEST_A integer property MaxSize to 1",
                                      "Couldn't set CH_QUENNL_TEST_A integer property MinSize to 99999"}));
}

TEST_F(OptionsDialog, LanguageTextsShowAsPlainText) {
  WriteLanguageFile("0407.LNG",
                    "[OptionsForm]\nLabelSaveDir=<b>Ordner</b>\nTitle=<i>Optionen</i>\n"
                    "[Generic]\nkB=<u>kB</u>\nYes=<b>Ja</b>\n");
  // The language is switched before ApplyLanguage, so the dialog takes its texts from the file
  // written above.
  AppLanguage->SetLanguage(0x0407);
  Dialog().ApplyLanguage();
  Dialog().LoadOptions();
  EXPECT_EQ(Find<QLabel>("LabelSaveDir")->text(), "<b>Ordner</b>");
  EXPECT_EQ(Find<QLabel>("LabelScanReadAheadkB")->text(), "<u>kB</u>");
  EXPECT_EQ(Dialog().RBListHDDYes->text(), "<b>Ja</b>");
  EXPECT_EQ(Dialog().windowTitle(), "<i>Optionen</i>");
  // Every label, not only those checked above, must use plain text format, so markup in a
  // translation is shown literally.
  for (const QLabel* label : Dialog().findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
}

using OptionsDialogDeathTest = OptionsDialog;

TEST_F(OptionsDialogDeathTest, AMissingSortOrderEndsTheProgramAtLoading) {
  // The threadsafe style re-executes the test binary to run the death statement in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestFolder childTemp;
  ChildTempFolder inChildTemp(childTemp);
  // After the SortOrder value is deleted, loading must end the process with exit code 1 and a
  // message naming the value's full path.
  EXPECT_EXIT(
      {
        delete Option("ListCDROM/SortOrder");
        Dialog().LoadOptions();
      },
      testing::ExitedWithCode(1), "Missing OEM value : //UserOptions/ListCDROM/SortOrder");
}

TEST_F(OptionsDialog, Screenshot) {
  // The shipped plugin engine and a selected plugin fill the plugin row for the picture.
  UseEngine(optest::ShippedPluginEngine());
  UserConfig->GetGroup("UIState")->GetValue("SelectedPlugin")->SetString("CH_QUENNL_IMAGE_JPEG");
  Option("BackupBytesPerRead/DefaultHDD")->SetInt(0);
  Dialog().show();
  const std::string saved = optest::SaveScreenshot(Dialog(), "options-dialog.png");
  Dialog().hide();
  ASSERT_FALSE(saved.empty());
  // The saved image must have the dialog's full size with all rows shown, 537 by 344.
  EXPECT_EQ(QImage(QString::fromStdString(saved)).size(), QSize(537, 344));
}

}  // namespace
