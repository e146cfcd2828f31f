/*
 * Tests file-type icons, MIME lookups, the memory class and version notes. A suite-wide fixture
 * builds an icon theme in a temporary folder that holds only a JPEG type icon, and makes it the
 * current theme, so icon choices do not depend on the machine. The icon tests check which theme
 * name CIconManager picks for each extension and how its Flags set size, selected state and link
 * emblem. They also check that each request yields a new handle and that drive kinds fall back to
 * the style. Free-standing tests cover GetExtensionForMimeType, the bounds of MemoryClassForBytes
 * and GetFixedFileInfo.
 */
#include <gtest/gtest.h>

#include <QIcon>
#include <filesystem>
#include <fstream>
#include <memory>

#include "gui/config/file_type_icons.h"
#include "gui/config/icon_manager.h"
#include "gui/config/qt_test_app.h"
#include "gui/config/system_queries.h"
#include "gui/config/test_folder.h"
#include "platform/imaging/test_images.h"

namespace {

// Frees handles with plat::DestroyIcon, so every handle held in an IconPtr is released when it
// goes out of scope.
struct IconDeleter {
  void operator()(HICON icon) const { plat::DestroyIcon(icon); }
};
using IconPtr = std::unique_ptr<ZvIcon, IconDeleter>;

// An icon theme with a JPEG icon only, built in a temporary folder and made
// the current theme, so that results do not depend on the machine's themes.
class FileTypeIcons : public testing::Test {
 protected:
  // Runs once for the whole suite; the theme set here stays current for every test in it.
  static void SetUpTestSuite() {
    EnsureTestApplication();
    folder_ = new TestFolder();
    const std::filesystem::path theme = std::filesystem::path(folder_->path()) / "zvtest";
    std::filesystem::create_directories(theme / "16x16/mimetypes");
    // index.theme declares a single fixed 16-pixel folder for MIME-type icons, in which the icon
    // is found by its file name.
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=zvtest\n"
                                            "Directories=16x16/mimetypes\n\n"
                                            "[16x16/mimetypes]\nSize=16\nType=Fixed\n";
    // A PNG picture is stored under the name the theme looks up for JPEG files.
    const auto png = img::test::MakePng(16, 16);
    std::ofstream(theme / "16x16/mimetypes/image-jpeg.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The search path holds only the temporary folder, so no installed theme can supply an icon.
    QIcon::setThemeSearchPaths({QString::fromStdString(folder_->path())});
    QIcon::setThemeName("zvtest");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static TestFolder* folder_;
};
TestFolder* FileTypeIcons::folder_ = nullptr;

TEST_F(FileTypeIcons, KnownUnknownAndUnthemedExtensions) {
  const struct {
    const char* extension;
    const char* icon;
  } cases[] = {
      {"jpg", "image-jpeg"},
      {"JPG", "image-jpeg"},
      // The theme has nothing for plain text, and the database nothing for
      // the made-up extension: both get the generic icon.
      {"txt", kGenericFileIcon},
      {"zzqq", kGenericFileIcon},
      {"", kGenericFileIcon},
  };
  CIconManager manager;
  for (const auto& c : cases) {
    // GetIcon returns a handle the caller owns; IconPtr frees it at the end of each pass.
    IconPtr icon(manager.GetIcon(c.extension));
    ASSERT_NE(icon, nullptr);
    // "JPG" in capitals also maps to image-jpeg, so case does not matter here; an empty extension
    // gets the generic icon.
    EXPECT_EQ(icon->themeName, c.icon) << c.extension;
  }
  // A handle that names an existing theme icon converts to a non-null QIcon.
  EXPECT_FALSE(IconFromHandle(IconPtr(manager.GetIcon("jpg")).get()).isNull());
}

TEST_F(FileTypeIcons, FlagsChooseSizeAndState) {
  const struct {
    std::uint32_t flags;
    std::uint32_t shell;
    int pixels;
    bool selected;
    bool link;
  } cases[] = {
      {0, 0x1, kSmallIconPixels, false, false},
      {1, 0x0, kLargeIconPixels, false, false},
      {2, 0x10001, kSmallIconPixels, true, false},
      {4, 0x8001, kSmallIconPixels, false, true},
      {9, 0x2, kLargeIconPixels, false, false},
      {16, 0x1, kSmallIconPixels, false, false},  // other bits mean nothing
  };
  CIconManager manager;
  // Flags starts at 0, which by the first case means the small size with no state.
  EXPECT_EQ(manager.Flags, 0u);
  for (const auto& c : cases) {
    // Per the table, value 1 chooses the large size, 2 the selected state and 4 the link emblem; 9
    // gives the large size only, and 16 changes nothing.
    manager.Flags = c.flags;
    // ToShellFlags is checked on its own against the table's expected numbers, taken as they
    // stand.
    EXPECT_EQ(CIconManager::ToShellFlags(static_cast<std::uint8_t>(c.flags)), c.shell);
    IconPtr icon(manager.GetIcon("jpg"));
    EXPECT_EQ(icon->pixelSize, c.pixels) << c.flags;
    EXPECT_EQ(icon->selected, c.selected) << c.flags;
    EXPECT_EQ(icon->linkOverlay, c.link) << c.flags;
  }
}

TEST_F(FileTypeIcons, EveryRequestGivesANewHandle) {
  CIconManager manager;
  IconPtr first(manager.GetIcon("jpg"));
  IconPtr second(manager.GetIcon("jpg"));
  // Two requests for the same extension must not share a handle, since each IconPtr frees its own.
  EXPECT_NE(first.get(), second.get());
}

TEST_F(FileTypeIcons, IconsForExtensionsWithTheirDot) {
  // GetIconForExtension takes the extension with its dot, and an empty extension gives null rather
  // than the generic icon.
  EXPECT_EQ(GetIconForExtension(""), nullptr);
  IconPtr jpeg(GetIconForExtension(".jpg"));
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->themeName, "image-jpeg");
  IconPtr drive(GetShellDefaultIcon());
  ASSERT_NE(drive, nullptr);
  // The test asks only that the default icon names some theme icon, not which one.
  EXPECT_FALSE(drive->themeName.empty());
}

// The test theme has no drive icons: each drive kind's and the disk
// image's icon falls back to the style's picture, so that a drive line
// always shows one; a file type's missing icon stays missing (the file-type
// list then shows the branding's).
TEST_F(FileTypeIcons, DriveKindIconsFallBackToTheStyleWhereTheThemeLacksThem) {
  for (const char* name : {"drive-harddisk", "drive-removable-media", "drive-optical",
                           "media-floppy", "application-x-raw-disk-image"}) {
    // Guards the premise: the test theme must lack each of these names, or the fallback would not
    // be exercised.
    ASSERT_FALSE(QIcon::hasThemeIcon(name)) << name;
    IconPtr handle(plat::CreateIconHandle(name));
    // pixmap(32) shows that the returned icon can really be drawn, not only that it is non-null.
    EXPECT_FALSE(IconFromHandle(handle.get()).pixmap(32).isNull()) << name;
  }
  IconPtr missing(plat::CreateIconHandle("text-x-no-such-type"));
  // A name outside the drive kinds has no fallback, so the theme's lack of it gives a null icon.
  EXPECT_TRUE(IconFromHandle(missing.get()).isNull());
}

TEST(MimeDatabase, ExtensionForMimeType) {
  EXPECT_EQ(GetExtensionForMimeType("image/jpeg"), ".jpg");
  // An alias resolves to the extension of the type it stands for; unknown and empty types give an
  // empty string.
  EXPECT_EQ(GetExtensionForMimeType("audio/mp3"), ".mp3");  // an alias
  EXPECT_EQ(GetExtensionForMimeType("image/x-no-such-type"), "");
  EXPECT_EQ(GetExtensionForMimeType(""), "");
}

TEST(MemoryClass, Bounds) {
  // 1 << 20 is 1048576. Because MB is 64-bit, each product below is computed in 64 bits.
  constexpr std::uint64_t MB = 1 << 20;
  // Classes step up at 64, 128, 256 and 512 MB and stop at 4. For example, 512 MB − 1 is still
  // class 3, while 512 MB is class 4.
  const std::pair<std::uint64_t, unsigned> cases[] = {
      {0, 0},
      {64 * MB - 1, 0},
      {64 * MB, 1},
      {128 * MB, 2},
      {256 * MB, 3},
      {512 * MB - 1, 3},
      {512 * MB, 4},
      // Beyond 4 GB: no 32-bit wrap-around to class 0.
      {4096 * MB, 4},
      {4096 * MB + 5, 4},
      {64 * 1024 * MB, 4},
  };
  for (const auto& [bytes, expected] : cases)
    EXPECT_EQ(MemoryClassForBytes(bytes), expected) << bytes;
  // The running machine's class must fall within the same 0 to 4 range.
  EXPECT_LE(GetMemoryClass(), 4u);
}

TEST(FixedFileInfo, FromTheVersionNote) {
  const char* bin = std::getenv("ZV_BIN_DIR");
  if (bin == nullptr) GTEST_SKIP() << "ZV_BIN_DIR is not set";
  const std::string core = std::string(bin) + "/ZVCORE.so";
  if (!std::filesystem::exists(core)) GTEST_SKIP() << "no " << core;
  VSFixedFileInfo info{};
  ASSERT_TRUE(GetFixedFileInfo(core, &info));
  EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
  // (3 << 16) | 5 is 196613; its high half gives 3 and its low half gives 5. The next line
  // requires the third part to be 1.
  EXPECT_EQ(info.dwProductVersionMS, (3u << 16) | 5u);
  EXPECT_EQ(info.dwProductVersionLS >> 16, 1u);
  // The file version's high part must equal the product version's.
  EXPECT_EQ(info.dwFileVersionMS, info.dwProductVersionMS);
}

TEST(FixedFileInfo, FilesWithoutANoteLeaveTheDestination) {
  TestFolder folder;
  const std::string text = folder.path() + "/plain.txt";
  std::ofstream(text) << "not a program";
  const std::string truncated = folder.path() + "/truncated.so";
  // A file that begins like an ELF program but ends after seven bytes.
  std::ofstream(truncated, std::ios::binary) << "\x7F"
                                                "ELF\x02\x01\x01";
  VSFixedFileInfo info{};
  // A marker in dwSignature shows that each failing call left info untouched.
  info.dwSignature = 0x12345678;
  for (const std::string& path :
       {text, truncated, folder.path() + "/missing", std::string("/proc/self/exe")}) {
    EXPECT_FALSE(GetFixedFileInfo(path, &info)) << path;
    EXPECT_EQ(info.dwSignature, 0x12345678u);
  }
}

}  // namespace
