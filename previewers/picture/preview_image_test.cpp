// The image previewer's own rules, on the previewer built into this test:
// the decoders' notes, the format codes, the search's input and the seam
// that leaves the decoders unready.
#include "preview_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "format_codes.h"
#include "platform/imaging/test_images.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_stream.h"

namespace {

namespace t = img::test;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// Records what each decoder of the chain is given.
class RecordingPreview : public CPreviewImage {
 public:
  // Built with no engine and ready decoders; each override below calls the real decoder, so
  // decoding and its notes are unchanged by the recording.
  RecordingPreview() : CPreviewImage(nullptr) {}
  struct Call {
    std::string decoder;
    std::size_t size;
    Bytes start;  // the first three bytes
  };
  std::vector<Call> calls;

 protected:
  // Keeps the name, the size and at most the first three bytes, the min guarding inputs shorter
  // than three, then passes the decoder's result on exactly as it came.
  HBITMAP Record(const char* decoder, std::span<const std::uint8_t> bytes, HBITMAP bitmap) {
    calls.push_back({decoder, bytes.size(), Bytes(bytes.begin(), bytes.begin() + std::min<std::size_t>(3, bytes.size()))});
    return bitmap;
  }
  HBITMAP DecodeJpeg(std::span<const std::uint8_t> bytes) override {
    return Record("JPEG", bytes, CPreviewImage::DecodeJpeg(bytes));
  }
  HBITMAP DecodePng(std::span<const std::uint8_t> bytes) override {
    return Record("PNG", bytes, CPreviewImage::DecodePng(bytes));
  }
  HBITMAP DecodeMisc(std::span<const std::uint8_t> bytes) override {
    return Record("MISC", bytes, CPreviewImage::DecodeMisc(bytes));
  }
  HBITMAP DecodeBmp(std::span<const std::uint8_t> bytes) override {
    return Record("BMP", bytes, CPreviewImage::DecodeBmp(bytes));
  }
};

// Goes through the protected seam with decodersReady false and the default decode limits.
class UnreadyPreview : public CPreviewImage {
 public:
  explicit UnreadyPreview(CZorvanta* engine) : CPreviewImage(engine, false) {}
};

// Checks that the answer agrees with whether a bitmap came back, then frees it, so each case
// reduces to one boolean.
bool Bitmap(CPreviewImage& preview, const Bytes& bytes) {
  HBITMAP bitmap = nullptr;
  const bool result = preview.DecodeBitmap("image/jpeg", bytes, &bitmap);
  EXPECT_EQ(result, bitmap != nullptr);
  plat::DeleteObject(bitmap);
  return result;
}

TEST(PictureNotes, EachDecoderTellsWhatItMadeOfTheData) {
  Bytes brokenJpeg = t::MakeJpeg(16, 16);
  // Point the scan's first component at a Huffman table that is not there.
  for (std::size_t i = 0; i + 6 < brokenJpeg.size(); ++i) {
    if (brokenJpeg[i] == 0xFF && brokenJpeg[i + 1] == 0xDA) {
      brokenJpeg[i + 6] = 0x33;
      break;
    }
  }
  // Format codes are four characters, so PNG's text ends in a space. The bitmap reader writes no
  // note, so the BMP case ends with MISC's refusal. The broken JPEG fails at the pixel stage, and
  // the chain still runs on to PNG and MISC.
  const struct {
    const char* name;
    Bytes bytes;
    bool decoded;
    Lines notes;
  } cases[] = {
      {"jpeg", t::MakeJpeg(16, 8), true, {"JPEG biCompression OK: JPEG"}},
      {"progressive jpeg", t::MakeJpegWith(16, 8, {.progressive = true}), true,
       {"JPEG biCompression OK: PJPG"}},
      {"png",
       t::MakePng(16, 8),
       true,
       {"JPEG biCompression not recognized: PNG ", "PNG biCompression OK: PNG "}},
      {"lzw tiff",
       t::MakeTiff(16, 8),
       true,
       {"JPEG biCompression not recognized: TIFL", "PNG biCompression not recognized: TIFL",
        "MISC biCompression OK: TIFL"}},
      {"interlaced gif",
       t::MakeGif(16, 8, true),
       true,
       {"JPEG biCompression not recognized: GIFI", "PNG biCompression not recognized: GIFI",
        "MISC biCompression OK: GIFI"}},
      // A bitmap passes the three kit decoders and is read by the last.
      {"bmp",
       t::MakeBmp(16, 8),
       true,
       {"JPEG biCompression not recognized: BMP", "PNG biCompression not recognized: BMP",
        "MISC biCompression not recognized: BMP"}},
      {"no picture",
       Bytes(100, 'Z'),
       false,
       {"JPEG decoder query failed: Status 1", "PNG decoder query failed: Status 1",
        "MISC decoder query failed: Status 1"}},
      {"jpeg with broken pixel data",
       brokenJpeg,
       false,
       {"JPEG biCompression OK: JPEG", "JPG decoder EXEC failed: Status 5",
        "PNG biCompression not recognized: JPEG", "MISC biCompression not recognized: JPEG"}},
  };
  // A fresh previewer and capture per case, so the notes compared are those of one DecodeBitmap
  // alone, in the order written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPreviewImage preview(nullptr);
    zvtest::DebugOutputCapture capture;
    EXPECT_EQ(Bitmap(preview, c.bytes), c.decoded);
    EXPECT_EQ(capture.lines, c.notes);
  }
}

