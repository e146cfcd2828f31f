#pragma once
// Containers that hold other files byte for byte, built in code as the
// programs that write them lay them out: a compound file (the streams of a
// mail message's attachments, or of `gsf createole`, each starting at a
// 512-byte sector) and a stored zip whose members' data are aligned (as
// zipalign writes them). What they hold can then be found at block starts
// inside them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

namespace container_detail {

inline void PutLE(std::string& b, std::size_t at, std::uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

inline std::string LE(std::uint64_t v, int bytes) {
  std::string b(static_cast<std::size_t>(bytes), '\0');
  PutLE(b, 0, v, bytes);
  return b;
}

inline std::uint32_t Crc32(const std::string& data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : data) crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace container_detail

using NamedBytes = std::pair<std::string, std::string>;

// A version 3 compound file of 512-byte sectors: the streams, each from a
// sector start in the order given, then the directory (a root entry and one
// entry per stream, names of equal length in increasing order), the FAT and,
// past 109 FAT sectors, the extended table. Streams of 4096 bytes and more
// (smaller ones would belong in the mini stream).
inline std::string CompoundFile(const std::vector<NamedBytes>& streams) {
  using container_detail::PutLE;
  constexpr std::uint64_t kSector = 512;
  constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatMark = 0xFFFFFFFD,
                          kDifatMark = 0xFFFFFFFC;
  std::vector<std::uint32_t> first;
  std::uint32_t data = 0;
  for (const NamedBytes& s : streams) {
    first.push_back(data);
    data += static_cast<std::uint32_t>((s.second.size() + kSector - 1) / kSector);
  }
  const std::uint32_t dirSectors = static_cast<std::uint32_t>((streams.size() + 1 + 3) / 4);
  std::uint32_t fat = 1;
  std::uint32_t difat = 0;
  for (;;) {
    const std::uint32_t total = data + dirSectors + fat + difat;
    const std::uint32_t needFat = (total + 127) / 128;
    const std::uint32_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
    if (needFat == fat && needDifat == difat) break;
    fat = needFat;
    difat = needDifat;
  }
  const std::uint32_t dirAt = data;
  const std::uint32_t fatAt = dirAt + dirSectors;
  const std::uint32_t difatAt = fatAt + fat;
  const std::uint32_t total = difatAt + difat;
  std::string file((std::uint64_t{total} + 1) * kSector, '\0');
  const auto sector = [&](std::uint32_t s) { return (std::uint64_t{s} + 1) * kSector; };

  // Header.
  const char sig[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  file.replace(0, 8, sig, 8);
  PutLE(file, 24, 0x3E, 2);
  PutLE(file, 26, 3, 2);
  PutLE(file, 28, 0xFFFE, 2);
  PutLE(file, 30, 9, 2);
  PutLE(file, 32, 6, 2);
  PutLE(file, 44, fat, 4);
  PutLE(file, 48, dirAt, 4);
  PutLE(file, 56, 4096, 4);
  PutLE(file, 60, kEnd, 4);
  PutLE(file, 68, difat > 0 ? difatAt : kEnd, 4);
  PutLE(file, 72, difat, 4);
  for (std::uint32_t i = 0; i < 109; ++i) PutLE(file, 76 + 4 * i, i < fat ? fatAt + i : kFree, 4);
  // Extended table: 127 FAT sector numbers and the next sector's.
  for (std::uint32_t d = 0; d < difat; ++d) {
    const std::uint64_t at = sector(difatAt + d);
    for (std::uint32_t k = 0; k < 127; ++k) {
      const std::uint32_t i = 109 + d * 127 + k;
      PutLE(file, at + 4 * k, i < fat ? fatAt + i : kFree, 4);
    }
    PutLE(file, at + 508, d + 1 < difat ? difatAt + d + 1 : kEnd, 4);
  }
  // The streams.
  for (std::size_t i = 0; i < streams.size(); ++i)
    file.replace(sector(first[i]), streams[i].second.size(), streams[i].second);
  // Directory.
  const auto entry = [&](std::uint32_t index, const std::string& name, int type,
                         std::uint32_t right, std::uint32_t child, std::uint32_t start,
                         std::uint64_t size) {
    const std::uint64_t at = sector(dirAt) + 128 * std::uint64_t{index};
    for (std::size_t c = 0; c < name.size(); ++c) PutLE(file, at + 2 * c, static_cast<std::uint8_t>(name[c]), 2);
    PutLE(file, at + 64, 2 * (name.size() + 1), 2);
    file[at + 66] = static_cast<char>(type);
    file[at + 67] = 1;
    PutLE(file, at + 68, kFree, 4);
    PutLE(file, at + 72, right, 4);
    PutLE(file, at + 76, child, 4);
    PutLE(file, at + 116, start, 4);
    PutLE(file, at + 120, size, 8);
  };
  const std::uint32_t n = static_cast<std::uint32_t>(streams.size());
  entry(0, "Root Entry", 5, kFree, n > 0 ? 1 : kFree, kEnd, 0);
  for (std::uint32_t i = 0; i < n; ++i)
    entry(i + 1, streams[i].first, 2, i + 1 < n ? i + 2 : kFree, kFree,
          streams[i].second.empty() ? kEnd : first[i], streams[i].second.size());
  for (std::uint32_t e = n + 1; e < dirSectors * 4; ++e) {
    const std::uint64_t at = sector(dirAt) + 128 * std::uint64_t{e};
    PutLE(file, at + 68, kFree, 4);
    PutLE(file, at + 72, kFree, 4);
    PutLE(file, at + 76, kFree, 4);
  }
  // FAT: every chain runs sector by sector.
  std::vector<std::uint32_t> next(std::uint64_t{fat} * 128, kFree);
  const auto chain = [&](std::uint32_t from, std::uint32_t count) {
    for (std::uint32_t s = 0; s < count; ++s) next[from + s] = s + 1 < count ? from + s + 1 : kEnd;
  };
  for (std::size_t i = 0; i < streams.size(); ++i)
    chain(first[i], static_cast<std::uint32_t>((streams[i].second.size() + kSector - 1) / kSector));
  chain(dirAt, dirSectors);
  for (std::uint32_t i = 0; i < fat; ++i) next[fatAt + i] = kFatMark;
  for (std::uint32_t d = 0; d < difat; ++d) next[difatAt + d] = kDifatMark;
  for (std::uint32_t i = 0; i < fat; ++i)
    for (std::uint32_t k = 0; k < 128; ++k)
      PutLE(file, sector(fatAt + i) + 4 * k, next[std::uint64_t{i} * 128 + k], 4);
  return file;
}

namespace container_detail {

// A zip of the members stored, each member's data at a multiple of align
// bytes from the archive's start (see AlignedStoredZip), streamed or not
// (see StreamedStoredZip).
inline std::string StoredZip(const std::vector<NamedBytes>& members, std::size_t align,
                             bool streamed) {
  std::string zip;
  std::string directory;
  for (const NamedBytes& m : members) {
    const std::uint32_t crc = Crc32(m.second);
    const std::size_t offset = zip.size();
    std::size_t extra = 0;
    while ((offset + 30 + m.first.size() + extra) % align != 0 || (extra > 0 && extra < 6)) ++extra;
    const std::string sizes = LE(crc, 4) + LE(m.second.size(), 4) + LE(m.second.size(), 4);
    const std::string head =
        LE(streamed ? 20 : 10, 2) + LE(streamed ? 0x08 : 0, 2) + LE(0, 2) + LE(0, 2) + LE(0x21, 2);
    zip += LE(0x04034B50, 4) + head + (streamed ? std::string(12, '\0') : sizes) +
           LE(m.first.size(), 2) + LE(extra, 2) + m.first;
    if (extra > 0) zip += LE(0xD935, 2) + LE(extra - 4, 2) + LE(align, 2) + std::string(extra - 6, '\0');
    zip += m.second;
    if (streamed) zip += LE(0x08074B50, 4) + sizes;
    directory += LE(0x02014B50, 4) + LE(0x031E, 2) + head + sizes + LE(m.first.size(), 2) + LE(0, 2) +
                 LE(0, 2) + LE(0, 2) + LE(0, 2) + LE(0, 4) + LE(offset, 4) + m.first;
  }
  const std::size_t directoryAt = zip.size();
  zip += directory;
  zip += LE(0x06054B50, 4) + LE(0, 2) + LE(0, 2) + LE(members.size(), 2) + LE(members.size(), 2) +
         LE(directory.size(), 4) + LE(directoryAt, 4) + LE(0, 2);
  return zip;
}

}  // namespace container_detail

// A zip of the members stored (not compressed), each member's data at a
// multiple of align bytes from the archive's start: the local header's extra
// field is padded with an alignment record (id 0xD935), as zipalign does.
inline std::string AlignedStoredZip(const std::vector<NamedBytes>& members, std::size_t align) {
  return container_detail::StoredZip(members, align, false);
}

// A zip of the members stored as a writer that cannot seek back lays them
// out: flag bit 3 set and zeros for the CRC and sizes in each local header,
// the sizes only in a data descriptor (with its signature word) behind the
// data, as Java archivers and office suites write them. Finding where a
// member ends means searching its data for that descriptor.
inline std::string StreamedStoredZip(const std::vector<NamedBytes>& members) {
  return container_detail::StoredZip(members, 1, true);
}

}  // namespace zvtest
