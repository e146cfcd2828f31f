/*
 * Analyzes a reader whose directories have been walked. Analyze resets its own state, follows
 * SubIFD, Exif and MakerNote pointers to read more directories and refuses a file that hit the
 * directory limit. It then names the camera subtype from the tags present, and grows the reader's
 * extent by out-of-line tag data and by strip and tile arrays. Every array read goes through
 * ReadArray, which checks it against the stream size and budgets repeated reads against the
 * distinct bytes covered, using Covered, CoveredBytes and ArrayBytesRead. Seen keeps an array
 * shared by several entries from being taken twice. MeasureTiff runs the whole sequence and hands
 * over the reader and analyzer only on success.
 */
#include "tiff_analyzer.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "tiff.h"

namespace {

// Tags, by the names of TIFF 6.0, TIFF/EP, Exif and DNG where they have one.
enum Tag : std::uint16_t {
  kStripOffsets = 273,
  kStripByteCounts = 279,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kSubIFDs = 330,
  kKodak33405 = 33405,
  kCFARepeatPatternDim = 33421,
  kCFAPatternEP = 33422,
  kKodak33424 = 33424,
  kKodak33425 = 33425,
  kIPTC = 33723,
  kTag34310 = 34310,
  kExifIFD = 34665,
  kComponentsConfiguration = 37121,
  kFocalPlaneXResolution = 37390,
  kFocalPlaneYResolution = 37391,
  kFocalPlaneResolutionUnit = 37392,
  kExposureIndex = 37397,
  kKodak37400 = 37400,
  kMakerNote = 37500,
  kInteroperabilityIFD = 40965,
  kSensingMethod = 41495,
  kCFAPatternExif = 41730,
  kDNGVersion = 50706,
};

// Only the integer types that IntegerWidth accepts are named here.
enum FieldType : std::uint16_t {
  kByte = 1,
  kShort = 3,
  kLong = 4,
  kSShort = 8,
  kSLong = 9,
};

// Bytes of one value of a type that can hold offsets or counts; 0 otherwise.
int IntegerWidth(std::uint16_t type) {
  // A width of 0, for rational, floating or text types, makes ReadPacked refuse the entry and
  // makes ReadSubDirectories fail.
  switch (type) {
    case kByte:
      return 1;
    case kShort:
    case kSShort:
      return 2;
    case kLong:
    case kSLong:
      return 4;
    default:
      return 0;
  }
}

// The i-th of packed values of width 1, 2 or 4 in the file's byte order.
std::uint32_t ValueAt(const std::vector<std::uint8_t>& bytes, int width, bool big, std::size_t i) {
  // The caller keeps i below bytes.size() / width. For example, width 2 and i 3 read bytes 6 and
  // 7.
  const std::uint8_t* p = bytes.data() + i * static_cast<std::size_t>(width);
  if (width == 1) return *p;
  if (width == 2) return SpanReader::Decode<std::uint16_t>(p, big);
  return SpanReader::Decode<std::uint32_t>(p, big);
}

// What an entry's values were taken for (CTiffAnalyzer::SeenBefore).
constexpr std::uint8_t kSubDirectoryArray = 1;
// The pair key keeps the use in its low byte, so it never equals the key of a single entry, whose
// first field is 1.
constexpr std::uint8_t kStripArrays = 2;

// Counts the listed tags that appear anywhere in the file, in any directory. A tag that repeats
// counts once.
std::size_t CountPresent(const CTiff& tiff, std::initializer_list<std::uint16_t> tags) {
  return static_cast<std::size_t>(std::count_if(tags.begin(), tags.end(), [&](std::uint16_t t) {
    return tiff.EntriesByTag.count(t) != 0;
  }));
}

const CTiffIFD* FirstOf(const CTiff& tiff, std::uint16_t tag) {
  auto it = tiff.EntriesByTag.find(tag);
  return it == tiff.EntriesByTag.end() ? nullptr : it->second;
}

}  // namespace

std::string CTiffAnalyzer::GetMimeType() const {
  switch (Subtype) {
    case kCR2:
      return "image/x-cr2";
    case kNEF:
      return "image/x-nef";
    case kDCR:
      return "image/x-dcr";
    case kKDC:
      return "image/x-kdc";
    case kDNG:
      return "image/x-dng";
    default:
      return "image/tiff";
  }
}

