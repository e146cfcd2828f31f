#include "riff_content_handler.h"

#include <cstring>

#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginName = "CH_QUENNL_VIDEO_RIFF";

// RIFF header: signature (4), n = the bytes that follow this field (4, in the
// signature's byte order), form type (4).
constexpr std::int64_t kSizeFieldEnd = 8;
constexpr std::int64_t kFormTypeAt = 8;
constexpr std::int64_t kFormTypeSize = 4;
// The first chunk's header behind the form type: id (4) and size (4).
constexpr std::int64_t kFirstChunkAt = kFormTypeAt + kFormTypeSize;
constexpr std::int64_t kChunkHeaderSize = 8;
// Top-level chunks a cut file's walk reads at most: sounds and movies have
// a handful ("fmt ", "LIST", "data"; "hdrl", "movi", "idx1").
constexpr int kMostChunks = 1024;

bool IsFourCc(const std::uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

// The chunks from at on, each an id of four printable characters and a size
// that ends it within ownerEnd (+1 for its pad byte), read up to the one the
// stream's end cuts: their count, or -1 where one breaks that.
int ChunksUpToTheEnd(StreamCursor& cursor, std::int64_t at, std::int64_t ownerEnd,
                     std::int64_t streamEnd, bool big) {
  int chunks = 0;
  for (; at + kChunkHeaderSize <= streamEnd; ++chunks) {
    std::uint8_t chunk[kChunkHeaderSize];
    if (chunks == kMostChunks || !cursor.Seek(at) || !cursor.ReadBytes(chunk, sizeof chunk) ||
        !IsFourCc(chunk))
      return -1;
    const std::int64_t size = big ? LoadU32BE(chunk + 4) : LoadU32LE(chunk + 4);
    // Chunks are padded to an even size; each step moves 8 bytes at least.
    at += kChunkHeaderSize + size + (size & 1);
    if (at > ownerEnd + 1) return -1;
  }
  return chunks;
}

struct FormType {
  const char* fourcc;
  const char* mimeType;
};
constexpr FormType kFormTypes[] = {
    {"AVI ", "video/avi"},
    {"WAVE", "audio/wav"},
    {"RMID", "audio/x-rmid"},
};

}  // namespace

CRIFFContentHandler::CRIFFContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginName;
  SetTypes("video/avi;audio/wav;audio/x-rmid", "AVI;WAV;MID");
  AddIntProp("MinSize", 0, 0, 16384, 1024);
  AddIntProp("MaxSize", 2097152, 2048, 2097152, 1024);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

bool CRIFFContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                    std::int64_t* start, std::int64_t* end) {
  try {
    const std::int64_t p = stream->GetPosition();
    std::uint8_t header[kSizeFieldEnd];
    StreamCursor cursor(stream, p);
    if (!cursor.ReadBytes(header, kSizeFieldEnd)) return false;
    std::uint32_t n = 0;
    if (std::memcmp(header, "RIFF", 4) == 0) {
      n = LoadU32LE(header + 4);
    } else if (std::memcmp(header, "RIFX", 4) == 0) {
      n = LoadU32BE(header + 4);
    } else {
      return false;
    }
    std::int64_t minSize = 0, maxSize = 0;
    stream->SetPosition(p);
    GetSizeLimits(stream, &minSize, &maxSize);
    const std::int64_t fileEnd = p + static_cast<std::int64_t>(n) + kSizeFieldEnd;
    if (fileEnd - p < minSize) return false;
    if (fileEnd <= stream->GetSize())
      return zv::ReportWholeFile(stream, p, fileEnd, maxSize, found, start, end);
    // A size past the medium's end: the medium ended inside the file, where
    // the file's own structure says so. Its form type is four printable
    // characters, and its top-level chunks, each an id of four printable
    // characters and a size inside the file's, follow one another from the
    // first up to the one the medium's end cuts. A "RIFF" in other data
    // followed by any size, or a file whose chunks stop before the medium's
    // end (a shorter file, other data behind it), is no such file.
    const std::int64_t streamEnd = stream->GetSize();
    std::uint8_t form[kFormTypeSize];
    if (!cursor.Seek(p + kFormTypeAt) || !cursor.ReadBytes(form, sizeof form) || !IsFourCc(form))
      return false;
    const bool big = header[3] == 'X';
    const int chunks = ChunksUpToTheEnd(cursor, p + kFirstChunkAt, fileEnd, streamEnd, big);
    if (chunks <= 0) return false;
    // A chunk following a chunk: a first chunk the end cuts shows nothing
    // but its header unless it is a list whose own chunks follow its type.
    if (chunks == 1) {
      std::uint8_t first[kChunkHeaderSize];
      if (!cursor.Seek(p + kFirstChunkAt) || !cursor.ReadBytes(first, sizeof first)) return false;
      const std::int64_t size = big ? LoadU32BE(first + 4) : LoadU32LE(first + 4);
      const std::int64_t firstEnd = p + kFirstChunkAt + kChunkHeaderSize + size;
      if (firstEnd > streamEnd &&
          (std::memcmp(first, "LIST", 4) != 0 || !cursor.ReadBytes(form, sizeof form) ||
           !IsFourCc(form) ||
           ChunksUpToTheEnd(cursor, p + kFirstChunkAt + kChunkHeaderSize + kFormTypeSize,
                            firstEnd, streamEnd, big) < 1))
        return false;
    }
    return zv::ReportCutFile(stream, p, fileEnd, MaxSizeBytes(), found, start, end);
  } catch (...) {
    return false;
  }
}

bool CRIFFContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CRIFFContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

bool CRIFFContentHandler::GetMimeType(CDataStream* file, char* buffer) {
  try {
    std::uint8_t form[kFormTypeSize];
    StreamCursor cursor(file, kFormTypeAt);
    if (!cursor.ReadBytes(form, kFormTypeSize)) return false;
    for (const FormType& t : kFormTypes) {
      if (std::memcmp(form, t.fourcc, kFormTypeSize) == 0) {
        std::strcpy(buffer, t.mimeType);
        return true;
      }
    }
    return false;
  } catch (...) {
    return false;
  }
}

int CRIFFContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  static const CStartSignature kStarts[] = {zv::TextSignature("RIFF"), zv::TextSignature("RIFX")};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
