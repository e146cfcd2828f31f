/*
 * Builds TIFF byte images in memory for the tests. A TiffWriter holds the growing byte vector and
 * its byte order. Field and Directory append to it as they are called, so the order of calls in
 * each Make* function fixes the file's layout, and entries must be built before the directory that
 * lists them is appended. The Make* functions append image data first and directories last, so
 * each file's final bytes are the last directory's next-directory link. SetMagic borrows a
 * writer's byte-order helpers to patch an existing file, and RawHeaderCases and MimeOf give the
 * answers the handler tests compare against.
 */
#include "tiff_fixtures.h"

namespace tifffix {

// The 8 zero bytes reserve the header; the first-directory offset at 4 stays 0 until
// SetFirstDirectory writes it.
TiffWriter::TiffWriter(bool bigEndian) : big(bigEndian), bytes(8, 0) {
  bytes[0] = bytes[1] = bigEndian ? 'M' : 'I';
  // Writing 42 through Put16 puts it in the chosen order: big-endian gives bytes 2 and 3 as 00 2A,
  // little-endian as 2A 00.
  Put16(2, 42);
}

void TiffWriter::Put16(std::uint32_t at, std::uint16_t v) {
  // Writes only into bytes that already exist, so callers must have sized the vector past at + 1
  // first. Example: v = 0x0102 gives 01 02 big-endian and 02 01 little-endian.
  bytes[at] = static_cast<std::uint8_t>(big ? v >> 8 : v);
  bytes[at + 1] = static_cast<std::uint8_t>(big ? v : v >> 8);
}

void TiffWriter::Put32(std::uint32_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    // Big-endian gives the first byte the top 8 bits (shift 24) and the last byte the lowest;
    // little-endian runs the shifts 0, 8, 16, 24.
    int shift = big ? 24 - 8 * i : 8 * i;
    bytes[at + i] = static_cast<std::uint8_t>(v >> shift);
  }
}

std::uint32_t TiffWriter::Append(const std::vector<std::uint8_t>& data) {
  // Pads with one zero byte so every block, and every offset handed back, is even: a 7-byte file
  // gets a pad at 7 and the data starts at 8.
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  std::uint32_t at = Size();
  bytes.insert(bytes.end(), data.begin(), data.end());
  return at;
}

Entry TiffWriter::Field(std::uint16_t tag, std::uint16_t type,
                        const std::vector<std::uint32_t>& values) {
  // Bytes per value: 2 for shorts, 4 for longs, 8 for rationals, and 1 for every other type,
  // including kByte, kAscii and kUndefined.
  int width = type == kShort ? 2 : (type == kLong ? 4 : (type == kRational ? 8 : 1));
  // A scratch writer in the same byte order lends its Put16 and Put32. Its header is cleared so
  // that only the packed values remain.
  TiffWriter packed(big);
  packed.bytes.clear();
  for (std::uint32_t v : values) {
    std::uint32_t at = packed.Size();
    packed.bytes.resize(at + width);
    if (width == 1) packed.bytes[at] = static_cast<std::uint8_t>(v);
    if (width == 2) packed.Put16(at, static_cast<std::uint16_t>(v));
    // For rationals Put32 fills the first four of each value's eight bytes; the other four stay
    // zero from the resize.
    if (width >= 4) packed.Put32(at, v);
  }
  // The count is the number of values passed, not the number of bytes.
  Entry e{tag, type, static_cast<std::uint32_t>(values.size()), {}};
  // Values of 4 bytes or fewer sit in the field itself, left-aligned with zero fill. Two shorts
  // {2, 2} take all 4 bytes; one short leaves the last 2 zero.
  if (packed.Size() <= 4) {
    std::copy(packed.bytes.begin(), packed.bytes.end(), e.field.begin());
  } else {
    // Larger arrays are appended to this writer now, before the directory that will list them, and
    // the field becomes their offset. For example, {1, 60} as rationals is 16 bytes appended.
    std::uint32_t at = Append(packed.bytes);
    e = Raw(tag, type, e.count, at);
  }
  return e;
}

