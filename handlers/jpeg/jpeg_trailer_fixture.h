#pragma once
// Builds the data that follows a JPEG's end of image in the handler's
// tests: multi-picture files (an MPF index and its further images), the
// vendor trailers and motion-photo videos, as their writers lay them out.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_fixture.h"

namespace jpegtest {

// Appends the low `size` bytes of v in the given byte order.
inline void PutUnsigned(Bytes& out, std::uint32_t v, int size, bool big) {
  std::uint8_t bytes[4];
  for (int i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(v >> (big ? 8 * (size - 1 - i) : 8 * i));
  Append(out, Bytes(bytes, bytes + size));
}
inline void PutU16(Bytes& out, std::uint32_t v, bool big) { PutUnsigned(out, v, 2, big); }
inline void PutU32(Bytes& out, std::uint32_t v, bool big) { PutUnsigned(out, v, 4, big); }
inline void PutText(Bytes& out, const std::string& text) {
  Append(out, Bytes(text.begin(), text.end()));
}

struct MpfEntry {
  std::uint32_t size = 0;
  std::uint32_t offset = 0;  // from the index's TIFF header; 0 for the first image
};

// "MPF\0", TIFF header, IFD (version, number of images, entry table), entries.
inline Bytes MpfBody(const std::vector<MpfEntry>& entries, bool big) {
  Bytes out;
  PutText(out, std::string("MPF\0", 4));
  PutText(out, big ? std::string("MM\0*", 4) : std::string("II*\0", 4));
  PutU32(out, 8, big);
  PutU16(out, 3, big);
  PutU16(out, 0xB000, big), PutU16(out, 7, big), PutU32(out, 4, big), PutText(out, "0100");
  PutU16(out, 0xB001, big), PutU16(out, 4, big), PutU32(out, 1, big);
  PutU32(out, static_cast<std::uint32_t>(entries.size()), big);
  const std::uint32_t table = 8 + 2 + 3 * 12 + 4;
  PutU16(out, 0xB002, big), PutU16(out, 7, big);
  PutU32(out, static_cast<std::uint32_t>(16 * entries.size()), big), PutU32(out, table, big);
  PutU32(out, 0, big);  // no next IFD
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PutU32(out, i == 0 ? 0x20030000 : 0x00010002, big);
    PutU32(out, entries[i].size, big);
    PutU32(out, entries[i].offset, big);
    PutU32(out, 0, big);
  }
  return out;
}

// A primary image whose MPF index lists itself and previews, which follow
// it. patch may damage the entries before they are written.
template <typename Patch>
Bytes BuildMultiPicture(const std::vector<Bytes>& previews, bool big, Patch patch,
                        std::size_t* primarySize, const std::string& xmp = "") {
  std::vector<MpfEntry> entries(previews.size() + 1);
  JpegLayout layout;
  layout.exif = true;
  layout.xmp = xmp;
  layout.app2 = MpfBody(entries, big);
  Bytes primary = BuildJpeg(layout);
  const auto mpf =
      std::search(primary.begin(), primary.end(), layout.app2.begin(), layout.app2.begin() + 4);
  const std::size_t tiff = static_cast<std::size_t>(mpf - primary.begin()) + 4;
  entries[0].size = static_cast<std::uint32_t>(primary.size());
  std::size_t at = primary.size();
  for (std::size_t i = 0; i < previews.size(); ++i) {
    entries[i + 1] = {static_cast<std::uint32_t>(previews[i].size()),
                      static_cast<std::uint32_t>(at - tiff)};
    at += previews[i].size();
  }
  patch(entries);
  layout.app2 = MpfBody(entries, big);
  Bytes out = BuildJpeg(layout);
  *primarySize = out.size();
  for (const Bytes& p : previews) Append(out, p);
  return out;
}

struct TrailerEntry {
  std::string id;  // four characters
  Bytes data;
};

// An AFCP trailer whose header lies at offset at of the file: header,
// directory, the entries' data, footer pointing back at the header.
inline Bytes AfcpTrailer(std::uint32_t at, const std::vector<TrailerEntry>& entries, bool big) {
  Bytes out;
  PutText(out, big ? "AXS!" : "AXS*");
  PutU16(out, 1, big);
  PutU16(out, static_cast<std::uint32_t>(entries.size()), big);
  PutU32(out, 0, big);
  std::uint32_t offset = at + 12 + 12 * static_cast<std::uint32_t>(entries.size());
  for (const auto& e : entries) {
    PutText(out, e.id);
    PutU32(out, static_cast<std::uint32_t>(e.data.size()), big);
    PutU32(out, offset, big);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const auto& e : entries) Append(out, e.data);
  PutText(out, big ? "AXS!" : "AXS*");
  PutU32(out, at, big);
  PutU32(out, 0, big);
  return out;
}

// A SEF trailer: named data blocks, then the directory that points back at
// each (distance from "SEFH"), its size and "SEFT".
inline Bytes SefTrailer(const std::vector<TrailerEntry>& blocks) {
  Bytes out;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::uint16_t type = 0x0100;
  for (const auto& b : blocks) {
    const std::size_t begin = out.size();
    PutU16(out, 0, false);
    PutU16(out, type++, false);
    PutU32(out, static_cast<std::uint32_t>(b.id.size()), false);
    PutText(out, b.id);
    Append(out, b.data);
    spans.push_back({begin, out.size() - begin});
  }
  const std::size_t h = out.size();
  PutText(out, "SEFH");
  PutU32(out, 101, false);
  PutU32(out, static_cast<std::uint32_t>(blocks.size()), false);
  type = 0x0100;
  for (const auto& [begin, length] : spans) {
    PutU16(out, 0, false);
    PutU16(out, type++, false);
    PutU32(out, static_cast<std::uint32_t>(h - begin), false);
    PutU32(out, static_cast<std::uint32_t>(length), false);
  }
  PutU32(out, static_cast<std::uint32_t>(12 + 12 * blocks.size()), false);
  PutText(out, "SEFT");
  return out;
}

// A Photo Mechanic trailer: IPTC records, their size and "cbipcbbl".
inline Bytes PhotoMechanicTrailer(const std::vector<std::string>& values) {
  Bytes out;
  std::uint8_t dataset = 0xD1;
  for (const auto& v : values) {
    Append(out, {0x1C, 0x02, dataset++});
    PutU16(out, static_cast<std::uint32_t>(v.size()), true);
    PutText(out, v);
  }
  PutU32(out, static_cast<std::uint32_t>(out.size()), true);
  PutText(out, "cbipcbbl");
  return out;
}

// A FotoStation trailer: records of the given kinds (1 IPTC, 2 edits,
// 3 thumbnail, 4 preview), each its data, kind, size with footer and magic.
struct FotoStationRecord {
  std::uint16_t kind = 1;
  Bytes data;
};
inline Bytes FotoStationTrailer(const std::vector<FotoStationRecord>& records) {
  Bytes out;
  for (const auto& r : records) {
    Append(out, r.data);
    PutU16(out, r.kind, true);
    PutU32(out, static_cast<std::uint32_t>(r.data.size() + 10), true);
    Append(out, {0xA1, 0xB2, 0xC3, 0xD4});
  }
  return out;
}

// A VRD trailer: signature header with the data's length, data, and a
// 64-byte footer that repeats signature and length.
inline Bytes VrdTrailer(const Bytes& data) {
  const std::string signature("CANON OPTIONAL DATA\0", 20);
  Bytes out;
  PutText(out, signature);
  PutU32(out, 0x00010000, true);
  PutU32(out, static_cast<std::uint32_t>(data.size()), true);
  Append(out, data);
  PutText(out, signature);
  PutU32(out, static_cast<std::uint32_t>(data.size()), true);
  out.resize(out.size() + 40, 0);
  return out;
}

// An MIE trailer: the "0MIE" group with one text element, its terminators,
// "zmie" and the element that states the trailer's size (big-endian with
// format 0x10, little-endian with 0x18; 32 or 64 bits).
inline Bytes MieTrailer(const std::string& text, bool big = true, bool size64 = false) {
  const std::uint8_t format = big ? 0x10 : 0x18;
  Bytes out{'~', format, 0x04, 0xFE};
  PutText(out, "0MIE");
  Append(out, {'~', 0x10, 0x04, 0x00});
  PutText(out, "Meta");
  Append(out, {'~', 0x20, 0x04, static_cast<std::uint8_t>(text.size())});
  PutText(out, "Note");
  PutText(out, text);
  Append(out, {'~', 0, 0, 0, '~', 0, 0, 0, '~', 0, 4, 0});
  PutText(out, "zmie");
  const int sizeBytes = size64 ? 8 : 4;
  Append(out, {'~', 0, 0, static_cast<std::uint8_t>(sizeBytes + 2)});
  const auto total = static_cast<std::uint32_t>(out.size() + sizeBytes + 2);
  if (size64 && big) PutU32(out, 0, true);
  PutU32(out, total, big);
  if (size64 && !big) PutU32(out, 0, false);
  Append(out, {format, static_cast<std::uint8_t>(sizeBytes)});
  return out;
}

// The audio directory behind a SEF trailer: "QDIO", version, count, each
// clip's first and end offset in the file, the directory's size, "QDIOBS".
inline Bytes SefAudioDirectory(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& clips) {
  Bytes out;
  PutText(out, "QDIO");
  PutU32(out, 101, false);
  PutU32(out, static_cast<std::uint32_t>(clips.size()), false);
  for (const auto& [begin, end] : clips) PutU32(out, begin, false), PutU32(out, end, false);
  PutU32(out, static_cast<std::uint32_t>(out.size()), false);
  PutText(out, "QDIOBS");
  return out;
}

// A vivo trailer: "vivo", JSON text, its length, "cameralbum!", padding
// and the closing signature.
inline Bytes VivoTrailer(const std::string& json, std::size_t padding = 16) {
  Bytes out;
  PutText(out, "vivo" + json);
  PutU32(out, static_cast<std::uint32_t>(json.size()), true);
  PutText(out, "cameralbum!");
  out.resize(out.size() + padding, 0);
  Append(out, {0xFF, 0xFF, 0xFF, 0xFF, 0x1B, 0x2A, 0x39, 0x48, 0x57, 0x66, 0x75, 0x84, 0x93, 0xA2,
               0xB1});
  return out;
}

// An MP4 file: "ftyp", a "free" box and an "mdat" box holding payload bytes
// (with a 64-bit size when large is set).
inline Bytes Mp4Video(const Bytes& payload, bool large = false) {
  Bytes out;
  PutU32(out, 24, true);
  PutText(out, "ftypisom");
  PutU32(out, 0x200, true);
  PutText(out, "isommp41");
  PutU32(out, 16, true);
  PutText(out, "free");
  out.resize(out.size() + 8, 0);
  if (large) {
    PutU32(out, 1, true);
    PutText(out, "mdat");
    PutU32(out, 0, true);
    PutU32(out, static_cast<std::uint32_t>(16 + payload.size()), true);
  } else {
    PutU32(out, static_cast<std::uint32_t>(8 + payload.size()), true);
    PutText(out, "mdat");
  }
  Append(out, payload);
  return out;
}

// XMP packets that state a motion-photo video's length: the camera's
// MicroVideoOffset attribute, or a container directory.
inline std::string MicroVideoXmp(std::size_t length) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description GCamera:MicroVideo=\"1\" "
         "GCamera:MicroVideoVersion=\"1\" GCamera:MicroVideoOffset=\"" +
         std::to_string(length) + "\"/></rdf:RDF></x:xmpmeta>";
}
inline std::string ContainerXmp(std::size_t length) {
  return "<x:xmpmeta><rdf:RDF><rdf:Description><Container:Directory><rdf:Seq>"
         "<rdf:li><Container:Item Item:Mime=\"image/jpeg\" Item:Semantic=\"Primary\" "
         "Item:Length=\"0\"/></rdf:li><rdf:li><Container:Item Item:Mime=\"video/mp4\" "
         "Item:Semantic=\"MotionPhoto\" Item:Length=\"" +
         std::to_string(length) +
         "\"/></rdf:li></rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>";
}

}  // namespace jpegtest
