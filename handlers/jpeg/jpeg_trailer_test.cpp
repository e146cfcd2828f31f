// Data behind the end of image that belongs to the photo: the further images
// of a multi-picture file, vendor trailers and motion-photo videos, taken
// only where their structure holds, at offset 0, after an odd prefix and across a block
// boundary.
#include "jpeg_trailer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "jpeg_content_handler.h"
#include "jpeg_fixture.h"
#include "jpeg_search.h"
#include "jpeg_trailer_fixture.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_event_handler.h"

namespace {

using jpegtest::AfcpTrailer;
using jpegtest::Append;
using jpegtest::BuildJpeg;
using jpegtest::BuildMultiPicture;
using jpegtest::Bytes;
using jpegtest::Concat;
using jpegtest::ContainerXmp;
using jpegtest::Filler;
using jpegtest::FotoStationRecord;
using jpegtest::FotoStationTrailer;
using jpegtest::MicroVideoXmp;
using jpegtest::MieTrailer;
using jpegtest::Mp4Video;
using jpegtest::MpfEntry;
using jpegtest::PhotoMechanicTrailer;
using jpegtest::SefAudioDirectory;
using jpegtest::SefTrailer;
using jpegtest::TrailerEntry;
using jpegtest::VivoTrailer;
using jpegtest::VrdTrailer;
using zvtest::MemoryStream;

// MaxSize counts KiB. Cases that set it to this minimum check that a trailer or image reaching
// past the limit is left out. 2048 KiB is 2,097,152 bytes, so kPastSmallMax goes 102,848 bytes
// beyond it.
constexpr int kSmallMaxSize = 2048;             // KiB, the property's minimum
constexpr std::size_t kPastSmallMax = 2200000;  // bytes, beyond it

// One photo and the length the handler must report for it. Expect runs it at each placement in
// jpegtest::kPlacements and compares end - start with expected.
struct Case {
  std::string name;
  Bytes file;            // the photo as placed on the medium
  std::size_t expected;  // bytes of it the handler reports
  // 16384 KiB lies far above the size of every file built here, so only the cases that lower it
  // meet the limit.
  int maxSize = 16384;   // KiB
};

// Offset of the first occurrence of text in b. Per std::search it is b.size() when text is absent,
// so callers use it only on text they placed.
std::size_t Find(const Bytes& b, const std::string& text) {
  return static_cast<std::size_t>(std::search(b.begin(), b.end(), text.begin(), text.end()) -
                                  b.begin());
}
// Damages a length or offset by a known amount by adding delta to the 32-bit field at offset at,
// read and written back in the given byte order. at + 4 must not exceed b.size().
void AddU32(Bytes& b, std::size_t at, std::int64_t delta, bool big) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{b[at + i]} << (big ? 24 - 8 * i : 8 * i);
  // The sum wraps modulo 2^32: a field of 0 with delta -1 becomes 0xFFFFFFFF.
  v = static_cast<std::uint32_t>(v + delta);
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The primary image of most cases, with Exif and no JFIF. Trailers start at its size, so a
// rejected trailer leaves photo.size() as the expected length.
Bytes Photo() { return BuildJpeg({.jfif = false, .exif = true, .seed = 21}); }
// A further JPEG whose size grows with dataBytes. It serves as an MPF image and as an AFCP or
// FotoStation preview.
Bytes Preview(std::size_t dataBytes, std::uint32_t seed) {
  return BuildJpeg({.dataBytes = dataBytes, .seed = seed});
}
// The second entry holds a complete JPEG, so the trailer itself contains a whole image.
std::vector<TrailerEntry> AfcpEntries() {
  return {{"IPTC", Text("\x1c\x02\x00\x00\x02\x00\x02")}, {"PrVw", Preview(400, 31)}};
}
// payload sizes the MotionPhoto_Data block and so moves the SEFH directory. Callers use it to
// split SEFH across reads or to push it past MaxSize.
std::vector<TrailerEntry> SefBlocks(std::size_t payload = 40) {
  return {{"Image_UTC_Data", Text("1400000000000")}, {"MotionPhoto_Data", Filler(payload, 32)}};
}

// The expected end is the whole file when the index matches every image. When any entry fails it
// is primary, behind the first image's EOI, because the index is taken as a whole.
std::vector<Case> MultiPictureCases() {
  std::vector<Case> cases;
  const auto none = [](std::vector<MpfEntry>&) {};
  // Each BuildMultiPicture call overwrites it, and each case reads it right after its own build.
  std::size_t primary = 0;
  const std::vector<Bytes> previews{Preview(900, 41), Preview(300, 42)};
  for (bool big : {false, true}) {
    Bytes file = BuildMultiPicture(previews, big, none, &primary);
    cases.push_back({big ? "MPF big-endian" : "MPF little-endian", file, file.size()});
  }
  Bytes full = BuildMultiPicture(previews, false, none, &primary);
  // Cutting 100 bytes shortens the last preview, so entry 2 reaches past the data. The intact
  // first preview is not taken either, and the end stays at primary.
  cases.push_back({"MPF, last image cut", Bytes(full.begin(), full.end() - 100), primary});
  const auto damaged = [&](const char* name, std::function<void(std::vector<MpfEntry>&)> patch) {
    Bytes file = BuildMultiPicture(previews, false, patch, &primary);
    cases.push_back({name, file, primary});
  };
  // e[0] is the primary image; e[1] and e[2] are the two previews in order.
  damaged("MPF, image size off by one", [](auto& e) { e[2].size += 1; });
  damaged("MPF, offset not at an SOI", [](auto& e) { e[1].offset += 1; });
  // Offsets count from the index's TIFF header, so 8 lands inside the primary image.
  damaged("MPF, offset into the first image", [](auto& e) { e[1].offset = 8; });
  // An offset far beyond the end of the stream.
  damaged("MPF, offset past the data", [](auto& e) { e[2].offset = 0x7FFFFFF0; });
  Bytes big = BuildMultiPicture({Preview(kPastSmallMax, 43)}, false, none, &primary);
  // The single preview holds kPastSmallMax data bytes, beyond the 2048 KiB limit set here.
  cases.push_back({"MPF, image past MaxSize", big, primary, kSmallMaxSize});
  // After taking the MPF images the walk must go on from their end and find the SEF trailer too.
  Bytes chained = Concat({full, SefTrailer(SefBlocks())});
  cases.push_back({"MPF then SEF trailer", chained, chained.size()});
  return cases;
}

std::vector<Case> AfcpCases() {
  std::vector<Case> cases;
  const Bytes photo = Photo();
  // The AFCP footer points back at the header's offset, counted from the photo's first byte.
  // Expect puts a prefix before the file, so the handler must read it relative to the photo's
  // start.
  const auto at = static_cast<std::uint32_t>(photo.size());
  for (bool big : {true, false}) {
    Bytes file = Concat({photo, AfcpTrailer(at, AfcpEntries(), big)});
    cases.push_back({big ? "AFCP big-endian" : "AFCP little-endian", file, file.size()});
  }
  const Bytes good = Concat({photo, AfcpTrailer(at, AfcpEntries(), true)});
  // Removes half of the 12-byte footer.
  cases.push_back({"AFCP, footer cut", Bytes(good.begin(), good.end() - 6), photo.size()});
  Bytes length = good;
  // Skipping 12 header bytes, one 12-byte directory entry and the second entry's 4-byte id reaches
  // the second entry's size field.
  AddU32(length, photo.size() + 12 + 12 + 4, 1, true);  // the last entry's size
  cases.push_back({"AFCP, entry size off by one", length, photo.size()});
  Bytes back = good;
  // The footer's back pointer sits 8 bytes before the end. Adding 4 points it 4 bytes past the
  // header.
  AddU32(back, good.size() - 8, 4, true);
  cases.push_back({"AFCP, footer pointing elsewhere", back, photo.size()});
  Bytes huge = Concat({photo, AfcpTrailer(at, {{"PrVw", Filler(kPastSmallMax, 5)}}, true)});
  cases.push_back({"AFCP past MaxSize", huge, photo.size(), kSmallMaxSize});
  Bytes chained = Concat({good, SefTrailer(SefBlocks())});
  const auto second = static_cast<std::uint32_t>(chained.size());
  // The second trailer's at is its own offset in chained, and it is little-endian, so both byte
  // orders meet in one chain.
  Append(chained, AfcpTrailer(second, AfcpEntries(), false));
  cases.push_back({"AFCP, SEF, AFCP", chained, chained.size()});
  return cases;
}

std::vector<Case> SefCases() {
  std::vector<Case> cases;
  const Bytes photo = Photo();
  const Bytes good = Concat({photo, SefTrailer(SefBlocks())});
  cases.push_back({"SEF", good, good.size()});
  Bytes large = Concat({photo, SefTrailer(SefBlocks(150000))});
  cases.push_back({"SEF with a large block", large, large.size()});
  // The first search read starts behind the first block's 8-byte header.
  const std::size_t first = 8 + 14 + 13 + 8 + 16;
  // first = 59 covers two 8-byte block headers, the 14-byte id, 13 data bytes and the 16-byte id.
  // SEFH then starts at trailer offset kDataReadSize - 2 + 8, two bytes before the end of a read
  // that starts at 8, so its four bytes fall into two reads.
  Bytes split = Concat({photo, SefTrailer(SefBlocks(jpeg::kDataReadSize - 2 - first + 8))});
  cases.push_back({"SEF, SEFH split between reads", split, split.size()});
  // Drops the last two bytes of "SEFT".
  cases.push_back({"SEF, footer cut", Bytes(good.begin(), good.end() - 2), photo.size()});
  Bytes size = good;
  // The directory size sits just before "SEFT". Adding 12 claims one entry more than the count
  // states.
  AddU32(size, good.size() - 8, 12, false);
  cases.push_back({"SEF, directory size wrong", size, photo.size()});
  Bytes offset = good;
  // SEFH, version and count take 12 bytes, and the first entry's two 16-bit fields take 4 more. A
  // distance one smaller places the first block one byte into the trailer.
  AddU32(offset, Find(good, "SEFH") + 12 + 4, -1, false);
  cases.push_back({"SEF, block not at the trailer's start", offset, photo.size()});
  Bytes huge = Concat({photo, SefTrailer(SefBlocks(kPastSmallMax))});
  cases.push_back({"SEF past MaxSize", huge, photo.size(), kSmallMaxSize});
  // Stray "SEFH" in a block's data: a few are passed over, too many end the
  // search.
  Bytes decoys;
  for (int i = 0; i < 5; ++i) Append(decoys, Text("..SEFH.."));
  Bytes few = Concat({photo, SefTrailer({{"MotionPhoto_Data", decoys}})});
  cases.push_back({"SEF with stray SEFH in its data", few, few.size()});
  // Raises the strays to 5 + kMaxFooterCandidates, past the number the search passes over, so the
  // real directory is never reached.
  for (int i = 0; i < jpeg::kMaxFooterCandidates; ++i) Append(decoys, Text("..SEFH.."));
  Bytes many = Concat({photo, SefTrailer({{"MotionPhoto_Data", decoys}})});
  cases.push_back({"SEF behind too many stray SEFH", many, photo.size()});
  // A QDIOBS footer with no SEF trailer before it and filler behind it is not a trailer.
  Bytes unknown = Concat({photo, Text("QDIOBS"), Filler(200, 6)});
  cases.push_back({"unknown data behind the EOI", unknown, photo.size()});
  return cases;
}

std::vector<Case> PhotoMechanicCases() {
  std::vector<Case> cases;
  const Bytes photo = Photo();
  const Bytes trailer = PhotoMechanicTrailer({"\x00\x00\x00\x01", "tag", std::string(300, 'c')});
  const Bytes good = Concat({photo, trailer});
  cases.push_back({"Photo Mechanic", good, good.size()});
  // Cuts three bytes of "cbipcbbl".
  cases.push_back(
      {"Photo Mechanic, footer cut", Bytes(good.begin(), good.end() - 3), photo.size()});
  Bytes size = good;
  // The trailer size is the 4 bytes ahead of the 8-byte "cbipcbbl".
  AddU32(size, good.size() - 12, 1, true);
  cases.push_back({"Photo Mechanic, size off by one", size, photo.size()});
  Bytes record = good;
  record[photo.size() + 4] += 1;  // the first record's length
  cases.push_back({"Photo Mechanic, record length off by one", record, photo.size()});
  Bytes extended = good;
  // Byte 3 of a record is the high byte of its 16-bit length. Setting its top bit is the IPTC flag
  // for an extended-length dataset, which this case shows gets the trailer rejected.
  extended[photo.size() + 3] |= 0x80;
  cases.push_back({"Photo Mechanic, extended record length", extended, photo.size()});
  // One record more than jpeg::kMaxIptcRecords.
  std::vector<std::string> many(jpeg::kMaxIptcRecords + 1, "x");
  Bytes tooMany = Concat({photo, PhotoMechanicTrailer(many)});
  cases.push_back({"Photo Mechanic with too many records", tooMany, photo.size()});
  // 80 records of 30,000 bytes come to over 2,400,000 bytes, beyond 2048 KiB.
  Bytes big =
      Concat({photo, PhotoMechanicTrailer(std::vector<std::string>(80, std::string(30000, 'b')))});
  cases.push_back({"Photo Mechanic past MaxSize", big, photo.size(), kSmallMaxSize});
  Bytes chained =
      Concat({photo, AfcpTrailer(static_cast<std::uint32_t>(photo.size()), AfcpEntries(), true)});
  Append(chained, trailer);
  Append(chained, SefTrailer(SefBlocks()));
  cases.push_back({"AFCP, Photo Mechanic, SEF", chained, chained.size()});
  return cases;
}

std::vector<Case> MotionPhotoCases() {
  std::vector<Case> cases;
  const Bytes video = Mp4Video(Filler(3000, 51));
  const auto photo = [](const std::string& xmp) {
    return BuildJpeg({.jfif = false, .exif = true, .seed = 22, .xmp = xmp});
  };
  // whole chooses the expected end: the still plus the video, or the still alone when the video
  // must be left out.
  const auto add = [&](const std::string& name, const std::string& xmp, const Bytes& v, bool whole,
                       int maxSize = 16384) {
    const Bytes still = photo(xmp);
    const Bytes file = Concat({still, v});
    cases.push_back({name, file, whole ? file.size() : still.size(), maxSize});
  };
  // The XMP states the video's exact length. The cases below show the handler checks it against
  // the MP4's boxes behind the EOI.
  add("motion photo, MicroVideoOffset", MicroVideoXmp(video.size()), video, true);
  add("motion photo, container directory", ContainerXmp(video.size()), video, true);
  const Bytes large = Mp4Video(Filler(3000, 52), true);
  add("motion photo, 64-bit box size", MicroVideoXmp(large.size()), large, true);
  add("motion photo, length one short", MicroVideoXmp(video.size() - 1), video, false);
  add("motion photo, length one long", ContainerXmp(video.size() + 1), video, false);
  Bytes noFtyp = video;
  // Byte 4 is the first byte of the ftyp box type, so the first box is no longer ftyp.
  noFtyp[4] = 'x';
  add("motion photo, no ftyp first", MicroVideoXmp(video.size()), noFtyp, false);
  Bytes overshoot = video;
  // ftyp takes 24 bytes and free 16, so byte 43 is the low byte of mdat's big-endian size. One
  // more makes the box end one byte past the stated length.
  overshoot[24 + 16 + 3] += 1;  // the mdat box's size
  add("motion photo, box past the video", MicroVideoXmp(video.size()), overshoot, false);
  const Bytes huge = Mp4Video(Filler(kPastSmallMax, 53));
  add("motion photo past MaxSize", MicroVideoXmp(huge.size()), huge, false, kSmallMaxSize);
  // Without an XMP packet nothing states a video length, so the MP4 behind the EOI is left out.
  add("video without XMP", "", video, false);
  std::size_t primary = 0;
  // The index lists one further image and the XMP lists a video, which is appended behind that
  // image. The end must cover both.
  Bytes gainMap = BuildMultiPicture(
      {Preview(600, 54)}, false, [](auto&) {}, &primary, ContainerXmp(video.size()));
  Append(gainMap, video);
  cases.push_back({"MPF image then motion photo video", gainMap, gainMap.size()});
  return cases;
}

// Two IPTC datasets: record version 2, and a four-byte caption.
Bytes Iptc() {
  return {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02, 0x1C,
          0x02, 0xB7, 0x00, 0x04, 'C',  'P',  '_',  '2'};
}
std::vector<FotoStationRecord> FotoStationRecords() {
  return {{1, Iptc()}, {2, Filler(48, 61)}, {3, Preview(300, 62)}};
}

// first is the photo with the IPTC record alone. A record's bytes do not depend on where it sits,
// so first.size() is also where good's first record ends.
std::vector<Case> FotoStationCases() {
  std::vector<Case> cases;
  const Bytes photo = Photo();
  const Bytes good = Concat({photo, FotoStationTrailer(FotoStationRecords())});
  cases.push_back({"FotoStation, three records", good, good.size()});
  const Bytes first = Concat({photo, FotoStationTrailer({FotoStationRecords()[0]})});
  // Three bytes are cut from the last record's magic. The first two records are still taken,
  // unlike an MPF index, which is taken whole.
  cases.push_back({"FotoStation, last record cut", Bytes(good.begin(), good.end() - 3),
                   good.size() - FotoStationTrailer({FotoStationRecords()[2]}).size()});
  Bytes size = good;
  // Each record ends in kind (2 bytes), size (4) and magic (4), so first.size() - 8 is the first
  // record's size field.
  AddU32(size, first.size() - 8, 1, true);
  cases.push_back({"FotoStation, first record's size off by one", size, photo.size()});
  Bytes kind = good;
  // Kind 7 is none of 1 to 4.
  kind[first.size() - 10] = 0x00, kind[first.size() - 9] = 0x07;
  cases.push_back({"FotoStation, unknown record kind", kind, photo.size()});
  const Bytes noIptc = Concat({photo, FotoStationTrailer({{2, Filler(48, 63)}})});
  cases.push_back({"FotoStation records without IPTC first", noIptc, photo.size()});
  // The IPTC record must hold datasets alone; three bytes behind them reject it.
  const Bytes padded = Concat({photo, FotoStationTrailer({{1, Concat({Iptc(), Text("pad")})}})});
  cases.push_back({"FotoStation, bytes behind the IPTC datasets", padded, photo.size()});
  // The same datasets under kind 2 are rejected, so the kind field, not the content, makes a
  // record IPTC.
  const Bytes notIptc = Concat({photo, FotoStationTrailer({{2, Iptc()}})});
  cases.push_back(
      {"FotoStation, IPTC datasets in a record of another kind", notIptc, photo.size()});
  const Bytes huge =
      Concat({photo, FotoStationTrailer({{1, Iptc()}, {4, Filler(kPastSmallMax, 64)}})});
  // The IPTC record is kept and the oversized preview is left out, so the end is first.size().
  cases.push_back({"FotoStation preview past MaxSize", huge, first.size(), kSmallMaxSize});
  return cases;
}

std::vector<Case> VrdAndMieCases() {
  std::vector<Case> cases;
  const Bytes photo = Photo();
  const Bytes vrd = Concat({photo, VrdTrailer(Filler(2204, 71))});
  cases.push_back({"VRD", vrd, vrd.size()});
  cases.push_back({"VRD, footer cut", Bytes(vrd.begin(), vrd.end() - 50), photo.size()});
  Bytes length = vrd;
  // The 64-byte footer repeats the 20-byte signature and then the length. Changing that length
  // makes it disagree with the header's.
  AddU32(length, vrd.size() - 64 + 20, 1, true);
  cases.push_back({"VRD, lengths disagree", length, photo.size()});
  const Bytes hugeVrd = Concat({photo, VrdTrailer(Filler(kPastSmallMax, 72))});
  cases.push_back({"VRD past MaxSize", hugeVrd, photo.size(), kSmallMaxSize});
  for (bool big : {true, false}) {
    for (bool size64 : {false, true}) {
      // Both byte orders, each with a 32-bit and a 64-bit size field.
      const Bytes mie = Concat({photo, MieTrailer("Copyright 2006", big, size64)});
      cases.push_back({std::string("MIE, ") + (big ? "big" : "little") + "-endian, " +
                           (size64 ? "64" : "32") + "-bit size",
                       mie, mie.size()});
    }
  }
  const Bytes mie = Concat({photo, MieTrailer("Copyright 2006")});
  Bytes size = mie;
  // The trailer ends in the 4-byte size, the format byte and the size width, so mie.size() - 6 is
  // the 32-bit big-endian size.
  AddU32(size, mie.size() - 6, 1, true);
  cases.push_back({"MIE, size off by one", size, photo.size()});
  Bytes format = mie;
  // This is the format byte just before the last byte. It becomes 0x18, while the group began with
  // 0x10.
  format[mie.size() - 2] = 0x18;
  cases.push_back({"MIE, closing format differs from the group's", format, photo.size()});
  cases.push_back({"MIE, cut", Bytes(mie.begin(), mie.end() - 1), photo.size()});
  return cases;
}

std::vector<Case> SefAudioAndVivoCases() {
  std::vector<Case> cases;
  const Bytes photo = Photo();
  const Bytes sef = Concat({photo, SefTrailer({{"SoundShot_000", Text("<dummy wav file>")}})});
  // The clip is the SoundShot block's data, the 16 bytes of "<dummy wav file>". Its offsets count
  // from the photo's first byte.
  const auto clip = static_cast<std::uint32_t>(Find(sef, "<dummy"));
  const Bytes audio = Concat({sef, SefAudioDirectory({{clip, clip + 16}})});
  cases.push_back({"SEF with its audio directory", audio, audio.size()});
  // The clip's end lies far outside the data, so the directory is left out while the SEF trailer
  // before it is kept.
  const Bytes outside = Concat({sef, SefAudioDirectory({{clip, 0x7FFFFFFF}})});
  cases.push_back({"SEF audio clip past the directory", outside, sef.size()});
  Bytes size = audio;
  // The directory size sits just before the 6-byte "QDIOBS".
  AddU32(size, audio.size() - 10, 8, false);
  cases.push_back({"SEF audio directory size wrong", size, sef.size()});

  const std::string json = "{\"com.android.camera.hdr\":20737,\"version\":1000}";
  const Bytes vivo = Concat({photo, VivoTrailer(json)});
  cases.push_back({"vivo", vivo, vivo.size()});
  Bytes length = vivo;
  // The JSON length is the 4 bytes ahead of "cameralbum!".
  AddU32(length, Find(vivo, "cameralbum!") - 4, 1, true);
  cases.push_back({"vivo, JSON length off by one", length, photo.size()});
  // Puts one padding byte more than jpeg::kMaxVivoTail between "cameralbum!" and the closing
  // signature.
  const Bytes far = Concat({photo, VivoTrailer(json, jpeg::kMaxVivoTail + 1)});
  cases.push_back({"vivo, closing signature too far on", far, photo.size()});
  cases.push_back(
      {"vivo, closing signature cut", Bytes(vivo.begin(), vivo.end() - 2), photo.size()});
  return cases;
}

// Trailers of several programs one behind another, as a photo collects them
// when each program that touches it appends its own.
std::vector<Case> ChainCases() {
  const Bytes photo = Photo();
  Bytes file =
      Concat({photo, AfcpTrailer(static_cast<std::uint32_t>(photo.size()), AfcpEntries(), true)});
  for (const Bytes& part :
       {FotoStationTrailer({FotoStationRecords()[0], FotoStationRecords()[1]}),
        VrdTrailer(Filler(600, 81)), PhotoMechanicTrailer({"\x00\x00\x00\x01", "tag"}),
        MieTrailer("Copyright"), SefTrailer({{"SoundShot_000", Text("<dummy wav file>")}})})
    Append(file, part);
  // The audio offsets must be those of the finished chain, so the clip is looked up after every
  // trailer is appended.
  const auto clip = static_cast<std::uint32_t>(Find(file, "<dummy"));
  Append(file, SefAudioDirectory({{clip, clip + 16}}));
  Append(file, VivoTrailer("{\"version\":1000}"));
  std::vector<Case> cases{{"eight kinds of trailer in a row", file, file.size()}};
  // 84 filler bytes between the audio directory and the vivo trailer end the chain. Nothing behind
  // an unknown byte is taken, so the vivo trailer is lost.
  Bytes gap = Concat({Bytes(file.begin(), file.end() - VivoTrailer("{\"version\":1000}").size()),
                      Filler(84, 82), VivoTrailer("{\"version\":1000}")});
  cases.push_back({"unknown bytes inside the chain", gap,
                   file.size() - VivoTrailer("{\"version\":1000}").size()});
  return cases;
}

class JpegTrailer : public testing::Test {
 protected:
  // Routes the engine's events to the recorder so that log lines can be read back.
  void SetUp() override { engine.SetEventHandler(&events); }

