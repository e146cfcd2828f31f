/*
 * Gives each option-dialog test a private data folder and a shared engine loaded with the shipped
 * plugins. SetUp copies the shipped branding and language files from BinDir() into the folder and
 * points the data, config and HOME variables at it. It then loads the settings and installs hooks
 * for the engine accessor, message boxes and branding errors, and TearDown puts those hooks back.
 * Events() chooses which recording handler the log helpers read, depending on which engine the
 * test currently uses.
 */
#include "gui/options/options_test_env.h"

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/config/qt_test_app.h"
#include "gui/config/util.h"
#include "gui/options/main_engine.h"

namespace optest {

namespace fs = std::filesystem;

std::string BinDir() {
  // When ZV_BIN_DIR is unset this answers "", and SetUp skips the test on that.
  const char* bin = std::getenv("ZV_BIN_DIR");
  return bin != nullptr ? bin : "";
}

zvtest::RecordingEventHandler& ShippedEvents() {
  // The handler is never deleted, so it stays valid for the shipped engine below, which keeps its
  // pointer and is never deleted either.
  static zvtest::RecordingEventHandler* events = new zvtest::RecordingEventHandler();
  return *events;
}

ZV::CZorvanta* ShippedPluginEngine() {
  // Being a function-local static, the lambda runs only on the first call, and later calls get the
  // same engine.
  static ZV::CZorvanta* engine = [] {
    auto* e = new ZV::CZorvanta();
    e->SetEventHandler(&ShippedEvents());
    std::vector<fs::path> libraries;
    std::error_code ec;
    // The error_code overload turns a missing or unreadable folder, including "", into an empty
    // loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(BinDir(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".so") && (name.starts_with("CH_") || name.starts_with("PV_"))) {
        libraries.push_back(entry.path());
      }
    }
    // Sorting makes the load order independent of directory order: CH_A.so always loads before
    // CH_B.so.
    std::sort(libraries.begin(), libraries.end());
    for (const fs::path& library : libraries) {
      const std::string path = fs::absolute(library).string();
      // The prefix picks the loader, because only CH_ and PV_ files passed the filter above.
      if (library.filename().string().starts_with("CH_")) {
        e->LoadCHPlugin(path.c_str());
      } else {
        e->LoadPVPlugin(path.c_str());
      }
    }
    return e;
  }();
  return engine;
}

// The base constructor runs before any member of a derived fixture, so widgets held as members
// find the application already there.
OptionsTest::OptionsTest() { EnsureTestApplication(); }

void OptionsTest::SetUp() {
  if (BinDir().empty()) GTEST_SKIP() << "ZV_BIN_DIR is not set: run the test through CTest";
  const fs::path bin = BinDir();
  const fs::path data = data_.path();
  std::error_code ec;
  fs::create_directories(data / "LNG");
  fs::copy_file(bin / "ZV.OEM", data / "ZV.OEM", ec);
  // A fatal assertion here ends SetUp, and gtest then does not run the test body.
  ASSERT_FALSE(ec) << "no shipped branding file in " << bin;
  fs::copy_file(bin / "LNG" / "0000.LNG", data / "LNG" / "0000.LNG", ec);
  ASSERT_FALSE(ec) << "no shipped language file in " << bin;
  configHome_ = (data / "config").string();
  fs::create_directories(configHome_);
  ::setenv("U3_APP_DATA_PATH", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
  // HOME is saved only when it is set, and TearDown restores it only from a non-empty saved value.
  if (const char* home = std::getenv("HOME")) savedHome_ = home;
  fs::create_directories(data / "home");
  ::setenv("HOME", (data / "home").c_str(), 1);

  Util::Initialize();
  U3Mode = false;
  // Clearing first keeps entries from an earlier test out of the freshly loaded branding.
  OEMConfig->Clear();
  ASSERT_TRUE(OEMConfig->LoadFile((data / "ZV.OEM").string()));
  LoadUserConfig();

  // TearDown restores this only when BinDir() is non-empty, because a skipped SetUp never reaches
  // this line.
  savedLanguage_ = *AppLanguage;
  AppLanguage->SetLanguage(0);

  ownEngine_.SetEventHandler(&ownEvents_);
  // The accessor captures this, which is why TearDown resets it to an empty function.
  SetMainEngineAccessor([this] { return static_cast<CZorvanta*>(engine_); });
  // Each box is recorded and answered OK without being shown, and the previous runner is kept for
  // TearDown.
  previousRunner_ = SetMessageBoxRunner([this](QMessageBox& box) {
    messages_.push_back(box.text().toStdString());
    return QMessageBox::Ok;
  });
  previousErrorBox_ = SetOEMErrorBox([](const std::string& text) {
    std::fprintf(stderr, "OEM Error: %s\n", text.c_str());
  });
}

void OptionsTest::TearDown() {
  SetMainEngineAccessor({});
  SetMessageBoxRunner(previousRunner_);
  SetOEMErrorBox(previousErrorBox_);
  ownEngine_.SetEventHandler(nullptr);
  if (!BinDir().empty()) *AppLanguage = savedLanguage_;
  ::unsetenv("U3_APP_DATA_PATH");
  if (!savedHome_.empty()) ::setenv("HOME", savedHome_.c_str(), 1);
  Util::Finalize();
}

zvtest::RecordingEventHandler& OptionsTest::Events() const {
  // Only the fixture's own engine maps to ownEvents_; any other engine set through UseEngine is
  // read through ShippedEvents().
  return engine_ == &ownEngine_ ? const_cast<zvtest::RecordingEventHandler&>(ownEvents_)
                                : ShippedEvents();
}

std::vector<std::string> OptionsTest::LogTexts(const char* category) const {
  std::vector<std::string> texts;
  for (const auto& r : Events().Of("Log")) {
    if (r.category == category) texts.push_back(r.text);
  }
  return texts;
}

std::vector<int> OptionsTest::LogLevels(const char* category) const {
  std::vector<int> levels;
  for (const auto& r : Events().Of("Log")) {
    if (r.category == category) levels.push_back(r.level);
  }
  return levels;
}

void OptionsTest::WriteLanguageFile(const std::string& fileName, const std::string& text) const {
  // The temporary stream is closed at the end of the statement, and a failed write is not
  // reported.
  std::ofstream(fs::path(data_.path()) / "LNG" / fileName, std::ios::binary) << text;
}

std::string SaveScreenshot(QWidget& widget, const std::string& name) {
  const char* testBin = std::getenv("ZV_TEST_BIN_DIR");
  // When ZV_TEST_BIN_DIR is unset, the shots go to "screens" below the current directory.
  const fs::path folder = fs::path(testBin != nullptr ? testBin : ".") / "screens";
  std::error_code ec;
  // A folder that cannot be made is not reported here; the save below then fails and "" is
  // returned.
  fs::create_directories(folder, ec);
  const fs::path path = folder / name;
  if (!widget.grab().save(QString::fromStdString(path.string()))) return "";
  return path.string();
}

void WhenModal(std::function<void(QWidget*)> fn) {
  // A zero-delay timer fires the next time an event loop runs, for example inside the modal
  // dialog's own exec() that starts after this call.
  QTimer::singleShot(0, [fn = std::move(fn)] { fn(QApplication::activeModalWidget()); });
}

}  // namespace optest