TEST(PictureInfo, SizesAreAbsoluteAndFailuresNoted) {
  CPreviewImage preview(nullptr);
  char buffer[64] = "untouched";
  // A bitmap stored top-down has the height -480 in its header.
  const Bytes topDown = t::MakeBmp(640, 480, 24, 0, true);
  // The header's -480 comes out as YRES=480, the sizes being written without sign.
  ASSERT_TRUE(preview.DecodeInfo("image/bitmap", topDown, buffer));
  EXPECT_STREQ(buffer, "XRES=640\nYRES=480\nBPP=24\n");

  std::strcpy(buffer, "untouched");
  zvtest::DebugOutputCapture capture;
  // Two bytes are not enough to identify; the status, 2 here against 1 for the unrecognized data
  // above, is noted and the buffer kept as it was.
  EXPECT_FALSE(preview.DecodeInfo("image/bitmap", Bytes{'B', 'M'}, buffer));
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(capture.lines, (Lines{"decoder query: 2"}));
}

// The worst case counts 16 characters for XRES=4294967295 and its line end, 16 for YRES (the sign
// dropped) and 12 for BPP=1048560, 44 in all, one below the limit.
TEST(PictureInfo, TheLongestTextFitsItsLimit) {
  img::ImageInfo info;
  info.width = 4294967295LL;  // ten digits, the most a header holds
  info.height = -4294967295LL;
  info.bitsPerPixel = 1048560;  // 16 bits × 65535 samples
  const std::string text = pvimage::InfoText(info);
  EXPECT_EQ(text, "XRES=4294967295\nYRES=4294967295\nBPP=1048560\n");
  EXPECT_LE(text.size(), CPreviewImage::kMaxInfoChars);
}

TEST(PictureFormatCodes, CodesAndTheirTexts) {
  EXPECT_EQ(pvimage::FourCCToText(pvimage::MakeFourCC("JPEG")), "JPEG");
  EXPECT_EQ(pvimage::FourCCToText(pvimage::MakeFourCC("PNG ")), "PNG ");
  // A code shorter than four letters comes back as given, and code 0 gives an empty text.
  EXPECT_EQ(pvimage::FourCCToText(pvimage::MakeFourCC("BMP")), "BMP");
  EXPECT_EQ(pvimage::FourCCToText(0), "");
  // The bytes in memory order spell the code.
  const pvimage::FourCC jpeg = pvimage::MakeFourCC("JPEG");
  EXPECT_EQ(std::memcmp(&jpeg, "JPEG", 4), 0);

  const struct {
    int compression;
    const char* code;
  } tiff[] = {{1, "TIFu"},  {2, "TIF1"},     {3, "TIFG"},     {4, "TIFC"}, {5, "TIFL"}, {6, "TIFJ"},
              {7, "TIFJ"},  {8, "TIFZ"},     {32946, "TIFZ"}, {32773, "TIFK"}, {34712, "TIFM"}};
  // Each TIFF compression number maps to one code, some numbers sharing one; every such code is
  // taken by the MISC decoder and none by the JPEG decoder.
  for (const auto& c : tiff) {
    img::IdentifyResult identified;
    identified.format = img::ImageFormat::kTiff;
    identified.status = img::kStatusOk;
    identified.info.tiffCompression = c.compression;
    const pvimage::FourCC code = pvimage::FormatCode(identified);
    EXPECT_EQ(pvimage::FourCCToText(code), c.code) << c.compression;
    EXPECT_TRUE(pvimage::kMiscDecoder.Accepts(code));
    EXPECT_FALSE(pvimage::kJpegDecoder.Accepts(code));
  }
  img::IdentifyResult gif;
  gif.format = img::ImageFormat::kGif;
  EXPECT_EQ(pvimage::FourCCToText(pvimage::FormatCode(gif)), "GIFN");
  gif.info.interlaced = true;
  EXPECT_EQ(pvimage::FourCCToText(pvimage::FormatCode(gif)), "GIFI");
  img::IdentifyResult bmp;
  bmp.format = img::ImageFormat::kBmp;
  // No kit decoder accepts the bitmap code, so bitmap files reach DecodeBmp, the only reader left
  // for them.
  for (const auto* decoder : {&pvimage::kJpegDecoder, &pvimage::kPngDecoder, &pvimage::kMiscDecoder}) {
    EXPECT_FALSE(decoder->Accepts(pvimage::FormatCode(bmp))) << decoder->word;
  }
}

