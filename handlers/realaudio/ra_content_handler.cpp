#include "ra_content_handler.h"

#include <algorithm>
#include <cstring>

#include "plugin/buffered_reader.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginName = "CH_QUENNL_AUDIO_RA";

// Record header: an id (the file header: ".ra" FD; later records: four
// letters), 8 bytes not looked at, then n (unsigned 32-bit big-endian): the
// bytes between this header and the next record. Every RealAudio file begins
// with the four bytes 2E 72 61 FD; with only ".ra" checked, one block in
// 2^24 of old random data started a "file" of up to MaxSize.
constexpr std::uint8_t kSignature[4] = {'.', 'r', 'a', 0xFD};
constexpr std::int64_t kRecordHeaderSize = 16;
constexpr std::size_t kLengthAt = 12;

constexpr std::size_t kBufferSize = 64 * 1024;

// Version 4 and 5 headers carry ".ra4" or ".ra5" at offset 8, and their
// length field counts every byte of the file behind the first 16: the file
// ends there, and no record follows. What the walk would read there belongs
// to another file (a movie's atom or a RIFF chunk reads as a record of four
// letters whose length runs on to the medium's end).
constexpr std::size_t kVersionMarkAt = 8;

bool DeclaresFileSize(const std::uint8_t* header) {
  const std::uint8_t* mark = header + kVersionMarkAt;
  return std::memcmp(mark, ".ra", 3) == 0 && (mark[3] == '4' || mark[3] == '5');
}

bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

CRMContentHandler::CRMContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginName;
  SetTypes("audio/x-pn-realaudio", "RA");
  AddIntProp("MinSize", 0, 0, 65536, 1024);
  AddIntProp("MaxSize", 524288, 2048, 2097152, 1024);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CRMContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                  std::int64_t* start, std::int64_t* end) {
  try {
    const std::int64_t p = stream->GetPosition();
    std::uint8_t record[kRecordHeaderSize];
    StreamCursor cursor(stream, p);
    if (!cursor.ReadBytes(record, kRecordHeaderSize)) return false;
    if (std::memcmp(record, kSignature, sizeof kSignature) != 0) return false;
    std::int64_t minSize = 0, maxSize = 0;
    stream->SetPosition(p);
    GetSizeLimits(stream, &minSize, &maxSize);

    // cur: the start of the record being looked at. Every record moves the
    // walk forward by at least its 16-byte header; a length that runs past
    // the data leaves cur at the data's end, where the next read fails. A
    // header that declares the file's size ends the walk there.
    const bool declaresSize = DeclaresFileSize(record);
    BufferedReader reader(stream, buffer_, p);
    std::int64_t cur = p;
    for (;;) {
      const std::int64_t next =
          cur + kRecordHeaderSize + static_cast<std::int64_t>(LoadU32BE(record + kLengthAt));
      cur = std::min(next, reader.Limit());
      if (declaresSize) break;
      if (!reader.Seek(cur) || !reader.ReadBytes(record, kRecordHeaderSize)) break;
      if (!std::all_of(record, record + 4, IsLetter)) break;
      if (cur - p > maxSize) break;
    }
    if (cur - p < minSize) return false;
    return zv::ReportWholeFile(stream, p, cur, maxSize, found, start, end);
  } catch (...) {
    return false;
  }
}

bool CRMContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CRMContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CRMContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::PatternSignature(kSignature)};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
