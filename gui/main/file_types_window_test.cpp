// The file-type list and the search groups of a started main window, with
// the real handler plugins of the program folder, the shipped branding and
// the user settings in the per-user store of a temporary XDG_CONFIG_HOME.
// This program lives in a folder of its own beside copies of ZV.OEM and
// LNG/, which it reads as its program folder.

#include <sys/inotify.h>
#include <unistd.h>

#include <QComboBox>
#include <QStandardItemModel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeDatabase>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gui/app/program_data_copy.h"
#include "gui/app/wait_until.h"
#include "gui/config/branding_images.h"
#include "gui/config/file_type_icons.h"
#include "gui/config/language.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/mime_aliases.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/system_queries.h"
#include "gui/config/test_folder.h"
#include "gui/config/util.h"
#include "gui/filetypes/file_type_list.h"
#include "gui/main/form_main.h"
#include "gui/program/child_process.h"
#include "platform/handles.h"
#include "plugin/content_handler.h"
#include "plugin/zorvanta.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Names the variable that marks a restarted run: when it is set, its value is the settings store
// the first run wrote, and the child uses that store instead of a fresh temporary folder.
constexpr char kRestartVariable[] = "ZV_FILE_TYPES_RESTART_STORE";

class TypesEnvironment : public ::testing::Environment {
 public:
  // The order matters: XDG_CONFIG_HOME must point at the store before the user settings load, and
  // the branding and user settings must both be loaded before the form is constructed.
  void SetUp() override {
    const char* restart = std::getenv(kRestartVariable);
    // A restarted child reuses the parent's store; a first run uses the temporary folder held in
    // config.
    store = restart != nullptr ? restart : config.path();
    ::setenv("XDG_CONFIG_HOME", store.c_str(), 1);
    ::unsetenv("U3_APP_DATA_PATH");
    EnsureTestApplication();
    Util::Initialize();
    // Stops the setup if the branding cannot be read, and prints the data folder it looked in.
    ASSERT_TRUE(LoadOEMConfig()) << GetDataDir();
    LoadUserConfig();
    // Each message box answers Ok at once, so no dialog blocks the offscreen run.
    SetMessageBoxRunner([](QMessageBox&) { return QMessageBox::Ok; });
    // The plugin folder is set before the form is constructed, so the form sees the build's real
    // handlers.
    TFormMain::SetPluginFolderForTests(ProgramFolderOfBuild());
    new TFormMain();
    FormMain->show();
    // Start-up finishes later than construction; tests may only run once Initialising is false,
    // and a timeout fails the setup.
    ASSERT_TRUE(WaitUntil("the end of the start-up", [] { return !FormMain->Initialising; }));
  }
  // Clears the engine's event handler before the process ends.
  void TearDown() override {
    if (FormMain != nullptr) FormMain->Engine->SetEventHandler(nullptr);
  }

  // Static, so StoreWrites and the restart test can reach the store path through the class.
  static inline TestFolder config;
  static inline std::string store;
};

// Registering during static initialisation makes gtest call SetUp before the first test and
// TearDown after the last.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TypesEnvironment);

// Every handler's types, each once.
std::set<std::string> HandlerTypes() {
  // Splits each handler's list at semicolons and keeps only the pieces with a slash; for example,
  // "image/jpeg;jpg;image/x-nef" gives image/jpeg and image/x-nef. The set also merges types that
  // several handlers share.
  std::set<std::string> types;
  CZorvanta* engine = FormMain->Engine;
  for (int i = 0; i < engine->GetContentHandlerCount(); ++i) {
    const std::string list = engine->GetContentHandler(i)->GetMimeTypes();
    std::size_t at = 0;
    while (at < list.size()) {
      std::size_t end = list.find(';', at);
      if (end == std::string::npos) end = list.size();
      // The slash must fall before this piece's end; otherwise find has reached a later piece, and
      // this piece is not a type.
      if (list.find('/', at) < end) types.insert(list.substr(at, end - at));
      at = end + 1;
    }
  }
  return types;
}

// Keeps list order, so comparisons check both the order and the membership of the checked lines.
Strings Checked() {
  Strings checked;
  for (int i = 0; i < FormMain->CLBFileTypes->count(); ++i) {
    QListWidgetItem* item = FormMain->CLBFileTypes->item(i);
    if (item->checkState() == Qt::Checked) checked.push_back(item->text().toStdString());
  }
  return checked;
}

// setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so the
// signal is emitted by hand. A failed ASSERT returns from Pick only, not from the calling test.
void Pick(const char* group) {
  const int index = FormMain->SearchGroups.indexOf(group);
  ASSERT_GE(index, 0) << group;
  FormMain->CBSearchFor->setCurrentIndex(index);
  emit FormMain->CBSearchFor->activated(index);
}

// Exact, case-sensitive match on the line's text; null when the type is not listed.
QListWidgetItem* Item(const char* type) {
  const auto found = FormMain->CLBFileTypes->findItems(type, Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.first();
}

std::string Remembered(const char* name) {
  const COEMConfigValue* value = UserConfig->FindValueByPath(std::string("UIState/") + name);
  return value ? value->GetString() : "<none>";
}

// Lines are ordered by their branding sort number. Equal numbers fall back to a case-insensitive
// comparison of the whole type. Set size equal to list size proves that no type repeats.
TEST(FileTypesWindow, ListHoldsEveryHandlerTypeOnceInBrandedOrder) {
  const Strings types = FormMain->FileTypes();
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(std::set<std::string>(types.begin(), types.end()), HandlerTypes());
  EXPECT_EQ(std::set<std::string>(types.begin(), types.end()).size(), types.size());
  for (std::size_t i = 1; i < types.size(); ++i) {
    // Splits at the first slash: "image/x-nef" gives ("image", "x-nef").
    const auto split = [](const std::string& t) {
      return std::pair(t.substr(0, t.find('/')), t.substr(t.find('/') + 1));
    };
    const auto [a1, a2] = split(types[i - 1]);
    const auto [b1, b2] = split(types[i]);
    const int before = SortNumber(*OEMConfig, a1, a2), after = SortNumber(*OEMConfig, b1, b2);
    EXPECT_LE(before, after) << types[i - 1] << " " << types[i];
    if (before == after) {
      EXPECT_LT(QString::fromStdString(types[i - 1]).compare(QString::fromStdString(types[i]), Qt::CaseInsensitive), 0);
    }
  }
  // Today's handlers: JPEG, then TIFF, then the raw types at 100 by name.
  const auto at = [&](const char* t) { return std::find(types.begin(), types.end(), t) - types.begin(); };
  EXPECT_LT(at("image/jpeg"), at("image/tiff"));
  Strings raws;
  for (const std::string& t : types)
    if (t.rfind("image/x-", 0) == 0) raws.push_back(t);
  EXPECT_TRUE(std::is_sorted(raws.begin(), raws.end()));
  for (const std::string& raw : raws) {
    EXPECT_GT(at(raw.c_str()), at("image/tiff"));
    // substr(6) drops the six characters of "image/", leaving the subtype, such as "x-nef".
    EXPECT_EQ(SortNumber(*OEMConfig, "image", raw.substr(6)), 100) << raw;
  }
}

TEST(FileTypesWindow, LinesShowLanguageCaptionsAndIcons) {
  QListWidgetItem* jpeg = Item("image/jpeg");
  ASSERT_NE(jpeg, nullptr);
  // The line keeps its caption under UserRole + 1 and its icon under UserRole + 2.
  EXPECT_EQ(jpeg->data(Qt::UserRole + 1).toString().toStdString(), "JPEG image");
  EXPECT_FALSE(jpeg->data(Qt::UserRole + 2).value<QIcon>().isNull());
  // A type the branding does not name takes the type itself as its caption.
  const FileTypeLook unnamed = LookOfFileType(*OEMConfig, "image/x-unknown-kind");
  EXPECT_EQ(unnamed.caption.toStdString(), "image/x-unknown-kind");
}

TEST(FileTypesWindow, ExactGroupWithoutTheFlagPrefersTheSystemIcon) {
  const COEMConfigValue* brandingIcon = OEMConfig->FindValueByPath("SearchFor/Photos/Icon");
  ASSERT_NE(brandingIcon, nullptr);
  // Icons are compared as 16-pixel images in a single format, because QIcon objects cannot be
  // compared directly.
  auto picture = [](const QIcon& icon) {
    return icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const QImage branded = picture(CreateIconFromValue(brandingIcon));
  HICON handle = GetIconForExtension(GetExtensionForMimeType("image/jpeg"));
  const QImage system = picture(IconFromHandle(handle));
  plat::DestroyIcon(handle);
  // The two pictures must differ, or the cases below could not tell which one was chosen.
  ASSERT_NE(branded, system);
  // Without an icon theme the desktop has no icon and the branding's shows.
  const QImage* preferred = system.isNull() ? &branded : &system;
  struct Case {
    int prefer;  // -1: no flag
    const QImage* expected;
  } cases[] = {{-1, preferred}, {1, preferred}, {0, &branded}};
  for (const Case& c : cases) {
    // Each case builds a fresh tree, so one case's flag cannot reach the next.
    COEMConfig tree;
    COEMConfigGroup* jpeg = tree.CreateGroup("FileTypes")->CreateGroup("image")->CreateGroup("jpeg");
    jpeg->CreateValue("Icon")->SetBlob(brandingIcon->GetBlob(), brandingIcon->GetBlobSize());
    if (c.prefer >= 0) jpeg->CreateValue("PreferSystemIcon")->SetBool(c.prefer);
    EXPECT_TRUE(picture(LookOfFileType(tree, "image/jpeg").icon) == *c.expected) << c.prefer;
  }
}

TEST(FileTypesWindow, PickingAGroupChecksExactlyItsTypes) {
  const Strings all = FormMain->FileTypes();
  Pick("AllFiles");
  EXPECT_EQ(Checked(), all);
  Pick("Photos");
  Strings images;
  for (const std::string& t : all)
    if (t.rfind("image/", 0) == 0) images.push_back(t);
  EXPECT_EQ(Checked(), images);
  // Picking a group stores its name under UIState/SearchForSelection.
  EXPECT_EQ(Remembered("SearchForSelection"), "Photos");
  Pick("CameraRaw");
  const std::string raw = OEMConfig->FindValueByPath("SearchFor/Photos/CameraRaw/FileTypes")->GetString();
  // A substring test: each checked type must appear in the group's FileTypes string.
  for (const std::string& t : Checked()) EXPECT_NE(raw.find(t), std::string::npos) << t;
  EXPECT_NE(std::find(Checked().begin(), Checked().end(), "image/x-nef"), Checked().end());
  Pick("Custom");
  // The default Custom choice is checked only when no choice has been remembered in this store.
  if (Remembered("Custom_FileTypes") == "<none>") {
    EXPECT_EQ(Checked(), (Strings{"image/jpeg", "image/tiff"}));
  }
}

// Under a locked group the list has a different base colour, and a click is reverted without being
// stored. Under Custom each click stores the checked types.
TEST(FileTypesWindow, ClickUnderALockedGroupIsUndoneAndUnderCustomRemembered) {
  Pick("Photos");
  const QColor locked = FormMain->CLBFileTypes->palette().color(QPalette::Base);
  Item("image/jpeg")->setCheckState(Qt::Unchecked);
  EXPECT_EQ(Item("image/jpeg")->checkState(), Qt::Checked);
  EXPECT_EQ(Remembered("Photos_FileTypes"), "<none>");

  Pick("Custom");
  EXPECT_NE(FormMain->CLBFileTypes->palette().color(QPalette::Base), locked);
  Item("image/tiff")->setCheckState(Qt::Unchecked);
  EXPECT_EQ(Item("image/tiff")->checkState(), Qt::Unchecked);
  EXPECT_EQ(Remembered("Custom_FileTypes"), "image/jpeg");
  Item("image/jpeg")->setCheckState(Qt::Unchecked);
  // Unchecking the last type stores an empty string rather than removing the value.
  EXPECT_EQ(Remembered("Custom_FileTypes"), "");
  Pick("Photos");
  Pick("Custom");
  EXPECT_TRUE(Checked().empty());  // the stored empty choice wins over the group's masks
}

// Counts the times the per-user settings file is written (each save puts a
// new file in its place).
class StoreWrites {
 public:
  // Each save moves a new file into the folder, so counting IN_MOVED_TO events for
  // UserSettings.reg counts saves. The watch fails if the folder does not exist yet.
  StoreWrites() {
    folder_ = TypesEnvironment::store + "/Quennel Labs Inc/ZORVANTA";
    // Non-blocking, so read returns at once when no event is queued, and that ends Count's loop.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watch_ = inotify_add_watch(fd_, folder_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~StoreWrites() { ::close(fd_); }
  bool Watching() const { return watch_ >= 0; }
  // Drains every queued event into a running total, so each call returns the saves since
  // construction.
  int Count() {
    // Aligned for inotify_event so the records can be cast in place.
    char buffer[4096] __attribute__((aligned(__alignof__(inotify_event))));
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // Close-write events are read and ignored; only a file moved in under the settings name
        // counts.
        if ((e->mask & IN_MOVED_TO) && e->len > 0 && std::string(e->name) == "UserSettings.reg") ++count_;
        // Each record is the fixed header followed by len bytes of name, so the next record starts
        // right after them.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return count_;
  }

 private:
  std::string folder_;
  int fd_ = -1;
  int watch_ = -1;
  int count_ = 0;
};

// Inside a TFileTypeRebuildScope, switching handlers saves nothing until the scope ends, and then
// saves once.
TEST(FileTypesWindow, SwitchingHandlersInsideTheScopeRebuildsAndSavesOnce) {
  Pick("Photos");
  StoreWrites writes;
  ASSERT_TRUE(writes.Watching());
  CZorvanta* engine = FormMain->Engine;
  ASSERT_GE(engine->GetContentHandlerCount(), 2);
  {
    TFileTypeRebuildScope scope(FormMain);
    for (int i = 0; i < engine->GetContentHandlerCount(); ++i) engine->GetContentHandler(i)->SetEnabled(false);
    for (int i = 0; i < engine->GetContentHandlerCount(); ++i) engine->GetContentHandler(i)->SetEnabled(true);
    EXPECT_EQ(writes.Count(), 0);
  }
  EXPECT_EQ(writes.Count(), 1);
  // Outside a scope every switch rebuilds and saves.
  engine->GetContentHandler(0)->SetEnabled(false);
  engine->GetContentHandler(0)->SetEnabled(true);
  // One save from the scope plus one for each of the two switches gives 3.
  EXPECT_EQ(writes.Count(), 3);
}

// Handler events leave the cleared list empty while Initialising is true; once it is false, the
// same events rebuild the list.
TEST(FileTypesWindow, HandlerEventsRebuildOnlyAfterTheStartUp) {
  FormMain->CLBFileTypes->clear();
  FormMain->Initialising = true;
  FormMain->Engine->GetContentHandler(0)->SetEnabled(false);
  FormMain->Engine->GetContentHandler(0)->SetEnabled(true);
  EXPECT_EQ(FormMain->CLBFileTypes->count(), 0);
  FormMain->Initialising = false;
  FormMain->Engine->GetContentHandler(0)->SetEnabled(false);
  FormMain->Engine->GetContentHandler(0)->SetEnabled(true);
  EXPECT_GT(FormMain->CLBFileTypes->count(), 0);
}

// Stores a Custom choice, then starts this binary again as a child that runs only the restarted
// test against the same store. The child's exit code carries its result.
TEST(FileTypesWindow, ChoiceComesBackAfterARestart) {
  if (std::getenv(kRestartVariable) != nullptr) GTEST_SKIP() << "this is the restarted window";
  Pick("Custom");
  Item("image/jpeg")->setCheckState(Qt::Unchecked);
  Item("image/tiff")->setCheckState(Qt::Checked);
  ASSERT_EQ(Remembered("Custom_FileTypes"), "image/tiff");
  TestFolder logs;
  const char* self = "/proc/self/exe";
  // /proc/self/exe resolves to the running test binary.
  const std::string program = fs::read_symlink(self).string();
  // The offscreen platform lets the child create its window without a display; the child's stderr
  // goes to a file in logs.
  ChildProcess second(program, {"--gtest_filter=FileTypesWindow.RestartedWindowShowsTheChoice"},
                      {{kRestartVariable, TypesEnvironment::store}, {"QT_QPA_PLATFORM", "offscreen"}},
                      logs.path() + "/stderr");
  // Waits at most 60000 ms for the child.
  ASSERT_TRUE(second.WaitForExit(60000));
  EXPECT_EQ(second.ExitCode(), 0);
}

TEST(FileTypesWindow, RestartedWindowShowsTheChoice) {
  // Runs only in the child, against the store the parent wrote: Custom must be selected with only
  // TIFF checked.
  if (std::getenv(kRestartVariable) == nullptr) GTEST_SKIP() << "run by ChoiceComesBackAfterARestart";
  EXPECT_EQ(FormMain->CBSearchFor->currentText().toStdString(),
            AppLanguage->GetText("MainForm.SearchFor_Custom"));
  EXPECT_EQ(Checked(), Strings{"image/tiff"});
}

TEST(MimeAliases, EveryHandlerTypeResolvesOrIsKnownToHaveNoDesktopType) {
  for (const std::string& type : HandlerTypes()) {
    // Types on the list of those without a desktop type are skipped; every other type needs an
    // extension, and that extension needs an icon.
    if (HasNoFreedesktopType(type)) continue;
    const std::string extension = GetExtensionForMimeType(type);
    EXPECT_FALSE(extension.empty()) << type;
    HICON icon = extension.empty() ? nullptr : GetIconForExtension(extension);
    EXPECT_NE(icon, nullptr) << type;
    plat::DestroyIcon(icon);
  }
  QMimeDatabase database;
  // Every alias target must be a type that Qt's MIME database knows.
  for (const auto& [handler, target] : MimeAliasTable()) {
    EXPECT_TRUE(database.mimeTypeForName(QString::fromStdString(target)).isValid()) << target;
  }
}

// Copies every value of from, blobs included, and its groups into to.
void CopyWhole(COEMConfigGroup* to, const COEMConfigGroup* from) {
  // Depth-first: values first, then each group recursively. Any type other than string, flag or
  // blob is copied as an int.
  for (const COEMConfigValue* v = from->NextValue(nullptr); v; v = from->NextValue(v)) {
    COEMConfigValue* copy = to->CreateValue(v->GetName());
    switch (v->GetType()) {
      case COEMConfigValue::kString: copy->SetString(v->GetString()); break;
      case COEMConfigValue::kFlag: copy->SetBool(v->GetBool()); break;
      case COEMConfigValue::kBlob: copy->SetBlob(v->GetBlob(), v->GetBlobSize()); break;
      default: copy->SetInt(v->GetInt()); break;
    }
  }
  for (const COEMConfigGroup* g = from->NextGroup(nullptr); g; g = from->NextGroup(g)) {
    CopyWhole(to->CreateGroup(g->GetName()), g);
  }
}

// The branding tree without its "SearchFor" group, in place of the program's
// while it lives.
class BrandingWithoutSearchFor {
 public:
  // Copies every top-level group except SearchFor into tree_ and points the global OEMConfig at
  // it. The destructor restores the saved pointer.
  BrandingWithoutSearchFor() : saved_(OEMConfig) {
    for (const COEMConfigGroup* g = saved_->NextGroup(nullptr); g; g = saved_->NextGroup(g)) {
      if (g->GetName() != "SearchFor") CopyWhole(tree_.CreateGroup(g->GetName()), g);
    }
    OEMConfig = &tree_;
  }
  ~BrandingWithoutSearchFor() { OEMConfig = saved_; }

 private:
  COEMConfig* saved_;
  COEMConfig tree_;
};

// With no search groups the combo box is empty with no current index, no line is checked, and the
// list takes the window's Button colour.
TEST(FileTypesWindow, WithoutSearchGroupsNothingIsCheckedAndClicksStayUnremembered) {
  {
    BrandingWithoutSearchFor branding;
    FormMain->BuildFileTypeList();
    EXPECT_EQ(FormMain->CBSearchFor->count(), 0);
    EXPECT_EQ(FormMain->CBSearchFor->currentIndex(), -1);
    EXPECT_TRUE(Checked().empty());
    EXPECT_EQ(FormMain->CLBFileTypes->palette().color(QPalette::Base),
              FormMain->palette().color(QPalette::Button));
    const std::string before = Remembered("Custom_FileTypes");
    Item("image/jpeg")->setCheckState(Qt::Checked);
    EXPECT_EQ(Item("image/jpeg")->checkState(), Qt::Checked);  // neither undone
    EXPECT_EQ(Remembered("Custom_FileTypes"), before);          // nor remembered
  }
  // Rebuilds after the scope has restored the branding, so later tests see the groups again.
  FormMain->BuildFileTypeList();
}

// Corrupts the Custom group's icon, checks that only that item lacks a picture, then restores the
// blob and rebuilds.
TEST(FileTypesWindow, GroupIconThatDoesNotDecodeHasNoPictureAndIconsAreRefilled) {
  COEMConfigValue* icon = OEMConfig->FindValueByPath("SearchFor/Custom/Icon");
  ASSERT_NE(icon, nullptr);
  const std::vector<std::uint8_t> saved(icon->GetBlob(), icon->GetBlob() + icon->GetBlobSize());
  icon->SetBlob("not an icon file", 16);
  FormMain->BuildFileTypeList();
  const int custom = FormMain->SearchGroups.indexOf("Custom");
  auto* model = qobject_cast<QStandardItemModel*>(FormMain->CBSearchFor->model());
  ASSERT_NE(model, nullptr);
  // The item that failed to decode holds -1 under UserRole and has no icon.
  EXPECT_EQ(model->item(custom)->data(Qt::UserRole).toInt(), -1);
  EXPECT_TRUE(model->item(custom)->icon().isNull());
  const std::size_t icons = FormMain->ILSearchFor.size();
  // One image per combo entry except Custom, whose icon failed to decode.
  EXPECT_EQ(icons, static_cast<std::size_t>(FormMain->CBSearchFor->count() - 1));
  FormMain->BuildFileTypeList();
  EXPECT_EQ(FormMain->ILSearchFor.size(), icons);  // emptied before each refill
  icon->SetBlob(saved.data(), static_cast<std::uint32_t>(saved.size()));
  FormMain->BuildFileTypeList();
}

// In a malformed remembered list, the bad piece matches nothing while the good piece still checks
// TIFF, and a level-4 GUI.Main line names the stored string.
TEST(FileTypesWindow, MalformedRememberedChecksMatchNothingAndAreLogged) {
  Pick("Custom");
  // Earlier tests decide whether the value exists, so it is either overwritten or created.
  UserConfig->FindValueByPath("UIState/Custom_FileTypes") != nullptr
      ? UserConfig->FindValueByPath("UIState/Custom_FileTypes")->SetString("image/[jp;image/tiff")
      : UserConfig->GetGroup("UIState")->CreateValue("Custom_FileTypes")->SetString("image/[jp;image/tiff");
  std::vector<std::string> lines;
  FormMain->EventSink.OnLog.Bind([&](const char* category, int level, const char* text) {
    lines.push_back(std::string(category) + " " + std::to_string(level) + " " + text);
  });
  Pick("Custom");
  // Unbound before the checks, so the lambda cannot reach lines after this scope.
  FormMain->EventSink.OnLog.Bind(nullptr);
  EXPECT_EQ(Checked(), Strings{"image/tiff"});
  bool logged = false;
  for (const std::string& line : lines)
    if (line.rfind("GUI.Main 4 ", 0) == 0 && line.find("image/[jp;image/tiff") != std::string::npos) logged = true;
  EXPECT_TRUE(logged);
}

// A "SearchFor" tree with one group Top (and, nested, Inner) that lacks the
// named value.
void BuildSearchFor(COEMConfig* tree, const std::string& missing, bool nested) {
  // With nested set, Top gets all three values and only Inner lacks the named one; otherwise Top
  // lacks it. For example, ("SortOrder", true) gives a complete Top and an Inner without
  // SortOrder.
  auto fill = [&](COEMConfigGroup* g, bool full) {
    if (full || missing != "SortOrder") g->CreateValue("SortOrder")->SetInt(1);
    if (full || missing != "FileTypes") g->CreateValue("FileTypes")->SetString("image/*");
    if (full || missing != "Icon") g->CreateValue("Icon")->SetBlob("", 0);
  };
  COEMConfigGroup* top = tree->CreateGroup("SearchFor")->CreateGroup("Top");
  fill(top, nested);
  if (nested) fill(top->CreateGroup("Inner"), false);
}

TEST(FileTypesWindow, StrictBrandingValuesOfSearchGroupsEndTheProgram) {
  // The threadsafe style runs each death test in a fresh run of the binary instead of forking this
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* missing;
    bool nested;
    const char* path;
  } cases[] = {
      {"SortOrder", true, "//SearchFor/Top/Inner/SortOrder"},
      {"Icon", false, "//SearchFor/Top/Icon"},
      {"FileTypes", false, "//SearchFor/Top/FileTypes"},
  };
  TestFolder childTemp;
  ChildTempFolder inChildTemp(childTemp);
  for (const Case& c : cases) {
    // In each child, the error box prints to stderr so the message can be matched. The missing
    // value must end the child with code 1 and name its path; reaching exit(0) fails the case.
    EXPECT_EXIT(
        {
          SetOEMErrorBox([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
          // One wildcard group draws every type; only the search groups lack.
          COEMConfig tree;
          COEMConfigGroup* any = tree.CreateGroup("FileTypes")->CreateGroup("*");
          any->CreateValue("PreferSystemIcon")->SetBool(true);
          any->CreateValue("Icon")->SetBlob("", 0);
          BuildSearchFor(&tree, c.missing, c.nested);
          OEMConfig = &tree;
          FormMain->BuildFileTypeList();
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), std::string("Missing OEM value : ") + c.path)
        << c.missing;
  }
}

}  // namespace
