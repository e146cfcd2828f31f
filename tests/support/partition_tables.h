#pragma once
// Partition tables built in code for the volume layer's and the drive list's
// tests: the first sectors of a whole disk of 512-byte sectors that holds an
// MBR (DOS) table or a GPT (behind its protective MBR), and nothing else.
// Partitions are given as (first sector, sector count); the caller keeps
// them within the disk.

#include <cstdint>
#include <vector>

namespace zvtest {

struct PartitionSpan {
  std::uint32_t first = 0;
  std::uint32_t sectors = 0;
  std::uint8_t mbrType = 0x0C;  // FAT32 (LBA); 0x06 FAT16, 0x83 Linux
};

namespace partition_detail {

inline void PutLE(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The IEEE CRC-32 that GPT uses (reflected, as zlib's crc32).
inline std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Sector 0 with the four primary entries (at most four spans).
inline std::vector<std::uint8_t> MbrSector(const std::vector<PartitionSpan>& spans) {
  std::vector<std::uint8_t> sector(512, 0);
  PutLE(sector, 440, 0x5A56C0DE, 4);  // disk signature
  for (std::size_t i = 0; i < spans.size() && i < 4; ++i) {
    const std::size_t entry = 446 + 16 * i;
    sector[entry + 4] = spans[i].mbrType;
    PutLE(sector, entry + 8, spans[i].first, 4);
    PutLE(sector, entry + 12, spans[i].sectors, 4);
  }
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

}  // namespace partition_detail

// Sector 0 of a disk with an MBR that lists spans (up to four).
inline std::vector<std::uint8_t> MbrDisk(const std::vector<PartitionSpan>& spans) {
  return partition_detail::MbrSector(spans);
}

// Sectors 0 to 33 of a disk of diskSectors sectors with a GPT that lists
// spans (its primary header and entry array; a reader that finds them valid
// needs no backup).
inline std::vector<std::uint8_t> GptDisk(std::uint64_t diskSectors,
                                         const std::vector<PartitionSpan>& spans) {
  using partition_detail::PutLE;
  constexpr std::size_t kEntries = 128, kEntrySize = 128;
  std::vector<std::uint8_t> disk = partition_detail::MbrSector(
      {{1, static_cast<std::uint32_t>(diskSectors - 1), 0xEE}});
  disk.resize(34 * 512, 0);
  std::uint8_t* array = disk.data() + 2 * 512;
  for (std::size_t i = 0; i < spans.size() && i < kEntries; ++i) {
    std::uint8_t* e = array + i * kEntrySize;
    // Type: Microsoft basic data, EBD0A0A2-B9E5-4433-87C0-68B6B72699C7.
    const std::uint8_t type[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                   0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    for (int k = 0; k < 16; ++k) e[k] = type[k];
    for (int k = 0; k < 16; ++k) e[16 + k] = static_cast<std::uint8_t>(0x11 * (i + 1) + k);
    std::vector<std::uint8_t> fields(16, 0);
    PutLE(fields, 0, spans[i].first, 8);
    PutLE(fields, 8, std::uint64_t{spans[i].first} + spans[i].sectors - 1, 8);
    for (int k = 0; k < 16; ++k) e[32 + k] = fields[k];
  }
  std::vector<std::uint8_t> header(512, 0);
  const char signature[] = "EFI PART";
  for (int k = 0; k < 8; ++k) header[k] = static_cast<std::uint8_t>(signature[k]);
  PutLE(header, 8, 0x00010000, 4);  // revision 1.0
  PutLE(header, 12, 92, 4);         // header size
  PutLE(header, 24, 1, 8);          // this header's sector
  PutLE(header, 32, diskSectors - 1, 8);
  PutLE(header, 40, 34, 8);  // first usable sector
  PutLE(header, 48, diskSectors - 34, 8);
  for (int k = 0; k < 16; ++k) header[56 + k] = static_cast<std::uint8_t>(0xA0 + k);
  PutLE(header, 72, 2, 8);  // entry array's sector
  PutLE(header, 80, kEntries, 4);
  PutLE(header, 84, kEntrySize, 4);
  PutLE(header, 88, partition_detail::Crc32(array, kEntries * kEntrySize), 4);
  PutLE(header, 16, partition_detail::Crc32(header.data(), 92), 4);
  for (std::size_t k = 0; k < 512; ++k) disk[512 + k] = header[k];
  return disk;
}

}  // namespace zvtest