  // Sets MaxSize from the case. Then, for each placement, it checks that the photo starts right
  // behind the prefix and has the expected length.
  void Expect(const Case& c) {
    ASSERT_TRUE(handler.SetIntProp("MaxSize", c.maxSize));
    for (const auto& p : jpegtest::kPlacements) {
      SCOPED_TRACE(c.name + ", " + p.name);
      // Filler and a second JPEG follow the file, so each case checks that the end stops short of
      // bytes that belong to nothing or to another image.
      MemoryStream stream(Concat({Filler(p.prefix, 7), c.file, Filler(5000, 8), BuildJpeg({})}));
      stream.SetPosition(p.position);
      bool found = false;
      std::int64_t start = -1, end = -1;
      // Clears the recorded events so each placement's log stands alone.
      events.Clear();
      ASSERT_TRUE(handler.FindStart(&stream, 512, &found, &start, &end));
      EXPECT_EQ(start, static_cast<std::int64_t>(p.prefix));
      EXPECT_EQ(end - start, static_cast<std::int64_t>(c.expected));
    }
  }

  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
  // The handler is built on the engine, so its log lines reach events.
  CJpegContentHandler handler{&engine};
};

// Each test runs one group of cases through Expect.
TEST_F(JpegTrailer, MultiPictureFiles) {
  for (const Case& c : MultiPictureCases()) Expect(c);
}
TEST_F(JpegTrailer, AfcpTrailers) {
  for (const Case& c : AfcpCases()) Expect(c);
}
TEST_F(JpegTrailer, SefTrailers) {
  for (const Case& c : SefCases()) Expect(c);
}

TEST_F(JpegTrailer, PhotoMechanicTrailers) {
  for (const Case& c : PhotoMechanicCases()) Expect(c);
}
TEST_F(JpegTrailer, MotionPhotos) {
  for (const Case& c : MotionPhotoCases()) Expect(c);
}
TEST_F(JpegTrailer, FotoStationRecords) {
  for (const Case& c : FotoStationCases()) Expect(c);
}
TEST_F(JpegTrailer, VrdAndMieTrailers) {
  for (const Case& c : VrdAndMieCases()) Expect(c);
}
TEST_F(JpegTrailer, SefAudioAndVivoTrailers) {
  for (const Case& c : SefAudioAndVivoCases()) Expect(c);
}
TEST_F(JpegTrailer, ChainsOfTrailers) {
  for (const Case& c : ChainCases()) Expect(c);
}

TEST_F(JpegTrailer, LogsWhatItTakes) {
  std::size_t primary = 0;
  Bytes file = BuildMultiPicture(
      {Preview(500, 3)}, false, [](auto&) {}, &primary);
  Append(file, SefTrailer(SefBlocks()));
  // 100 filler bytes follow, so the end found is not simply the end of the stream.
  MemoryStream stream(Concat({file, Filler(100, 1)}));
  bool found = false;
  std::int64_t start = -1, end = -1;
  ASSERT_TRUE(handler.FindStart(&stream, 512, &found, &start, &end));
  auto lines = events.LogTexts(1);
  ASSERT_GE(lines.size(), 2u);
  char mpf[60], sef[60];
  // The MPF line reports where the images end, which is where the SEF trailer starts. Both lines
  // use eight hex digits and are the last two lines, MPF first.
  std::snprintf(mpf, sizeof mpf, "Found MPF images up to 0x%08zX",
                file.size() - SefTrailer(SefBlocks()).size());
  std::snprintf(sef, sizeof sef, "Found SEF trailer up to 0x%08zX", file.size());
  EXPECT_EQ(lines[lines.size() - 2], mpf);
  EXPECT_EQ(lines.back(), sef);

  // An index that does not match the data says so; the file ends at its EOI.
  Bytes bad = BuildMultiPicture(
      {Preview(500, 3)}, false, [](auto& e) { e[1].size = 7; }, &primary);
  // An entry size of 7 cannot be the preview's, so the whole index is rejected.
  MemoryStream badStream(Concat({bad, Filler(100, 1)}));
  events.Clear();
  ASSERT_TRUE(handler.FindStart(&badStream, 512, &found, &start, &end));
  EXPECT_EQ(end, static_cast<std::int64_t>(primary));
  EXPECT_EQ(events.LogTexts(1).back(),
            "MPF index does not match the data behind the EOI - not followed");
}

// A window that holds only the photo and its trailer: FindEnd finds the same
// end, with offsets in the window.
TEST_F(JpegTrailer, FindEndTakesTrailersToo) {
  const Bytes photo = Photo();
  Bytes file =
      Concat({photo, AfcpTrailer(static_cast<std::uint32_t>(photo.size()), AfcpEntries(), true)});
  // The stream holds only the photo and its trailer, so its offsets start at the photo.
  MemoryStream window(file);
  std::int64_t end = -1;
  ASSERT_TRUE(handler.FindEnd(&window, 512, &end));
  // FindEnd reports the end behind the AFCP trailer, not behind the EOI.
  EXPECT_EQ(end, static_cast<std::int64_t>(file.size()));
}

}  // namespace
