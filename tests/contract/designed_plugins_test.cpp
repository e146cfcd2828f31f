// Plugins built from the designed interfaces alone, beside the shipped ones:
// a content handler and a previewer that implement exactly the designed
// operations, loaded from libraries of their own. A scan finds their files
// and delivers the same files of the other handlers as it did before they
// were loaded; their files get thumbnails through the designed bitmap
// operation while the shipped picture previewer keeps its reduced decode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/subset_stream.h"
#include "core/zorvanta.h"
#include "platform/handles.h"
#include "platform/imaging/test_images.h"
#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "plugin/plugin_discovery.h"
#include "plugin/preview_handler.h"
#include "plugin/thumbnailer.h"
#include "tests/contract/designed_format.h"
#include "tests/dispatch/all_handlers.h"
#include "tests/scan/image_files.h"
#include "tests/support/memory_stream.h"
#include "tests/support/quiet_events.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Delivery {
  std::int64_t start = -1;
  std::int64_t end = -1;
  std::string handler;
  std::string mime;
  std::string extension;
  Bytes bytes;
  bool operator==(const Delivery&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Delivery& d) {
  return out << "[" << d.start << ", " << d.end << ") by " << d.handler << " as " << d.mime;
}

// Records every delivered file as the program would save it.
class Deliveries : public zvtest::QuietEvents {
 public:
  void ScanFinished(bool done, bool, int) override { completed = done; }
  void FileRecovered(CContentHandler* handler, CDataStream* file) override {
    Delivery d;
    if (auto* window = dynamic_cast<ZV::CSubsetStream*>(file)) d.start = window->Start();
    d.end = d.start + file->GetSize();
    d.handler = handler->GetName();
    char text[1024] = {};
    if (handler->GetMimeType(file, text)) d.mime = text;
    char extension[1024] = {};
    if (handler->GetExtension(d.mime.c_str(), extension)) d.extension = extension;
    file->SetPosition(0);
    d.bytes.resize(static_cast<std::size_t>(file->GetSize()));
    EXPECT_EQ(file->Read(file->GetSize(), d.bytes.data()), file->GetSize()) << d;
    files.push_back(std::move(d));
  }
  std::vector<Delivery> files;
  bool completed = false;
};

std::vector<Delivery> Scan(ZV::CZorvanta& engine, const std::string& image) {
  Deliveries events;
  engine.SetEventHandler(&events);
  CDataSource* source = engine.MountFile(image.c_str());
  EXPECT_NE(source, nullptr) << image;
  if (source != nullptr) {
    EXPECT_TRUE(engine.Scan(source));
    engine.UnmountFile(source);
  }
  engine.SetEventHandler(nullptr);
  EXPECT_TRUE(events.completed);
  return events.files;
}

// A file of the made-up format: its header, then payload of zeros, which
// no other handler takes for anything.
Bytes DesignedFile(std::uint32_t length, int width, int height) {
  Bytes file(length, 0);
  std::memcpy(file.data(), designedfmt::kMagic, designedfmt::kMagicBytes);
  for (int i = 0; i < 4; ++i) file[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  file[12] = static_cast<std::uint8_t>(width);
  file[13] = static_cast<std::uint8_t>(width >> 8);
  file[14] = static_cast<std::uint8_t>(height);
  file[15] = static_cast<std::uint8_t>(height >> 8);
  return file;
}

struct Placed {
  std::int64_t at;
  Bytes bytes;
  int width, height;
};

// The designed files first, each at a block start (one of them across
// blocks, one shorter than a block), then every handler fixture at a block
// start behind a gap of zeros.
Bytes Medium(const std::vector<Placed>& designed) {
  Bytes medium(64 * 1024, 0);
  for (const Placed& p : designed) std::copy(p.bytes.begin(), p.bytes.end(), medium.begin() + p.at);
  for (const zvtest::Fixture& f : zvtest::HandlerFixtures()) {
    medium.resize(medium.size() + 4096, 0);
    medium.insert(medium.end(), f.bytes.begin(), f.bytes.end());
    medium.resize((medium.size() + 511) / 512 * 512, 0);
  }
  medium.resize(medium.size() + 4096, 0);
  return medium;
}

class DesignedPlugins : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* bin = std::getenv("ZV_BIN_DIR");
    if (bin == nullptr) return;
    // Never destroyed, as in the program: the libraries stay loaded.
    engine_ = new ZV::CZorvanta();
    zv::LoadPluginsOfKind(engine_, zv::PluginKind::kContentHandler, bin, "contract_test");
    zv::LoadPluginsOfKind(engine_, zv::PluginKind::kPreview, bin, "contract_test");
  }
  void SetUp() override {
    if (engine_ == nullptr) GTEST_SKIP() << "ZV_BIN_DIR is not set: no program folder to load";
  }
  static CContentHandler* Handler(const char* name) {
    for (int i = 0; i < engine_->GetContentHandlerCount(); ++i)
      if (std::strcmp(engine_->GetContentHandler(i)->GetName(), name) == 0)
        return engine_->GetContentHandler(i);
    return nullptr;
  }
  static CPreviewHandler* Previewer(const char* name) {
    for (int i = 0; i < engine_->GetPreviewHandlerCount(); ++i)
      if (std::strcmp(engine_->GetPreviewHandler(i)->GetName(), name) == 0)
        return engine_->GetPreviewHandler(i);
    return nullptr;
  }

  static ZV::CZorvanta* engine_;
};