// What the JPEG decoder gets when the chain has failed.
TEST(PictureSearch, TheJpegDecoderGetsTheDataFromTheFirstCandidateOn) {
  // A small grey picture: it must fit behind offset 1 of 512 bytes and behind offset 488 of 1000.
  const Bytes jpeg = t::MakeJpegWith(8, 8, {.grey = true, .optimize = true, .quality = 50});
  auto placed = [](std::size_t total, std::size_t at, const Bytes& piece) {
    Bytes bytes(total, 'Z');
    std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
  };
  const Bytes start = {0xFF, 0xD8, 0xFF};
  Bytes twoCandidates = placed(1000, 300, jpeg);
  std::copy(start.begin(), start.end(), twoCandidates.begin() + 100);
  // With 1000 bytes the search stops below 488, so a JPEG at 100 is found and retried on its last
  // 900 bytes, one at 488 is never looked at, and 512 bytes are not searched at all. With two
  // candidates only the false start at 100 is tried, so the real picture at 300 stays unread.
  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::size_t> jpegSizes;  // the JPEG decoder's inputs, in order
    bool decoded;
  } cases[] = {
      {"at 100 of 1000", placed(1000, 100, jpeg), {1000, 900}, true},
      {"at 488 of 1000", placed(1000, 488, jpeg), {1000}, false},
      {"512 bytes", placed(512, 1, jpeg), {512}, false},
      {"two candidates", twoCandidates, {1000, 900}, false},
      // The whole data is the first candidate, which the chain tried first.
      {"at 0", placed(1000, 0, start), {1000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPreview preview;
    EXPECT_EQ(Bitmap(preview, c.bytes), c.decoded);
    std::vector<std::size_t> jpegSizes;
    for (const auto& call : preview.calls) {
      if (call.decoder != "JPEG") continue;
      // Every input but the whole data begins at a candidate.
      if (!jpegSizes.empty()) {
        EXPECT_EQ(call.start, start);
      }
      jpegSizes.push_back(call.size);
    }
    EXPECT_EQ(jpegSizes, c.jpegSizes);
    // The search comes after all four decoders.
    ASSERT_GE(preview.calls.size(), 4u);
    EXPECT_EQ(preview.calls[3].decoder, "BMP");
  }
}

// Unready decoders still register. GetBitmap and GetInfo answer false with their outputs
// untouched, and the engine's count drops back to 0 once the previewer is destroyed at the end of
// the scope.
TEST(PictureDecoders, UnreadyDecodersRefuseEverythingWhileThePreviewerStaysListed) {
  ZV::CZorvanta engine;
  {
    UnreadyPreview preview(&engine);
    ASSERT_EQ(engine.GetPreviewHandlerCount(), 1);
    EXPECT_EQ(engine.GetPreviewHandler(0), &preview);
    const Bytes jpeg = t::MakeJpeg(8, 8);
    zvtest::MemoryStream stream(jpeg);
    HBITMAP bitmap = nullptr;
    EXPECT_FALSE(preview.GetBitmap("image/jpeg", &stream, &bitmap));
    EXPECT_EQ(bitmap, nullptr);
    char buffer[64] = "untouched";
    EXPECT_FALSE(preview.GetInfo("image/jpeg", &stream, buffer));
    EXPECT_STREQ(buffer, "untouched");
  }
  EXPECT_EQ(engine.GetPreviewHandlerCount(), 0);
}

}  // namespace
