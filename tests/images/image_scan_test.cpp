// The image handlers inside the engine's scan: fixtures of every format, the
// damaged ones among them, laid out on one medium between zero blocks; the
// scan delivers exactly the whole files, each with its own type. The Leica,
// Olympus and Photoshop files stay open until the next start; a damaged one
// then ends where that start lies.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitmap_content_handler.h"
#include "bitmap_fixture.h"
#include "core/zorvanta.h"
#include "gif_content_handler.h"
#include "gif_fixture.h"
#include "leica_content_handler.h"
#include "orf_content_handler.h"
#include "png_content_handler.h"
#include "png_fixture.h"
#include "psd_content_handler.h"
#include "psd_fixture.h"
#include "psp_content_handler.h"
#include "psp_fixture.h"
#include "tests/support/handler_checks.h"
#include "tiff_fixtures.h"
#include "wmf_content_handler.h"
#include "wmf_fixture.h"

namespace {

using zvtest::Bytes;
using zvtest::Delivered;

constexpr std::int64_t kBs = 512;

TEST(ImageScan, DeliversEveryWholeFileWithItsType) {
  ZV::CZorvanta engine;
  CBitmapContentHandler bitmap(&engine);
  CWMFContentHandler metafile(&engine);
  CGIFContentHandler gif(&engine);
  CPNGContentHandler png(&engine);
  CPSPContentHandler psp(&engine);
  CLeicaContentHandler leica(&engine);
  CORFContentHandler olympus(&engine);
  CPSDContentHandler photoshop(&engine);

  Bytes gifWithControl = giffix::Header();
  giffix::AddGraphicControl(gifWithControl);
  giffix::AddImage(gifWithControl);
  gifWithControl.push_back(0x3B);
  Bytes gifUnexpected = giffix::Header();
  giffix::AddImage(gifUnexpected);
  gifUnexpected.push_back(0x00);
  Bytes pngIdatFirst = pngfix::Signature();
  pngfix::AddChunk(pngIdatFirst, "IDAT", 10);
  pngfix::AddChunk(pngIdatFirst, "IEND", 0);
  Bytes pspPastTheEnd = pspfix::File({100});
  pspfix::AddBlock(pspPastTheEnd, 1, 1 << 20, 100);
  Bytes leicaFile = tifffix::MakeStripTiff(false, 3, 500, 21);
  tifffix::SetMagic(leicaFile, CLeicaContentHandler::kMagic);
  const std::int64_t leicaLength = (static_cast<std::int64_t>(leicaFile.size()) + 511) / 512 * 512;
  Bytes orfFile = tifffix::MakeRaw(tifffix::RawKind::kNEF, true, 22);
  tifffix::SetMagic(orfFile, CORFContentHandler::kMagicSR);
  const Bytes orfBroken = {'I', 'I', 'R', 'O', 0x00, 0xFF, 0xFF, 0xFF};  // directory past the medium
  psdfix::Psd psdOneBit;
  psdOneBit.channels = 1;
  psdOneBit.width = 10;
  psdOneBit.height = 2;
  psdOneBit.depth = 1;
  psdOneBit.dataBytes = 4;
  psdfix::Psd psdCompression2;
  psdCompression2.compression = 2;
  psdfix::Psd psdRaw;
  psdRaw.dataBytes = 15000;

  struct Placed {
    std::int64_t block;
    Bytes bytes;
    std::int64_t length;  // delivered length, 0 for none
    const char* mime;
    const char* extension;
  };
  const Placed placed[] = {
      {2, bmpfix::Windows(70000), 70000, "image/bitmap", "BMP"},
      {150, bmpfix::Os2(3000, 1, 3000), 3000, "image/bitmap", "BMP"},
      {160, bmpfix::Windows(0, 40, 0, 600), 0, nullptr, nullptr},       // empty
      {162, bmpfix::Windows(600, 40, 6, 600), 0, nullptr, nullptr},     // compression 6
      {164, bmpfix::Windows(900000, 40, 0, 600), 0, nullptr, nullptr},  // past the medium
      {170, wmffix::Metafile(1000), 2022, "image/wmf", "WMF"},
      {180, wmffix::Metafile(0xFFFFFFFF, 600), 0, nullptr, nullptr},  // past the medium
      {190, giffix::Minimal(), 32, "image/gif", "GIF"},
      {200, gifWithControl, 40, "image/gif", "GIF"},
      {210, giffix::Minimal(0x87), 800, "image/gif", "GIF"},
      {220, pngfix::Minimal(), 67, "image/png", "PNG"},
      {230, pspfix::File({100, 2000, 50}), 2216, "image/x-psp", "PSP"},
      // A block past the medium's end: a file that end cut, saved up to the
      // next file found behind what its walk read.
      {240, pspPastTheEnd, 40 * kBs, "image/x-psp", "PSP"},
      {280, leicaFile, leicaLength, "image/x-leica-raw", "RAW"},
      {290, orfFile, static_cast<std::int64_t>(orfFile.size()), "image/x-olympus-raw", "ORF"},
      {300, orfBroken, 5 * kBs, "image/x-olympus-raw", "ORF"},
      {305, psdfix::Build(psdfix::RunLength97()), 97, "image/x-photoshop", "PSD"},
      {310, psdfix::Build(psdOneBit), 44, "image/x-photoshop", "PSD"},
      {315, psdfix::Build(psdCompression2), 5 * kBs, "image/x-photoshop", "PSD"},
      {320, psdfix::Build(psdRaw), 15040, "image/x-photoshop", "PSD"},
      // A walk that fails: the scan ends the file where the next one starts.
      {350, pngIdatFirst, 10 * kBs, "image/png", "PNG"},
      {360, pngfix::Minimal(3000), 3057, "image/png", "PNG"},
      // A walk that fails on the last open file: it ends at the medium's end.
      {370, gifUnexpected, 30 * kBs, "image/gif", "GIF"},
  };
  std::vector<zvtest::Placement> fixtures;
  std::vector<Delivered> expected;
  for (const Placed& p : placed) {
    fixtures.push_back({p.block * kBs, p.bytes});
    if (p.length > 0)
      expected.push_back({p.block * kBs, p.block * kBs + p.length, p.mime, p.extension});
  }
  EXPECT_EQ(zvtest::ScanFixtures(engine, fixtures, 400, kBs), expected);
}

}  // namespace