Entry TiffWriter::Raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                      std::uint32_t value) const {
  Entry e{tag, type, count, {}};
  // The value is laid out as Put32 lays it out, so an offset written here reads back as a number
  // in the file's byte order.
  for (int i = 0; i < 4; ++i) {
    int shift = big ? 24 - 8 * i : 8 * i;
    e.field[i] = static_cast<std::uint8_t>(value >> shift);
  }
  return e;
}

std::uint32_t TiffWriter::Directory(const std::vector<Entry>& entries, std::uint32_t next) {
  // Appending nothing only pads to an even size and yields the directory's offset.
  std::uint32_t at = Append({});
  // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte link: 10 entries take 2 +
  // 120 + 4 = 126 bytes.
  bytes.resize(at + 2 + 12 * entries.size() + 4);
  Put16(at, static_cast<std::uint16_t>(entries.size()));
  std::uint32_t p = at + 2;
  for (const Entry& e : entries) {
    Put16(p, e.tag);
    Put16(p + 2, e.type);
    Put32(p + 4, e.count);
    // The field bytes are copied as they are, because Field and Raw already put them in the file's
    // order.
    std::copy(e.field.begin(), e.field.end(), bytes.begin() + p + 8);
    p += 12;
  }
  // A next of 0, the default, ends the chain of directories.
  Put32(p, next);
  return at;
}

std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  // Seed 0 gives state 1. A zero state would stay zero under the shift-xor steps below and fill
  // the output with zeros.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the low 8 bits of the state after one round, so equal seeds give equal bytes.
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

namespace {

std::vector<Entry> ImageEntries(TiffWriter& w, std::uint32_t width, std::uint32_t height) {
  // Field may append: the two values of 282 and of 283 take 16 bytes each, so those arrays land in
  // the file wherever this function is called.
  return {w.Field(256, kShort, {width}), w.Field(257, kShort, {height}),
          w.Field(258, kShort, {8}), w.Field(259, kShort, {1}), w.Field(262, kShort, {1}),
          w.Field(282, kRational, {72, 1}), w.Field(283, kRational, {72, 1})};
}

// Appends n chunks of image data and notes where they lie.
void AppendChunks(TiffWriter& w, int n, int bytes, std::uint32_t seed,
                  std::vector<std::uint32_t>* offsets, std::vector<std::uint32_t>* counts) {
  for (int i = 0; i < n; ++i) {
    // Chunk i uses seed + i, so chunks differ from one another but repeat across calls with the
    // same seed.
    offsets->push_back(w.Append(Noise(static_cast<std::size_t>(bytes), seed + i)));
    counts->push_back(static_cast<std::uint32_t>(bytes));
  }
}

}  // namespace

std::vector<std::uint8_t> MakeStripTiff(bool bigEndian, int strips, int stripBytes,
                                        std::uint32_t seed) {
  TiffWriter w(bigEndian);
  std::vector<std::uint32_t> offsets, counts;
  // The layout is the data first, then ImageEntries' arrays, then the offset and count arrays when
  // they exceed 4 bytes, and then the directory, which ends the file.
  AppendChunks(w, strips, stripBytes, seed, &offsets, &counts);
  // The width is the strip size and the height is the strip count, both stored as shorts.
  std::vector<Entry> entries = ImageEntries(w, stripBytes, strips);
  // One strip gives an offset that fits in the field; two or more append an array of longs.
  entries.push_back(w.Field(273, kLong, offsets));
  entries.push_back(w.Field(278, kShort, {1}));
  entries.push_back(w.Field(279, kLong, counts));
  w.SetFirstDirectory(w.Directory(entries));
  return w.bytes;
}