ZV::CZorvanta* DesignedPlugins::engine_ = nullptr;

TEST_F(DesignedPlugins, AScanFindsTheirFilesAndTheSameFilesOfTheOthers) {
  const std::vector<Placed> designed = {
      {0, DesignedFile(1000, 40, 30), 40, 30},
      {2048, DesignedFile(16, 1, 1), 1, 1},
      {8192, DesignedFile(5000, 256, 3), 256, 3},
  };
  zvtest::ImageFolder folder;
  const Bytes medium = Medium(designed);
  const std::string image = folder.Write(
      "medium.img", std::string(reinterpret_cast<const char*>(medium.data()), medium.size()));

  const std::vector<Delivery> before = Scan(*engine_, image);
  ASSERT_GE(before.size(), 20u);
  ASSERT_EQ(Handler(designedfmt::kHandlerName), nullptr);

  engine_->LoadCHPlugin(ZV_DESIGNED_HANDLER);
  engine_->LoadPVPlugin(ZV_DESIGNED_PREVIEWER);
  CContentHandler* handler = Handler(designedfmt::kHandlerName);
  ASSERT_NE(handler, nullptr) << "the designed-only handler did not load";
  ASSERT_NE(Previewer(designedfmt::kPreviewerName), nullptr)
      << "the designed-only previewer did not load";
  ASSERT_TRUE(handler->IsEnabled());

  const std::vector<Delivery> after = Scan(*engine_, image);
  std::vector<Delivery> theirs, others;
  for (const Delivery& d : after)
    (d.handler == designedfmt::kHandlerName ? theirs : others).push_back(d);

  ASSERT_EQ(theirs.size(), designed.size());
  for (std::size_t i = 0; i < designed.size(); ++i) {
    SCOPED_TRACE(theirs[i]);
    EXPECT_EQ(theirs[i].start, designed[i].at);
    EXPECT_EQ(theirs[i].end, designed[i].at + static_cast<std::int64_t>(designed[i].bytes.size()));
    EXPECT_EQ(theirs[i].mime, designedfmt::kMimeType);
    EXPECT_EQ(theirs[i].extension, designedfmt::kExtension);
    EXPECT_TRUE(theirs[i].bytes == designed[i].bytes);
  }
  ASSERT_EQ(others.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(others[i], before[i]) << "delivery " << i;

  // Thumbnails of the delivered files as the main window makes them: the
  // designed previewer's picture comes whole through GetBitmap.
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    zvtest::MemoryStream file(theirs[i].bytes);
    CPreviewHandler* previewer = Previewer(designedfmt::kPreviewerName);
    EXPECT_EQ(engine_->GetThumbnailer(previewer), nullptr);
    HBITMAP bitmap = nullptr;
    ASSERT_TRUE(zv::MakeThumbnailBitmap(engine_, previewer, designedfmt::kMimeType, &file, 64, 64,
                                        &bitmap));
    EXPECT_EQ(bitmap->width, designed[i].width);
    EXPECT_EQ(bitmap->height, designed[i].height);
    EXPECT_EQ(bitmap->pixels.at(0),
              0xFF000000u | static_cast<std::uint32_t>(designed[i].bytes.size()));
    plat::DeleteObject(bitmap);
  }
}

// The shipped picture previewer announced its thumbnail operation: a JPEG
// comes at the reduced scale that still fills the box, as before.
TEST_F(DesignedPlugins, TheShippedPicturePreviewerKeepsItsReducedThumbnails) {
  CPreviewHandler* picture = Previewer("PV_QUENNL_IMAGE");
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(engine_->GetThumbnailer(picture), nullptr);
  const Bytes jpeg = img::test::MakeJpeg(640, 480);
  zvtest::MemoryStream file(jpeg);
  HBITMAP bitmap = nullptr;
  ASSERT_TRUE(zv::MakeThumbnailBitmap(engine_, picture, "image/jpeg", &file, 64, 64, &bitmap));
  EXPECT_EQ(bitmap->width, 80);
  EXPECT_EQ(bitmap->height, 60);
  plat::DeleteObject(bitmap);
}

}  // namespace
