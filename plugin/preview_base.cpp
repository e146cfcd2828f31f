/*
 * Shared implementation for previewers. Construction announces the object's thumbnail operation to
 * the engine; destruction withdraws it and then unregisters the handler. GetBitmap and GetInfo
 * copy the whole stream into memory with CopyStreamToMemory and pass the bytes to DecodeBitmap or
 * DecodeInfo. GetText and GetLines instead pass the stream itself to DecodeText or DecodeLines and
 * copy the result into the caller's buffer. Each operation runs inside NoThrow with false as the
 * fallback answer.
 */
#include "plugin/preview_base.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "plugin/data_stream.h"
#include "plugin/no_throw.h"
#include "plugin/zorvanta.h"

bool CopyStreamToMemory(CDataStream* stream, std::vector<std::uint8_t>* bytes) {
  const std::int64_t size = stream->GetSize();
  // Checked before clearing or repositioning, so an oversized stream leaves *bytes and the
  // stream's position as they were.
  if (size > CPreviewBase::kMaxCopyBytes) return false;
  bytes->clear();
  // The size is read once and the copy counts its own progress, so a stream
  // whose position stops moving cannot keep the loop going.
  const std::size_t total = size > 0 ? static_cast<std::size_t>(size) : 0;
  // A negative size counts as empty; the vector is sized up front so each read lands directly at
  // data() + copied.
  bytes->resize(total);
  // Rewinds from wherever the caller left the stream; after a full copy it stands at total.
  stream->SetPosition(0);
  for (std::size_t copied = 0; copied < total;) {
    const std::size_t piece =
        std::min<std::size_t>(total - copied, static_cast<std::size_t>(CPreviewBase::kCopyPieceBytes));
    const std::int64_t read = stream->Read(static_cast<std::int64_t>(piece), bytes->data() + copied);
    // A short piece ends the copy with *bytes only partly filled, and both callers then return
    // false without calling their hook. With 524289 bytes the pieces asked are 524288 and 1.
    if (read != static_cast<std::int64_t>(piece)) return false;
    copied += piece;
  }
  return true;
}

CPreviewBase::CPreviewBase(CZorvanta* engine, const char* name, int kind, const char* mimeTypes)
    : CPlugin(engine), Kind(kind), MimeList(mimeTypes) {
  Name = name;
  // Without an engine, as in the tests, nothing is announced.
  if (Owner != nullptr) Owner->SetThumbnailer(this, this);
}

CPreviewBase::~CPreviewBase() {
  if (Owner == nullptr) return;
  // Mirrors the constructor's SetThumbnailer(this, this) with nullptr in place of the thumbnailer,
  // and runs before the handler is unregistered.
  Withdrawing("its thumbnail operation was withdrawn",
              [this] { Owner->SetThumbnailer(this, nullptr); });
  Withdrawing("it was unregistered", [this] { Owner->UnregisterPreviewHandler(this); });
}

const char* CPreviewBase::GetMimeTypes() { return MimeList.c_str(); }

int CPreviewBase::GetKind() { return Kind; }

bool CPreviewBase::GetBitmap(const char* mimeType, CDataStream* stream, HBITMAP* bitmap) {
  return NoThrow(false, [&] {
    // The kind is checked before the copy, so a previewer of another kind never reads the stream;
    // GetInfo below has no kind check.
    if (Kind != kImage || stream == nullptr || bitmap == nullptr) return false;
    std::vector<std::uint8_t> bytes;
    if (!CopyStreamToMemory(stream, &bytes)) return false;
    return DecodeBitmap(mimeType, bytes, bitmap);
  });
}

bool CPreviewBase::GetInfo(const char* mimeType, CDataStream* stream, char* buffer) {
  return NoThrow(false, [&] {
    if (stream == nullptr || buffer == nullptr) return false;
    std::vector<std::uint8_t> bytes;
    if (!CopyStreamToMemory(stream, &bytes)) return false;
    return DecodeInfo(mimeType, bytes, buffer);
  });
}

bool CPreviewBase::GetText(const char* mimeType, CDataStream* stream, char* buffer, int* length) {
  return NoThrow(false, [&] {
    if (Kind != kText || stream == nullptr || buffer == nullptr || length == nullptr ||
        *length < 1) {
      return false;
    }
    std::string text;
    // The hook receives the whole buffer size as maxLength; nothing is written to buffer unless it
    // answers true.
    if (!DecodeText(mimeType, stream, &text, *length)) return false;
    // *length is at least 1 here, so *length - 1 cannot go negative. With 4096, a 5000-character
    // text is cut to 4095 and *length becomes 4096.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(*length - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *length = static_cast<int>(n + 1);
    return true;
  });
}

bool CPreviewBase::GetLines(const char* mimeType, CDataStream* stream, char* buffer, int* length) {
  return NoThrow(false, [&] {
    if (Kind != kLines || stream == nullptr || buffer == nullptr || length == nullptr ||
        *length < 1) {
      return false;
    }
    std::vector<std::string> lines;
    if (!DecodeLines(mimeType, stream, &lines, *length)) return false;
    // A line of L characters takes L + 1 bytes; the zero needs one more.
    const std::size_t limit = static_cast<std::size_t>(*length);
    std::size_t total = 0;
    for (const std::string& line : lines) {
      // Stops at the first line whose bytes and line feed would leave no room for the zero. With
      // 'ab', 'cde' and length 7, 'cde' needs 3 + 4 = 7 >= 7, so the text is 'ab\n' and *length
      // becomes 4.
      if (line.size() + 1 + total >= limit) break;
      std::memcpy(buffer + total, line.data(), line.size());
      buffer[total + line.size()] = '\n';
      total += line.size() + 1;
    }
    buffer[total] = '\0';
    *length = static_cast<int>(total + 1);
    return true;
  });
}

bool CPreviewBase::GetThumbnail(const char* mimeType, CDataStream* stream, int, int,
                                HBITMAP* bitmap) {
  // Width and height are ignored.
  return GetBitmap(mimeType, stream, bitmap);
}

// The default hooks refuse, so a previewer that does not override one answers false for that
// operation.
bool CPreviewBase::DecodeBitmap(const char*, std::span<const std::uint8_t>, HBITMAP*) {
  return false;
}

bool CPreviewBase::DecodeText(const char*, CDataStream*, std::string*, int) { return false; }

bool CPreviewBase::DecodeLines(const char*, CDataStream*, std::vector<std::string>*, int) {
  return false;
}
