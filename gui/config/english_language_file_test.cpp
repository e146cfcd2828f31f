/*
 * Checks the English language file that the build copies into ZV_BIN_DIR/LNG. It must hold every
 * fixed key the program looks up, the keys made from each MIME class, and one example of each
 * other kind of built key. The names built into file and folder names must avoid forbidden
 * characters, parameters must be substituted, and the wipe warning must show every parameter it is
 * given. Every search group of the shipped branding file must also have a caption. Each test loads
 * the file into a CLanguage of its own, leaving AppLanguage alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gui/config/language.h"
#include "gui/config/oem_config.h"

namespace {

// Every fixed key that a window or dialog of the program looks up.
const char* const kFixedKeys[] = {
    "AboutForm.Title",
    "Application.Title",
    "BackupForm.CantCreateImage",
    "BackupForm.CantGetReadAccess",
    "BackupForm.CantWriteImage",
    "BackupForm.ImageOnSourceDrive",
    "BackupForm.LabelBackupInformation",
    "BackupForm.LabelBackupProgress",
    "BackupForm.LabelBackupProgress_WithErrors",
    "BackupForm.LabelGoingBack",
    "BackupForm.MessageAbortedWithErrors",
    "BackupForm.MessageBackupCancelled",
    "BackupForm.MessageCompleted",
    "BackupForm.MessageCompletedWithErrors",
    "BackupForm.MessageDriveUnresponsive",
    "BackupForm.Title",
    "Font.Charset",
    "Font.Name",
    "Font.Size",
    "Generic.CDROM-DVD",
    "Generic.Cancel",
    "Generic.Confirmation",
    "Generic.DefaultRecoveredDirName",
    "Generic.Directories",
    "Generic.Error",
    "Generic.FilePrefix_Unknown",
    "Generic.FileProperties",
    "Generic.Floppy",
    "Generic.HardDisk",
    "Generic.Information",
    "Generic.LongApplicationName",
    "Generic.MB",
    "Generic.MountedFile",
    "Generic.No",
    "Generic.NoAccess",
    "Generic.NoMedia",
    "Generic.NotAnswering",
    "Generic.OK",
    "Generic.OtherDriveType",
    "Generic.OtherList",
    "Generic.Removable",
    "Generic.ShortApplicationName",
    "Generic.Unformatted",
    "Generic.Unknown",
    "Generic.Warning",
    "Generic.Yes",
    "Generic.kB",
    "MainForm.ButtonAbout",
    "MainForm.ButtonBackup",
    "MainForm.ButtonCancelScan",
    "MainForm.ButtonCloseFile",
    "MainForm.ButtonExit",
    "MainForm.ButtonFormat",
    "MainForm.ButtonHelp",
    "MainForm.ButtonOpenFile",
    "MainForm.ButtonOptions",
    "MainForm.ButtonRescan",
    "MainForm.ButtonStartScan",
    "MainForm.ButtonWipe",
    "MainForm.ColumnFileName",
    "MainForm.ColumnFileProperties",
    "MainForm.ColumnFileSize",
    "MainForm.DetailViewMode",
    "MainForm.IconViewMode",
    "MainForm.LabelCurrentSector",
    "MainForm.LabelDrives",
    "MainForm.LabelFileCount",
    "MainForm.LabelFileTypes",
    "MainForm.LabelFiles",
    "MainForm.LabelProgress",
    "MainForm.LabelSearchFor",
    "MainForm.ListViewMode",
    "MainForm.MessageFileNotOpened",
    "MainForm.MessageHelpNotOpened",
    "MainForm.MessageMustSelectFileType",
    "MainForm.MessageNoContentHandler",
    "MainForm.MessageNoDriveLibrary",
    "MainForm.MessageNoFormatTool",
    "MainForm.MessagePluginsLog",
    "MainForm.MessageSaveDirOnSource",
    "MainForm.MessageSaveFailed",
    "MainForm.MessageSaveFolderFailed",
    "MainForm.MessageSaveDirUnusable",
    "MainForm.FolderIsLink",
    "MainForm.FolderOfAnotherUser",
    "MainForm.FolderOpenToOthers",
    "MainForm.MessageCloseDuringScan",
    "MainForm.MessageScanNotStarted",
    "MainForm.MessageSettingsUnread",
    "MainForm.ScanCancelled",
    "MainForm.ScanCompleted",
    "MainForm.ScanCompletedErrors",
    "MainForm.ScanDriveUnresponsive",
    "MainForm.ScanFilesFolder",
    "MainForm.ScanFilesNotSaved",
    "MainForm.ScanFilesIncomplete",
    "MainForm.ScanFileIncomplete",
    "MainForm.ScanFilesIncompleteMore",
    "MainForm.ScanOneFileIncomplete",
    "MainForm.SaveNothingRead",
    "MainForm.SaveNotKept",
    "MainForm.FileCut",
    "MainForm.ThumbnailViewMode",
    "MainForm.TileViewMode",
    "MainForm.Title",
    "OptionsForm.BackupBytesPerReadDefault",
    "OptionsForm.BrowseTitle",
    "OptionsForm.ButtonPluginConfig",
    "OptionsForm.ButtonSaveDir",
    "OptionsForm.LabelBackupBytesPerRead",
    "OptionsForm.LabelClearFileList",
    "OptionsForm.LabelLanguage",
    "OptionsForm.LabelListCDROM",
    "OptionsForm.LabelListFloppy",
    "OptionsForm.LabelListHDD",
    "OptionsForm.LabelPluginConfig",
    "OptionsForm.LabelSaveCategorized",
    "OptionsForm.LabelSaveDir",
    "OptionsForm.LabelScanCacheSize",
    "OptionsForm.LabelScanReadAhead",
    "OptionsForm.ScanCacheSizeAbove512",
    "OptionsForm.ScanCacheSizeBelow128",
    "OptionsForm.ScanCacheSizeBelow256",
    "OptionsForm.ScanCacheSizeBelow512",
    "OptionsForm.ScanCacheSizeBelow64",
    "OptionsForm.Title",
    "PluginOptionsForm.MessageInvalidValue",
    "PluginOptionsForm.Title",
    "WipeForm.CantGetWriteAccess",
    "WipeForm.LabelWipeInformation",
    "WipeForm.LabelWipeProgress",
    "WipeForm.LabelWipeProgress_WithErrors",
    "WipeForm.MessageAbortedWithErrors",
    "WipeForm.MessageCompleted",
    "WipeForm.MessageCompletedWithErrors",
    "WipeForm.MessageWipeCancelled",
    "WipeForm.SourceChanged",
    "WipeForm.StoppedWriteProtected",
    "WipeForm.Title",
    "WipeForm.WarnOverwrite",
    "Generic.MinSize",
    "Generic.MaxSize",
    "Generic.ExhaustiveScan",
    "Generic.MaxBBDBlocks",
};

// The MIME classes of the content handlers, for the keys built from them.
const char* const kMimeClasses[] = {"image", "video", "audio", "application", "text"};

// The fixture loads the English file into a fresh CLanguage for each test. Tests are skipped
// without ZV_BIN_DIR but fail when the file is missing, since the build should have copied it.
class EnglishLanguageFile : public testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("ZV_BIN_DIR");
    if (bin == nullptr) GTEST_SKIP() << "ZV_BIN_DIR is not set";
    // The English texts are looked for at LNG/0000.LNG under the program folder.
    path_ = std::string(bin) + "/LNG/0000.LNG";
    ASSERT_TRUE(std::filesystem::exists(path_)) << path_ << " was not copied by the build";
    // A file that exists but fails to load stops the test here, before any key is checked.
    ASSERT_TRUE(language_.LoadFile(path_));
  }

  std::string path_;
  // Owned by the fixture, which gtest builds anew for each test, so texts loaded by one test never
  // reach another.
  CLanguage language_;
};

TEST_F(EnglishLanguageFile, HoldsEveryKeyThatTheProgramLooksUp) {
  // Each missing key is reported by name, and the loop goes on, so one run lists all of them.
  for (const char* key : kFixedKeys) EXPECT_TRUE(language_.HasText(key)) << key;
  // Two keys are built from each class; for "image" these are "Generic.FilePrefix_image" and
  // "Generic.CategoryDir_image".
  for (const char* mimeClass : kMimeClasses) {
    EXPECT_TRUE(language_.HasText(std::string("Generic.FilePrefix_") + mimeClass)) << mimeClass;
    EXPECT_TRUE(language_.HasText(std::string("Generic.CategoryDir_") + mimeClass)) << mimeClass;
  }
  // Three further kinds of built key are checked by one example each, spelt as the program builds
  // them.
  EXPECT_TRUE(language_.HasText("Generic.TypeName_image/jpeg"));
  EXPECT_TRUE(language_.HasText("CH_QUENNL_IMAGE_JPEG.DisplayName"));
  EXPECT_TRUE(language_.HasText("PV_QUENNL_IMAGE.FileProperties"));
}

TEST_F(EnglishLanguageFile, TextsAreUsable) {
  // Names that recovered files and folders are made of must be usable as
  // file names.
  for (const char* mimeClass : kMimeClasses) {
    for (const char* prefix : {"Generic.FilePrefix_", "Generic.CategoryDir_"}) {
      const std::string text = language_.GetText(std::string(prefix) + mimeClass);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text.find_first_of("/\\:*?\"<>|"), std::string::npos) << text;
    }
  }
  // Parameters are NAME=value lines, each ended by a newline.
  std::string parameters = "SHORTAPPNAME=ZV\nLONGAPPNAME=Zorvanta\nSHORTVERSION=3.5\n";
  // No "$(" left in the title shows that every placeholder it uses was filled from these
  // parameters.
  EXPECT_EQ(language_.GetTextWithParams("MainForm.Title", parameters).find("$("),
            std::string::npos);
  // The warning must span more than one line.
  EXPECT_NE(language_.GetText("WipeForm.WarnOverwrite").find('\n'), std::string::npos);
  // The wipe's confirmation names the drive by every parameter it gets.
  const std::string confirmation = language_.GetTextWithParams(
      "WipeForm.WarnOverwrite",
      "TARGET=/dev/sdq\nNAME=/dev/sdq CARD\nKIND=Removable drive\nSIZE=7.95 GB\nMODEL=Acme X1\n");
  // Each value is searched for separately in the filled-in text, and a missing one is reported by
  // name.
  for (const char* value : {"/dev/sdq", "/dev/sdq CARD", "Removable drive", "7.95 GB", "Acme X1"}) {
    EXPECT_NE(confirmation.find(value), std::string::npos) << value;
  }
  // A package name to type in starts a line of its own, so that a message
  // box never breaks it at one of its hyphens ("gnome-" / "disk-utility").
  EXPECT_NE(language_.GetText("MainForm.MessageNoFormatTool").find("\ngnome-disk-utility"),
            std::string::npos);
}

// Every search group of the shipped branding file has its caption.
TEST_F(EnglishLanguageFile, CaptionsOfTheShippedSearchGroups) {
  // No null check is needed here: when ZV_BIN_DIR is unset, SetUp has already skipped the test,
  // and the body never runs.
  const std::string branding = std::string(std::getenv("ZV_BIN_DIR")) + "/ZV.OEM";
  if (!std::filesystem::exists(branding)) GTEST_SKIP() << "no " << branding;
  // The test uses a tree of its own rather than the shared OEMConfig, so the shipped file's
  // contents stay within this test.
  COEMConfig tree;
  ASSERT_TRUE(tree.LoadFile(branding));
  const COEMConfigGroup* searchFor = tree.FindGroup("SearchFor");
  ASSERT_NE(searchFor, nullptr);
  int groups = 0;
  // Depth first, as the main window lists them.
  std::vector<const COEMConfigGroup*> pending{searchFor};
  // Pops the group pushed last, so the walk goes deep before wide. The order does not affect the
  // checks, because each group is visited once.
  while (!pending.empty()) {
    const COEMConfigGroup* parent = pending.back();
    pending.pop_back();
    for (const COEMConfigGroup* g = parent->NextGroup(nullptr); g; g = parent->NextGroup(g)) {
      // The key uses the group's own name, not its path, so groups at any depth follow the one
      // pattern "MainForm.SearchFor_" plus the name.
      EXPECT_TRUE(language_.HasText("MainForm.SearchFor_" + g->GetName())) << g->GetName();
      pending.push_back(g);
      ++groups;
    }
  }
  // At least one group must have been checked, so an empty SearchFor fails rather than passing
  // silently.
  EXPECT_GT(groups, 0);
}

}  // namespace
