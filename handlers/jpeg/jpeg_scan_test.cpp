// The handler inside the engine's scan: photos laid out on a medium as a
// camera card holds them come back byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "jpeg_content_handler.h"
#include "jpeg_fixture.h"
#include "jpeg_trailer_fixture.h"
#include "tests/support/memory_data_source.h"
#include "tests/support/recording_event_handler.h"

namespace {

using jpegtest::BuildJpeg;
using jpegtest::Bytes;
using jpegtest::JpegLayout;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An engine with the handler; each test makes its medium of kBs-byte blocks
// (zero-filled) and scans it.
class JpegScan : public testing::Test {
 protected:
  static constexpr std::int64_t kBs = 512;
  void SetUp() override { engine.SetEventHandler(&events); }
  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
  CJpegContentHandler handler{&engine};
};

TEST_F(JpegScan, RecoversPhotosFromAMedium) {
  zvtest::MemoryDataSource medium(&engine, "card", kBs, 400);

  JpegLayout phone;
  phone.jfif = false;
  phone.exif = true;
  phone.exifThumbnail = true;
  phone.progressive = true;
  phone.dataBytes = 20000;
  const Bytes a = BuildJpeg(phone);                               // at a block
  const Bytes b = BuildJpeg({.restartInterval = 50, .seed = 2});  // 45 bytes into a block
  Bytes cut = BuildJpeg({.dataBytes = 9000, .seed = 3});          // overwritten after 4000 bytes
  cut.resize(4000);
  const Bytes d = BuildJpeg({.fillBeforeEoi = 3, .seed = 4});  // right behind it, at a block
  Bytes last = BuildJpeg({.dataBytes = 20000, .seed = 5});     // cut by the medium's end

  const std::int64_t at[] = {2 * kBs, 160 * kBs + 45, 200 * kBs, 200 * kBs + 4096};
  const std::int64_t lastAt = 400 * kBs - 10000;
  medium.Put(at[0], a);
  medium.Put(at[1], b);
  medium.Put(at[2], cut);
  medium.Put(at[3], d);
  last.resize(10000);
  medium.Put(lastAt, last);
  // The cut photo's data runs on into zeros up to the next photo's SOI.
  Bytes cutRecovered = cut;
  cutRecovered.resize(4096, 0x00);

  ASSERT_TRUE(engine.Scan(&medium));
  EXPECT_EQ(events.recoveredBytes,
            (std::vector<std::string>{Str(a), Str(b), Str(cutRecovered), Str(d)}));
}

// Photos with data behind their end of image come back whole: a multi-picture
// file, a phone photo with a SEF trailer, a motion photo; the previews inside
// them are not reported on their own.
TEST_F(JpegScan, RecoversPhotosWithWhatFollowsTheirImage) {
  zvtest::MemoryDataSource medium(&engine, "card", kBs, 200);

  std::size_t primary = 0;
  const Bytes multi = jpegtest::BuildMultiPicture(
      {BuildJpeg({.dataBytes = 2000, .seed = 7}), BuildJpeg({.seed = 8})}, false, [](auto&) {},
      &primary);
  Bytes phone = BuildJpeg({.jfif = false, .exif = true, .seed = 9});
  jpegtest::Append(phone, jpegtest::SefTrailer({{"Image_UTC_Data", Bytes(13, '1')}}));
  const Bytes video = jpegtest::Mp4Video(jpegtest::Filler(5000, 10));
  Bytes motion = BuildJpeg({.seed = 11, .xmp = jpegtest::MicroVideoXmp(video.size())});
  jpegtest::Append(motion, video);

  medium.Put(3 * kBs, multi);
  medium.Put(60 * kBs + 17, phone);
  medium.Put(100 * kBs, motion);
  ASSERT_TRUE(engine.Scan(&medium));
  EXPECT_EQ(events.recoveredBytes, (std::vector<std::string>{Str(multi), Str(phone), Str(motion)}));
}


// A JPEG start at every block whose first segment reaches the next start
// 8 KiB on: the header chain runs through the whole medium and never reaches
// a start of scan. The blocks of a chain already walked are not read again
// for every block that joins it: each of the 16 chains (one per block of a
// segment's length) is walked once, so the medium is read in proportion to
// its size, and no file comes back.
TEST_F(JpegScan, AHeaderChainThroughTheMediumIsReadInProportionToIt) {
  constexpr std::int64_t kBlocks = 8 * 2048;  // 8 MiB, four times the scan's cache
  zvtest::MemoryDataSource medium(&engine, "card", kBs, kBlocks);
  for (std::int64_t b = 0; b < kBlocks; ++b)
    medium.Put(b * kBs, Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x1F, 0xFE});
  EXPECT_TRUE(engine.Scan(&medium));
  std::int64_t blocksRead = 0;
  for (const auto& [first, count] : medium.reads) blocksRead += count;
  EXPECT_LE(blocksRead, (16 + 4) * kBlocks);
  EXPECT_TRUE(events.recoveredBytes.empty());
}

// Sound data 35 bytes into a block holds FF D8 FF E1 whose length leads
// about 64 KB on onto a photo at its own block start: the photo comes back
// alone, not behind that data, and nothing else does.
TEST_F(JpegScan, RecoversAPhotoThatOtherDataLeadsInto) {
  zvtest::MemoryDataSource medium(&engine, "card", kBs, 200);
  const Bytes photo = BuildJpeg({.seed = 12});
  const std::int64_t falseAt = 2 * kBs + 35;
  const std::int64_t photoAt = 130 * kBs;
  medium.Put(falseAt, jpegtest::LeadInto(static_cast<std::size_t>(photoAt - falseAt), 0, true, 13));
  medium.Put(photoAt, photo);
  ASSERT_TRUE(engine.Scan(&medium));
  EXPECT_EQ(events.recoveredBytes, std::vector<std::string>{Str(photo)});
}

}  // namespace