// Every member is reset first, so Analyze can run again on the same reader.
bool CTiffAnalyzer::Analyze() {
  Subtype = kNone;
  Seen.clear();
  Covered.clear();
  CoveredBytes = 0;
  ArrayBytesRead = 0;
  // Subdirectories come first, because subtype tags and the strip arrays of Exif and sub-image
  // directories are only indexed once those directories are read.
  if (!ReadSubDirectories()) return false;
  // A file that ran into the reader's directory limit is not trusted.
  if (Tiff->LimitExceeded()) return false;
  // The subtype must be known before the extents: KDC changes how StripOffsets is measured and
  // skips the strip arrays altogether.
  DetectSubtype();
  AddTagDataExtent();
  if (Subtype != kKDC && !AddStripExtents()) return false;
  if (Tiff->EntriesByTag.count(kTileOffsets) != 0 && Tiff->EntriesByTag.count(kTileByteCounts) != 0 &&
      !AddTileExtent()) {
    return false;
  }
  return true;
}

// The key is the use plus the type, count and offset, so two entries that describe the same array
// match. Returns true when the key was already present.
bool CTiffAnalyzer::SeenBefore(const CTiffIFD* entry, std::uint8_t use) {
  const TTIFFIFD& e = entry->Entry;
  return !Seen.insert({use, std::uint64_t{e.FieldType} << 32 | e.Count, e.ValueOffset}).second;
}

bool CTiffAnalyzer::SeenBefore(const CTiffIFD* first, const CTiffIFD* second, std::uint8_t use) {
  const TTIFFIFD& a = first->Entry;
  const TTIFFIFD& b = second->Entry;
  return !Seen.insert({std::uint64_t{use} | std::uint64_t{a.FieldType} << 8 |
                           std::uint64_t{b.FieldType} << 24,
                       std::uint64_t{a.ValueOffset} << 32 | b.ValueOffset,
                       std::uint64_t{a.Count} << 32 | b.Count})
              .second;
}

bool CTiffAnalyzer::ReadArray(std::int64_t offset, std::int64_t size,
                              std::vector<std::uint8_t>* out) {
  const std::int64_t at = Tiff->Start + offset;
  const std::int64_t left = Tiff->Stream->GetSize() - at;
  // The offset is an unsigned 32-bit number, so at is never below Start. A size larger than the
  // bytes left in the stream fails before any budget is spent.
  if (size < 0 || size > kMaxArrayBytes || at < 0 || left < size) return false;
  // The stretch it covers joins those covered before.
  std::int64_t from = offset;
  std::int64_t to = offset + size;
  auto it = Covered.upper_bound(from);
  if (it != Covered.begin() && std::prev(it)->second >= from) --it;
  while (it != Covered.end() && it->first <= to) {
    from = std::min(from, it->first);
    to = std::max(to, it->second);
    CoveredBytes -= it->second - it->first;
    it = Covered.erase(it);
  }
  Covered.emplace(from, to);
  CoveredBytes += to - from;
  ArrayBytesRead += size;
  // Reading the same bytes again spends budget without covering more. The total read may be at
  // most kArrayReadsPerByte times the distinct bytes covered, plus one largest array. The budget
  // is charged before the read, so a failed read still counts.
  if (ArrayBytesRead > kArrayReadsPerByte * CoveredBytes + kMaxArrayBytes) return false;
  out->resize(static_cast<std::size_t>(size));
  StreamCursor cursor(Tiff->Stream, at);
  if (!cursor.ReadBytes(out->data(), size)) return false;
  Tiff->GrowExtent(offset + size);
  return true;
}