std::vector<std::uint8_t> MakeTiledTiff(bool bigEndian, int tiles, int tileBytes,
                                        std::uint32_t seed, Type countType) {
  TiffWriter w(bigEndian);
  std::vector<std::uint32_t> offsets, counts;
  AppendChunks(w, tiles, tileBytes, seed, &offsets, &counts);
  std::vector<Entry> entries = ImageEntries(w, 16, 16);
  entries.push_back(w.Field(322, kShort, {16}));
  entries.push_back(w.Field(323, kShort, {16}));
  entries.push_back(w.Field(324, kLong, offsets));
  // With countType kShort, 4 counts take 8 bytes and are appended, while 1 or 2 counts fit in the
  // field.
  entries.push_back(w.Field(325, countType, counts));
  w.SetFirstDirectory(w.Directory(entries));
  return w.bytes;
}

std::vector<std::uint8_t> MakeExtentTiff(bool bigEndian, std::uint32_t extent) {
  TiffWriter w(bigEndian);
  if (extent == 8) {
    // The offset field's own high-order bytes are zero: an empty directory
    // at 6 (little-endian) or 4 (big-endian) inside the header.
    w.SetFirstDirectory(bigEndian ? 4 : 6);
    return w.bytes;
  }
  // Both single-long entries fit their fields, so the directory at 8 is 2 + 24 + 4 = 30 bytes and
  // the file ends at 38. The one-byte strip at extent - 1 ends exactly at extent, hence the bound
  // of more than 38.
  w.SetFirstDirectory(w.Directory({w.Field(273, kLong, {extent - 1}), w.Field(279, kLong, {1})}));
  return w.bytes;
}

void SetMagic(std::vector<std::uint8_t>& file, std::uint16_t magic) {
  // The file's first byte chooses the order: 'M' means big-endian, anything else little-endian.
  TiffWriter w(file[0] == 'M');
  // The swap lends the file to the writer, so Put16 patches it in place without a copy; the second
  // swap hands it back. The file needs at least 4 bytes.
  w.bytes.swap(file);
  w.Put16(2, magic);
  w.bytes.swap(file);
}

std::vector<HeaderCase> RawHeaderCases() {
  using F = HeaderFamily;
  // A family's bytes count in both byte orders. The same bytes under the other mark, a mixed or
  // lower-case mark, and every 7-byte head count as neither.
  return {
      {"II 55 00", {'I', 'I', 0x55, 0x00, 8, 0, 0, 0}, F::kLeica},
      {"MM 00 55", {'M', 'M', 0x00, 0x55, 0, 0, 0, 8}, F::kLeica},
      {"IIRO", {'I', 'I', 'R', 'O', 8, 0, 0, 0}, F::kOlympus},
      {"IIRS", {'I', 'I', 'R', 'S', 8, 0, 0, 0}, F::kOlympus},
      {"MMOR", {'M', 'M', 'O', 'R', 0, 0, 0, 8}, F::kOlympus},
      {"MMSR", {'M', 'M', 'S', 'R', 0, 0, 0, 8}, F::kOlympus},
      {"II 2A 00 (TIFF)", {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0}, F::kNeither},
      {"MM 00 2A (TIFF)", {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8}, F::kNeither},
      {"MM 55 00", {'M', 'M', 0x55, 0x00, 0, 0, 0, 8}, F::kNeither},
      {"II 4F 52", {'I', 'I', 0x4F, 0x52, 8, 0, 0, 0}, F::kNeither},
      {"MM 52 4F", {'M', 'M', 0x52, 0x4F, 0, 0, 0, 8}, F::kNeither},
      {"IM 55 00", {'I', 'M', 0x55, 0x00, 8, 0, 0, 0}, F::kNeither},
      {"ii 55 00", {'i', 'i', 0x55, 0x00, 8, 0, 0, 0}, F::kNeither},
      {"II 55 00, 7 bytes", {'I', 'I', 0x55, 0x00, 8, 0, 0}, F::kNeither},
      {"IIRO, 7 bytes", {'I', 'I', 'R', 'O', 8, 0, 0}, F::kNeither},
  };
}

