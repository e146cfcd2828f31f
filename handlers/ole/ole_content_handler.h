#pragma once
// COLEContentHandler: compound documents (Word, Excel and PowerPoint files of
// the 97-2003 kind). FindStart recognises the 8-byte signature and opens the
// file; FindEnd measures it from its file allocation table; GetMimeType
// tells the three kinds apart by the names in the file's directory.
//
// Integer properties (defined in this order): "MinSize" and "MaxSize" KiB
// (the end is not bounded by them), "MaxBBDBlocks", the largest count of FAT
// sectors a file may have.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class COLEContentHandler : public CContentHandlerBase {
 public:
  // Registers the handler with engine as its last step (not when engine is
  // null, as in fuzz targets).
  explicit COLEContentHandler(CZorvanta* engine);

  // True with *found and *start (the block) when the block begins with
  // D0 CF 11 E0 A1 B1 1A E1; *end stays unset. Reads 8 bytes.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // window: begins at the file, at its position pos. True with *end = pos +
  // the end of the highest sector that the FAT uses or describes as used.
  // The FAT sectors come from the header's table (the first 109) and the
  // extended-table chain; sectors are 512 or 4096 bytes as the header says.
  // False when the window holds less than 876 bytes, the FAT count exceeds
  // "MaxBBDBlocks", the sector size is another, a FAT or extended-table
  // sector lies outside the window, or the extended chain loops or ends
  // early. The end may lie past the window.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // Always false; *start is not written.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
  // file: positioned at its start. The type of the first 64-byte-aligned
  // record that begins with "Word" (application/msword), "Power"
  // (application/x-mspowerpoint) or "Workb" (application/x-msexcel) in
  // UTF-16LE, tested in that order; false, buffer untouched, when none does.
  bool GetMimeType(CDataStream* file, char* buffer) override;

 private:
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint32_t> fatSectors_;  // the FAT's sector numbers, in order
  std::vector<std::uint8_t> sector_;       // one FAT or extended-table sector
};