bool CTiffAnalyzer::ReadSubDirectories() {
  // Only the entries present now are followed: one level of pointers, plus
  // the next-directory chains of the directories reached.
  const std::multimap<std::uint16_t, CTiffIFD*> snapshot = Tiff->EntriesByTag;
  const bool big = !Tiff->LittleEndian;
  for (const auto& [tag, entry] : snapshot) {
    if (tag != kSubIFDs && tag != kExifIFD && tag != kMakerNote) continue;
    const TTIFFIFD& e = entry->Entry;
    // Inline data means the value field itself is the single directory offset.
    if (entry->IsInline()) {
      if (!Tiff->ProcessDirectory(static_cast<std::int64_t>(e.ValueOffset))) return false;
    } else if (!SeenBefore(entry, kSubDirectoryArray)) {
      const int width = IntegerWidth(e.FieldType);
      std::vector<std::uint8_t> bytes;
      // An array whose type cannot hold offsets fails the whole analysis.
      if (!ReadArray(e.ValueOffset, entry->GetDataSize(), &bytes) || width == 0) return false;
      for (std::size_t i = 0; i < bytes.size() / static_cast<std::size_t>(width); ++i)
        Tiff->AddPendingDirectory(ValueAt(bytes, width, big, i));
    }
    // This drains every queued offset, including links that the directories just read have added.
    // Failures inside ProcessDirectory are ignored, but an offset with fewer than 2 stream bytes
    // left for its count fails the analysis.
    while (!Tiff->PendingOffsets.empty()) {
      const std::int64_t offset = *Tiff->PendingOffsets.begin();
      Tiff->PendingOffsets.erase(Tiff->PendingOffsets.begin());
      if (Tiff->Stream->GetSize() - (Tiff->Start + offset) < 2) return false;
      Tiff->ProcessDirectory(offset);
    }
  }
  return true;
}

// The first match wins. For example, a file with ComponentsConfiguration and InteroperabilityIFD
// is CR2 even if it also carries three CFA tags. A file that matches none stays kNone.
bool CTiffAnalyzer::DetectSubtype() {
  const CTiff& t = *Tiff;
  if (CountPresent(t, {kComponentsConfiguration, kInteroperabilityIFD}) == 2) {
    Subtype = kCR2;
  } else if (CountPresent(t, {kCFARepeatPatternDim, kCFAPatternEP, kSensingMethod,
                              kCFAPatternExif}) >= 3) {
    Subtype = kNEF;
  } else if (CountPresent(t, {kKodak33425, kKodak37400}) == 2) {
    Subtype = kKDC;
  } else if (CountPresent(t, {kKodak33405, kKodak33424, kFocalPlaneXResolution,
                              kFocalPlaneYResolution, kFocalPlaneResolutionUnit,
                              kExposureIndex}) >= 5) {
    Subtype = kDCR;
  } else if (CountPresent(t, {kTag34310, kIPTC, kTileOffsets, kTileByteCounts}) == 4) {
    Subtype = kPlainTiff;
  } else if (CountPresent(t, {kDNGVersion, kTileOffsets, kTileByteCounts}) == 3) {
    Subtype = kDNG;
  }
  return true;
}

// Only out-of-line data counts. For example, 3 RATIONALs at 0x1000 raise the extent to at least
// 0x1018.
bool CTiffAnalyzer::AddTagDataExtent() {
  for (const auto& [tag, entry] : Tiff->EntriesByTag) {
    const std::int64_t size = entry->GetDataSize();
    if (size <= 4) continue;
    const std::int64_t offset = entry->Entry.ValueOffset;
    // KDC files count their StripOffsets data by values, not bytes.
    const std::int64_t length =
        (Subtype == kKDC && tag == kStripOffsets) ? std::int64_t{entry->Entry.Count} : size;
    Tiff->GrowExtent(offset + length);
  }
  return true;
}

bool CTiffAnalyzer::AddStripExtents() {
  for (const CTiffDirectory* directory : Tiff->Directories) {
    const CTiffIFD* offsets = nullptr;
    const CTiffIFD* byteCounts = nullptr;
    // When a directory repeats a tag, the last entry of it in entry order is used.
    for (const CTiffIFD& entry : directory->Entries) {
      if (entry.Entry.Tag == kStripOffsets) offsets = &entry;
      if (entry.Entry.Tag == kStripByteCounts) byteCounts = &entry;
    }
    if (offsets == nullptr || byteCounts == nullptr) continue;
    // Directories sharing their strips' arrays add nothing more.
    if (SeenBefore(byteCounts, offsets, kStripArrays)) continue;
    if (!AddStripExtent(byteCounts, offsets)) return false;
  }
  return true;
}