const char* MimeOf(RawKind kind) {
  switch (kind) {
    case RawKind::kNEF:
      return "image/x-nef";
    case RawKind::kCR2:
      return "image/x-cr2";
    case RawKind::kDNG:
      return "image/x-dng";
    case RawKind::kKDC:
      return "image/x-kdc";
    case RawKind::kDCR:
      return "image/x-dcr";
  }
  // Reached only for a value outside the enumerators, which gets the empty string.
  return "";
}

std::vector<std::uint8_t> MakeRaw(RawKind kind, bool bigEndian, std::uint32_t seed) {
  TiffWriter w(bigEndian);
  // The Exif directory comes first, so the main directory ends the file.
  std::vector<Entry> exif = {w.Field(33434, kRational, {1, 60})};
  std::vector<Entry> main;
  // Each kind adds its own tags to the main or the Exif directory. Any value array longer than 4
  // bytes is appended at once, as the Exif rational above already was.
  switch (kind) {
    case RawKind::kNEF:
      main.push_back(w.Field(33421, kShort, {2, 2}));
      main.push_back(w.Field(33422, kByte, {0, 1, 1, 2}));
      exif.push_back(w.Field(41495, kShort, {2}));
      break;
    case RawKind::kCR2:
      exif.push_back(w.Field(37121, kUndefined, {1, 2, 3, 0}));
      exif.push_back(w.Field(40965, kLong, {0}));
      break;
    case RawKind::kKDC:
      main.push_back(w.Field(33425, kLong, {7}));
      exif.push_back(w.Field(37400, kShort, {1}));
      break;
    case RawKind::kDCR:
      main.push_back(w.Field(33405, kAscii, {'K', 'D', 'C', 0}));
      main.push_back(w.Field(33424, kLong, {9}));
      exif.push_back(w.Field(37390, kRational, {3000, 1}));
      exif.push_back(w.Field(37391, kRational, {3000, 1}));
      exif.push_back(w.Field(37392, kShort, {2}));
      break;
    case RawKind::kDNG:
      main.push_back(w.Field(50706, kByte, {1, 4, 0, 0}));
      break;
  }
  // The Exif directory is appended after its values and before any main-directory arrays, so its
  // offset is known for the link entry added last.
  std::uint32_t exifAt = w.Directory(exif);
  std::vector<Entry> image = ImageEntries(w, 32, 8);
  // The image entries go in front, so the main directory lists them before the kind's own tags.
  main.insert(main.begin(), image.begin(), image.end());
  if (kind == RawKind::kDNG) {
    std::vector<std::uint32_t> offsets, counts;
    // DNG gets three 256-byte tiles; their offset and count arrays, 12 bytes each, are appended
    // after the data.
    AppendChunks(w, 3, 256, seed, &offsets, &counts);
    main.push_back(w.Field(324, kLong, offsets));
    main.push_back(w.Field(325, kLong, counts));
  } else if (kind == RawKind::kKDC) {
    // KDC counts its StripOffsets data by values: the image follows them.
    std::uint32_t at = w.Append(Noise(300, seed));
    // The count is 300 and the field points at the 300 noise bytes, with no byte-count entry. A
    // Field call here would have packed 300 values instead.
    main.push_back(w.Raw(273, kLong, 300, at));
  } else {
    // The other kinds get two strips of 256 and 200 bytes; the second seed differs so that the
    // strips differ.
    std::uint32_t a = w.Append(Noise(256, seed));
    std::uint32_t b = w.Append(Noise(200, seed + 1));
    main.push_back(w.Field(273, kLong, {a, b}));
    main.push_back(w.Field(279, kLong, {256, 200}));
  }
  // Raw is used because exifAt is an offset to place in the field, not a value to pack.
  main.push_back(w.Raw(34665, kLong, 1, exifAt));
  // Appended last, the main directory's next link is the file's final 4 bytes.
  w.SetFirstDirectory(w.Directory(main));
  return w.bytes;
}

}  // namespace tifffix
