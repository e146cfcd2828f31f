#pragma once
// CTiffAnalyzer: completes a walked CTiff. It follows the directories that
// entries point to (SubIFDs, the Exif IFD, a MakerNote), tells the camera raw
// kind from the tags present, and grows the reader's extent over the data the
// entries point to, the strips and the tiles. It only reads the stream and
// writes no log lines of its own.
//
// Offsets and sizes taken from the file are handled in 64 bits; an array is
// read only when it lies wholly within the stream and is at most
// kMaxArrayBytes long. The work stays in proportion to the file's bytes
// whatever its entries say: an array that many entries point to (the strip
// offsets and counts of many directories sharing one array, say) is read and
// checked once, and arrays that overlap one another at shifted offsets may
// read the bytes they cover at most kArrayReadsPerByte times over (past
// that, the file is refused).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tiff.h"

class CDataStream;

class CTiffAnalyzer {
 public:
  // Subtypes; each selects a MIME type.
  static constexpr int kNone = -1;
  static constexpr int kCR2 = 1;
  static constexpr int kNEF = 2;
  static constexpr int kDCR = 3;
  static constexpr int kKDC = 4;
  static constexpr int kPlainTiff = 5;
  static constexpr int kDNG = 6;
  // Largest out-of-line array read in one piece, in bytes.
  static constexpr std::int64_t kMaxArrayBytes = 4 << 20;
  // Array bytes read per byte the arrays cover, beyond one array's size.
  static constexpr std::int64_t kArrayReadsPerByte = 2;

  // tiff: walked with CTiff::ReadDirectories; not owned, kept alive by the
  // caller while the analyzer is used.
  explicit CTiffAnalyzer(CTiff* tiff) : Tiff(tiff) {}

  // Sub-directories, subtype, tag data, strips (not for KDC) and tiles, in
  // this order; false at the first step that fails (what it did stays).
  bool Analyze();
  bool IsValid() const { return true; }
  // The MIME type of the subtype; "image/tiff" when none was recognised.
  std::string GetMimeType() const;
  int GetSubtype() const { return Subtype; }

  bool ReadSubDirectories();
  bool DetectSubtype();
  bool AddTagDataExtent();
  bool AddStripExtents();
  // Grows the extent to offsets[i] + byteCounts[i] for every i of the longer
  // list (a missing value counts 0); both lists read as ReadValues reads them. Strips
  // and tiles alike.
  bool AddStripExtent(const CTiffIFD* byteCounts, const CTiffIFD* offsets);
  // Appends the entry's BYTE, SHORT, SSHORT, LONG or SLONG values; false for
  // another type or data that cannot be read.
  bool ReadValues(const CTiffIFD* entry, std::vector<std::uint32_t>* values);
  // The first TileOffsets and TileByteCounts entries of the file, paired as
  // AddStripExtent pairs strips.
  bool AddTileExtent();

 private:
  // The entry's values as the file packs them (its field's bytes when
  // inline); false for a type that holds no offsets or counts, or data that
  // cannot be read.
  bool ReadPacked(const CTiffIFD* entry, std::vector<std::uint8_t>* bytes);
  // Reads size bytes at file offset into out, checked against the stream,
  // kMaxArrayBytes and kArrayReadsPerByte first; grows the extent over them.
  bool ReadArray(std::int64_t offset, std::int64_t size, std::vector<std::uint8_t>* out);
  // Whether an entry's values (where they lie, how many, their type) were
  // taken before under this key: what they did to the file is done.
  bool SeenBefore(const CTiffIFD* entry, std::uint8_t use);
  bool SeenBefore(const CTiffIFD* first, const CTiffIFD* second, std::uint8_t use);

  CTiff* Tiff;
  int Subtype = kNone;
  // The entries' values taken so far, by use, value field or offset, count
  // and type (of one entry, or of a pair).
  std::set<std::array<std::uint64_t, 3>> Seen;
  // Array bytes read, and the stretches of the file they cover (start to
  // end, merged).
  std::int64_t ArrayBytesRead = 0;
  std::map<std::int64_t, std::int64_t> Covered;
  std::int64_t CoveredBytes = 0;
};

// The end search that every handler of the TIFF family runs: walks the
// directories of the file at the stream's position and analyzes them. On
// success the reader (its Extent is the file's length from that position)
// and its analyzer are handed out; on failure both stay empty and the
// reader's lines have gone to log.
bool MeasureTiff(CDataStream* stream, CLogHandler* log, CTiff::EntryTrace trace,
                 std::unique_ptr<CTiff>* reader, std::unique_ptr<CTiffAnalyzer>* analyzer);
