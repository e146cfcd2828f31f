#include "psd_content_handler.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/zorvanta.h"

namespace {

// Header layout; every number in the file is big-endian and unsigned.
constexpr std::int64_t kHeaderSize = 26;
constexpr char kSignature[4] = {'8', 'B', 'P', 'S'};
constexpr std::size_t kChannelsField = 12;
constexpr std::size_t kHeightField = 14;
constexpr std::size_t kWidthField = 18;
constexpr std::size_t kDepthField = 22;
// Colour mode data, image resources, layer and mask information.
constexpr int kSectionCount = 3;
constexpr std::uint16_t kRaw = 0;
constexpr std::uint16_t kRunLength = 1;
constexpr std::size_t kBufferSize = 64 * 1024;

// The sum of n 16-bit big-endian row byte counts at the reader's position,
// read a buffer at a time; false when the table does not fit the window.
bool SumRowCounts(BufferedReader& in, std::uint64_t n, std::int64_t bufferSize,
                  std::int64_t* sum) {
  // At most 2^48 counts of 2 bytes: the table's size fits 64 bits. A table
  // longer than the window fails at once, without reading it.
  const std::uint64_t tableBytes = 2 * n;
  if (tableBytes > static_cast<std::uint64_t>(in.Remaining())) return false;
  const std::int64_t piece = bufferSize - bufferSize % 2;
  std::int64_t left = static_cast<std::int64_t>(tableBytes);
  std::int64_t total = 0;
  while (left > 0) {
    const std::int64_t count = std::min(left, piece);
    std::span<const std::uint8_t> bytes;
    if (!in.Peek(count, &bytes)) return false;
    for (std::size_t i = 0; i < bytes.size(); i += 2) total += LoadU16BE(bytes.data() + i);
    in.Skip(count);
    left -= count;
  }
  // At most 2^47 counts of 65535 each: the sum cannot overflow.
  *sum = total;
  return true;
}

}  // namespace

CPSDContentHandler::CPSDContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), Buffer(kBufferSize) {
  Name = kPluginId;
  SetTypes("image/x-photoshop", "PSD");
  AddIntProp("MinSize", 0, 0, 65536, 1024);
  AddIntProp("MaxSize", 131072, 2048, 131072, 1024);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CPSDContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                   std::int64_t* start, std::int64_t*) {
  try {
    std::uint8_t header[kHeaderSize];
    StreamCursor cursor(stream, stream->GetPosition());
    if (!cursor.ReadBytes(header, kHeaderSize)) return false;
    if (std::memcmp(header, kSignature, sizeof kSignature) != 0) return false;
    *start = cursor.Position() - kHeaderSize;
    *found = true;
    return true;
  } catch (...) {
    return false;
  }
}

bool CPSDContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  try {
    BufferedReader in(window, Buffer, window->GetPosition());
    std::uint8_t header[kHeaderSize];
    if (!in.ReadBytes(header, kHeaderSize)) return false;
    const std::uint64_t channels = LoadU16BE(header + kChannelsField);
    const std::uint64_t height = LoadU32BE(header + kHeightField);
    const std::uint64_t width = LoadU32BE(header + kWidthField);
    const std::uint64_t depth = LoadU16BE(header + kDepthField);

    // A section that runs past the window fails here: the next read would
    // come back short.
    for (int i = 0; i < kSectionCount; ++i) {
      std::uint32_t length = 0;
      if (!in.ReadU32BE(&length) || !in.Skip(length)) return false;
    }
    std::uint16_t compression = 0;
    if (!in.ReadU16BE(&compression)) return false;

    std::int64_t dataSize = 0;
    if (compression == kRunLength) {
      if (!SumRowCounts(in, channels * height, static_cast<std::int64_t>(Buffer.size()),
                        &dataSize)) {
        return false;
      }
    } else if (compression == kRaw) {
      // Every row of every channel holds width samples of depth bits, padded
      // to whole bytes. The row fits 2^45 bytes; the product may not fit.
      const std::int64_t rowBytes = static_cast<std::int64_t>((width * depth + 7) / 8);
      if (__builtin_mul_overflow(static_cast<std::int64_t>(channels * height), rowBytes,
                                 &dataSize)) {
        return false;
      }
    } else {
      return false;
    }
    std::int64_t result = 0;
    if (__builtin_add_overflow(in.Position(), dataSize, &result)) return false;
    *end = result;
    return true;
  } catch (...) {
    return false;
  }
}

bool CPSDContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CPSDContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::TextSignature("8BPS")};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