// Pairs the i-th offset with the i-th count. A shorter array gives 0 for its missing values. For
// example, counts {100, 200} with starts {0x800, 0x900} give a furthest end of 0x9C8. ReadPacked
// refuses a width of 0 before the divisions below.
bool CTiffAnalyzer::AddStripExtent(const CTiffIFD* byteCounts, const CTiffIFD* offsets) {
  const TTIFFIFD& a = byteCounts->Entry;
  const TTIFFIFD& b = offsets->Entry;
  const int countWidth = IntegerWidth(a.FieldType);
  const int startWidth = IntegerWidth(b.FieldType);
  std::vector<std::uint8_t> counts;
  std::vector<std::uint8_t> others;
  if (!ReadPacked(byteCounts, &counts)) return false;
  // Offsets and counts in one array (a hostile file's) are read once.
  const bool same =
      a.FieldType == b.FieldType && a.Count == b.Count && a.ValueOffset == b.ValueOffset;
  if (!same && !ReadPacked(offsets, &others)) return false;
  const std::vector<std::uint8_t>& starts = same ? counts : others;
  const bool big = !Tiff->LittleEndian;
  const std::size_t countValues = counts.size() / static_cast<std::size_t>(countWidth);
  const std::size_t startValues = starts.size() / static_cast<std::size_t>(startWidth);
  // Values are taken straight from the packed bytes: an array of a million
  // entries is decoded once, into nothing.
  std::int64_t furthest = 0;
  for (std::size_t i = 0; i < std::max(countValues, startValues); ++i) {
    const std::int64_t count = i < countValues ? ValueAt(counts, countWidth, big, i) : 0;
    const std::int64_t start = i < startValues ? ValueAt(starts, startWidth, big, i) : 0;
    // Ends past what a file can address are left out, as GrowExtent does.
    if (start + count <= CTiff::kAddressableBytes) furthest = std::max(furthest, start + count);
  }
  Tiff->GrowExtent(furthest);
  return true;
}

// Returns the entry's values as packed bytes in file order, from the value field when they fit in
// it, otherwise from the file. A type that cannot hold integers is refused.
bool CTiffAnalyzer::ReadPacked(const CTiffIFD* entry, std::vector<std::uint8_t>* bytes) {
  const TTIFFIFD& e = entry->Entry;
  if (IntegerWidth(e.FieldType) == 0) return false;
  if (entry->IsInline()) {
    // The field's four bytes, back in file order, so that the values are
    // taken left-justified as the file lays them out.
    const bool big = !Tiff->LittleEndian;
    std::uint8_t field[4];
    for (int i = 0; i < 4; ++i) {
      // For example, a big-endian SHORT 0x0123 is stored as ValueOffset 0x01230000 and gives the
      // bytes 01 23. A little-endian 0x00000123 gives the bytes 23 01.
      const int shift = big ? 24 - 8 * i : 8 * i;
      field[i] = static_cast<std::uint8_t>(e.ValueOffset >> shift);
    }
    bytes->assign(field, field + entry->GetDataSize());
    return true;
  }
  return ReadArray(e.ValueOffset, entry->GetDataSize(), bytes);
}

// Appends to values without clearing it first.
bool CTiffAnalyzer::ReadValues(const CTiffIFD* entry, std::vector<std::uint32_t>* values) {
  std::vector<std::uint8_t> bytes;
  if (!ReadPacked(entry, &bytes)) return false;
  const int width = IntegerWidth(entry->Entry.FieldType);
  for (std::size_t i = 0; i < bytes.size() / static_cast<std::size_t>(width); ++i)
    values->push_back(ValueAt(bytes, width, !Tiff->LittleEndian, i));
  return true;
}

// Takes the first entry that EntriesByTag finds for each tag, so one pair of arrays is measured
// even when several directories have tiles.
bool CTiffAnalyzer::AddTileExtent() {
  const CTiffIFD* offsets = FirstOf(*Tiff, kTileOffsets);
  const CTiffIFD* byteCounts = FirstOf(*Tiff, kTileByteCounts);
  if (offsets == nullptr || byteCounts == nullptr) return false;
  // Tiles pair like strips: each array by its declared type (writers store
  // counts that fit in 16 bits as SHORTs), inline or out of line, the i-th
  // offset with the i-th count.
  return AddStripExtent(byteCounts, offsets);
}

// On failure both outputs are left untouched and the new reader is freed. The analyzer holds the
// reader's raw pointer, so the two are handed over together.
bool MeasureTiff(CDataStream* stream, CLogHandler* log, CTiff::EntryTrace trace,
                 std::unique_ptr<CTiff>* reader, std::unique_ptr<CTiffAnalyzer>* analyzer) {
  auto walked = std::make_unique<CTiff>(stream, log, trace);
  if (!walked->ReadDirectories()) return false;
  auto analyzed = std::make_unique<CTiffAnalyzer>(walked.get());
  if (!analyzed->Analyze() || !analyzed->IsValid()) return false;
  *reader = std::move(walked);
  *analyzer = std::move(analyzed);
  return true;
}
