#include "mp3_content_handler.h"

#include <algorithm>
#include <cstring>

#include "mpeg_audio_frame.h"
#include "plugin/data_stream.h"
#include "plugin/span_reader.h"
#include "plugin/stream_cursor.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_AUDIO_MP3";
constexpr std::size_t kBufferSize = 65536;
// Largest "MaxInterFrameSpace" the property allows, and the header bytes of
// a frame that starts at its last offset.
constexpr int kMaxInterFrameSpace = 512;
constexpr int kHeaderSize = 4;
// The sectors in which a next file may begin, when the scan gives no block
// size.
constexpr std::int64_t kDefaultSectorSize = 512;
// ID3v2: "ID3" and a 28-bit size in bytes 6..9 over the bytes after the
// 10-byte header.
constexpr std::int64_t kId3v2HeaderSize = 10;
constexpr int kFramesBehindId3v2 = 10;
constexpr int kFramesWithoutTag = 20;
// Trailing tags: "TAG" (a 128-byte ID3v1 tag) or "LYRICS" (a Lyrics3 block
// that runs to just past "LYRICSEND" or "LYRICS200"), looked for at the first
// 16 offsets behind the last frame.
constexpr int kTailOffsets = 16;
constexpr std::int64_t kId3v1Size = 128;
constexpr std::int64_t kLyricsSearch = 4096;
constexpr std::int64_t kLyricsMarkerSize = 9;
// Bytes at the end of a remembered frame chain that must read the same again
// before the record is trusted.
constexpr std::int64_t kSealSize = 16;
// The walk over the frames that make a file reads in pieces of this size (a
// refused walk is short, and most walks are refused); the frames behind them
// in pieces of the whole buffer.
constexpr std::size_t kCountingBufferSize = 4096;
// Short-chain counts kept at most (a few per chain within the longest walk
// ahead of the block); more are forgotten at once.
constexpr std::size_t kMaxChainCounts = 65536;

bool StartsWith(std::span<const std::uint8_t> bytes, const char* text) {
  const std::size_t n = std::strlen(text);
  return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

// True when a trailing tag ("TAG" or "LYRICS") begins at one of the tail's
// offsets of bytes before offset `before`: the stream ends there, and a frame
// header further on (inside the tag, where an ID3v1 genre of 255 and the
// bytes behind the tag read as one, or in its comment) belongs to no frame.
bool TagBefore(std::span<const std::uint8_t> bytes, std::int64_t before) {
  const std::int64_t last = std::min<std::int64_t>(before, kTailOffsets);
  for (std::int64_t j = 0; j < last; ++j) {
    const auto at = bytes.subspan(static_cast<std::size_t>(j));
    if (StartsWith(at, "TAG") || StartsWith(at, "LYRICS")) return true;
  }
  return false;
}

}  // namespace

CMP3ContentHandler::CMP3ContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferSize) {
  Name = kPluginId;
  SetTypes("audio/mp3", "MP3");
  AddIntProp("MinSize", 0, 0, 16384, 1024);
  AddIntProp("MaxSize", 262144, 2048, 524288, 1024);
  AddIntProp("MinFrameLength", 64, 32, 512, 32);
  AddIntProp("MaxFrameLength", 4096, 512, 8192, 128);
  AddIntProp("MaxInterFrameSpace", 128, 0, kMaxInterFrameSpace, 1);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

std::int64_t CMP3ContentHandler::SearchFrame(std::span<const std::uint8_t> bytes, int count,
                                             int minLength, int maxLength, int* length) {
  const std::int64_t last =
      std::min<std::int64_t>(count, static_cast<std::int64_t>(bytes.size()) - kHeaderSize + 1);
  const std::uint8_t* base = bytes.data();
  for (std::int64_t i = 0; i < last;) {
    const void* ff = std::memchr(base + i, 0xFF, static_cast<std::size_t>(last - i));
    if (ff == nullptr) return -1;
    i = static_cast<const std::uint8_t*>(ff) - base;
    const int n = mp3::FrameLength(base + i, minLength, maxLength);
    if (n > 0) {
      *length = n;
      return i;
    }
    ++i;
  }
  return -1;
}

bool CMP3ContentHandler::NextFrame(BufferedReader& reader, std::uint32_t* last, FrameAt* met) {
  const std::int64_t available =
      std::min<std::int64_t>(MaxInterFrameSpace + kHeaderSize - 1, reader.Remaining());
  std::span<const std::uint8_t> bytes;
  // Behind the frames counted, a header the medium's end cuts is a frame.
  if (available < kHeaderSize) return met == nullptr && CutHeader(reader, *last);
  if (!reader.Peek(available, &bytes)) return false;
  // A frame right behind the one before it takes its standard length,
  // however short: a VBR stream at a low sample rate ends on frames of 8 or
  // 16 kbit/s (24 to 52 bytes) that "MinFrameLength" refuses. Further on,
  // shorter frames would let tables of FF FF runs in programs chain.
  int length = mp3::FrameLength(bytes.data(), kHeaderSize + 1, MaxFrameLength);
  std::int64_t at = 0;
  if (*last == 0 || length == 0 || !mp3::SameStream(*last, LoadU32BE(bytes.data())))
    at = SearchFrame(bytes, MaxInterFrameSpace, MinFrameLength, MaxFrameLength, &length);
  if (at < 0 || TagBefore(bytes, at)) return false;
  // A header of another version, layer, sample rate ... is none of this
  // stream's frames: machine code, whose call sites read as frame headers
  // every few hundred bytes, changes them from one "frame" to the next.
  const std::uint32_t header = LoadU32BE(bytes.data() + static_cast<std::size_t>(at));
  if (*last != 0 && !mp3::SameStream(*last, header)) return false;
  if (*last != 0 && NewStreamAhead(reader, bytes, at)) return false;
  const bool first = *last == 0;
  *last = header;
  const std::int64_t from = reader.Position();
  if (met != nullptr) *met = {from + at, header};
  // A frame cut by the end of the stream ends there. When it lies right
  // behind the frame before it (or begins the stream) and the stream is the
  // medium, the medium's end cut the file: its end is told as the frame's.
  const std::int64_t frameEnd = from + at + length;
  if (frameEnd > reader.Limit() && reader.Limit() == Stream->GetSize() && (at == 0 || first))
    cutEnd_ = frameEnd;
  return reader.Seek(std::min(frameEnd, reader.Limit()));
}

bool CMP3ContentHandler::CutHeader(BufferedReader& reader, std::uint32_t last) {
  // The medium's last byte may lie inside a frame's header: its bytes, right
  // behind the frame before, are those of the stream's headers (the sync
  // word, version, layer and protection; the sample rate where the third
  // byte is there). The medium's end cut the file inside that frame.
  const std::int64_t n = reader.Remaining();
  std::span<const std::uint8_t> bytes;
  if (last == 0 || n <= 0 || reader.Limit() != Stream->GetSize() || !reader.Peek(n, &bytes))
    return false;
  std::uint8_t expected[kHeaderSize - 1] = {static_cast<std::uint8_t>(last >> 24),
                                            static_cast<std::uint8_t>(last >> 16),
                                            static_cast<std::uint8_t>(last >> 8)};
  constexpr std::uint8_t kCompared[kHeaderSize - 1] = {0xFF, 0xFF, 0x0C};
  for (std::int64_t i = 0; i < n; ++i)
    if ((bytes[static_cast<std::size_t>(i)] & kCompared[i]) != (expected[i] & kCompared[i]))
      return false;
  cutEnd_ = zv::PastTheEnd(reader.Limit());
  return reader.Seek(reader.Limit());
}

bool CMP3ContentHandler::NewStreamAhead(BufferedReader& reader, std::span<const std::uint8_t> bytes,
                                        std::int64_t at) {
  // The sector starts (counted from the block asked about) from the reader's
  // position up to the header at `at`.
  const std::int64_t from = reader.Position();
  const std::int64_t phase = (from - blockStart_) % sectorSize_;
  for (std::int64_t s = phase == 0 ? 0 : sectorSize_ - phase; s <= at; s += sectorSize_) {
    if (s < at) {
      // An ID3v2 tag at a sector start between two frames opens the next file.
      const auto rest = bytes.subspan(static_cast<std::size_t>(s));
      if (StartsWith(rest, "ID3")) return true;
      continue;
    }
    // The header itself at a sector start: behind other bytes, or opening
    // with the encoder's stream information.
    if (at > 0) return true;
    std::span<const std::uint8_t> frame;
    const std::int64_t n = std::min<std::int64_t>(mp3::kStreamInfoBytes, reader.Remaining());
    return reader.Peek(n, &frame) && mp3::IsStreamInfoFrame(frame.data(), static_cast<int>(n));
  }
  return false;
}

int CMP3ContentHandler::KnownChain(const FrameAt& met) {
  ShortChains* known = chains_.Record();
  if (known == nullptr) return -1;
  const auto it = known->byHeader.find(met.header);
  if (it == known->byHeader.end()) return -1;
  if (it->second.bytes != met.bytes) {
    chains_.Forget();  // the medium is not the one counted
    return -1;
  }
  return it->second.frames;
}

void CMP3ContentHandler::RememberChain(std::span<const FrameAt> met, int frames,
                                       std::int64_t block) {
  ShortChains* known = chains_.Record();
  if (known == nullptr || known->byHeader.size() + met.size() > kMaxChainCounts) {
    known = &chains_.Begin(block);
    known->minFrameLength = MinFrameLength;
    known->maxFrameLength = MaxFrameLength;
    known->maxInterFrameSpace = MaxInterFrameSpace;
    known->sectorSize = sectorSize_;
    known->sectorPhase = blockStart_ % sectorSize_;
  }
  for (std::size_t j = 0; j < met.size(); ++j) {
    known->byHeader[met[j].header] = {frames - static_cast<int>(j), met[j].bytes};
    chains_.Advance(met[j].header + 1);
  }
}

std::int64_t CMP3ContentHandler::Tail(BufferedReader& reader, std::int64_t e) {
  for (int j = 0; j < kTailOffsets; ++j) {
    std::span<const std::uint8_t> head;
    if (!reader.Seek(e + j) || !reader.Peek(std::min<std::int64_t>(6, reader.Remaining()), &head))
      continue;
    if (StartsWith(head, "TAG")) return e + j + kId3v1Size;
    // The stream ends inside "TAG": a tag the medium's end cut.
    if (!head.empty() && head.size() < 3 && std::memcmp(head.data(), "TAG", head.size()) == 0)
      return e + j + kId3v1Size;
    if (!StartsWith(head, "LYRICS")) continue;
    e += j;
    std::span<const std::uint8_t> block;
    reader.Seek(e);
    const std::int64_t n =
        std::min<std::int64_t>(kLyricsSearch + kLyricsMarkerSize - 1, reader.Remaining());
    if (!reader.Peek(n, &block)) return e;
    bool marked = false;
    for (std::int64_t k = 0; k + kLyricsMarkerSize <= n; ++k) {
      const auto at = block.subspan(static_cast<std::size_t>(k));
      if (StartsWith(at, "LYRICSEND") || StartsWith(at, "LYRICS200")) {
        e += k + kLyricsMarkerSize;
        marked = true;
        break;
      }
    }
    if (!marked) return e;
    j = -1;  // the tail search starts again behind the block
  }
  return e;
}

bool CMP3ContentHandler::FindStart(CDataStream* stream, std::int64_t blockSize, bool* found,
                                   std::int64_t* start, std::int64_t* end) {
  const std::int64_t p = stream->GetPosition();
  memo_.Observe(stream, stream->GetSize(), p);
  chains_.Observe(stream, stream->GetSize(), p);
  std::int64_t minSize = 0, maxSize = 0;
  GetSizeLimits(stream, &minSize, &maxSize);
  Stream = stream;
  blockStart_ = p;
  sectorSize_ = blockSize > 0 ? blockSize : kDefaultSectorSize;
  cutEnd_ = -1;
  if (!GetIntProp("MinFrameLength", &MinFrameLength)) MinFrameLength = 64;
  if (!GetIntProp("MaxFrameLength", &MaxFrameLength)) MaxFrameLength = 4096;
  if (!GetIntProp("MaxInterFrameSpace", &MaxInterFrameSpace)) MaxInterFrameSpace = 128;
  MaxInterFrameSpace = std::clamp(MaxInterFrameSpace, 0, kMaxInterFrameSpace);
  if (ShortChains* known = chains_.Record(); known != nullptr) {
    if (known->minFrameLength != MinFrameLength || known->maxFrameLength != MaxFrameLength ||
        known->maxInterFrameSpace != MaxInterFrameSpace || known->sectorSize != sectorSize_ ||
        known->sectorPhase != p % sectorSize_)
      chains_.Forget();
    else  // walks begin at p or later
      known->byHeader.erase(known->byHeader.begin(), known->byHeader.lower_bound(p));
  }

  // The first frame is looked for in one small read on the stack: most
  // blocks end here.
  std::uint8_t bytes[kId3v2HeaderSize + kMaxInterFrameSpace + kHeaderSize];
  StreamCursor cursor(stream, p);
  const std::int64_t got = cursor.ReadSome(bytes, kId3v2HeaderSize + MaxInterFrameSpace + 3);
  if (got < kId3v2HeaderSize) return false;

  // Inside a stream that a walk from an earlier block found longer than
  // "MaxSize", a block further than that from the chain's end is refused
  // from the record.
  if (const ChainEnd* chain = memo_.Covering(p); chain != nullptr && chain->end - p > maxSize) {
    std::uint8_t seal[kSealSize];
    StreamCursor sealed(stream, memo_.SealAt());
    if (memo_.SealAt() >= 0 && sealed.ReadBytes(seal, static_cast<std::int64_t>(memo_.SealLength())) &&
        memo_.SealHolds(std::span<const std::uint8_t>(seal, memo_.SealLength())))
      return false;
  }

  std::int64_t at = p;
  int frames = kFramesWithoutTag;
  std::int64_t firstLength = 0;
  std::int64_t first = -1;
  int length = 0;
  if (std::memcmp(bytes, "ID3", 3) == 0) {
    const std::int64_t tagSize = (std::int64_t{bytes[6]} << 21) | (std::int64_t{bytes[7]} << 14) |
                                 (std::int64_t{bytes[8]} << 7) | bytes[9];
    at = p + kId3v2HeaderSize + tagSize;
    frames = kFramesBehindId3v2;
  } else {
    first = SearchFrame(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(got)),
                        MaxInterFrameSpace, MinFrameLength, MaxFrameLength, &length);
    if (first < 0) return false;
    firstLength = length;
  }

  // The frames that make a file, each header met noted, so that a chain
  // that breaks off before it counts is remembered, and a chain counted
  // before is not walked again.
  FrameAt met[kFramesWithoutTag];
  int count = 0;
  std::uint32_t last = 0;  // the last header of the stream, 0 before its first
  BufferedReader counting(stream, std::span<std::uint8_t>(buffer_).first(kCountingBufferSize),
                          std::min(at, stream->GetSize()));
  if (first >= 0) {
    last = LoadU32BE(bytes + first);
    met[count++] = {p + first, last};
    if (!counting.Seek(std::min(p + first + firstLength, counting.Limit()))) return false;
  }
  bool ask = true;  // whether the chain met may have been counted
  int adjacent = 0;  // frames that lie directly behind the frame before them
  while (count < frames) {
    if (ask && count > 0) {
      if (const int known = KnownChain(met[count - 1]); known >= 0) {
        if (count - 1 + known < frames) {
          RememberChain(std::span<const FrameAt>(met, static_cast<std::size_t>(count - 1)),
                        count - 1 + known, p);
          return false;
        }
        ask = false;  // counted, long enough: walk on
      }
    }
    const std::int64_t from = counting.Position();
    if (!NextFrame(counting, &last, &met[count])) {
      RememberChain(std::span<const FrameAt>(met, static_cast<std::size_t>(count)), count, p);
      return false;
    }
    if (count > 0 && met[count].header == from) ++adjacent;
    ++count;
  }
  // The frames of a stream follow each other: other bytes between two of
  // them are an exception ("MaxInterFrameSpace" tolerates them), not the
  // rule. Call sites of one kind in machine code chain with other code
  // between nearly all of them.
  if (2 * adjacent < frames - 1) return false;
  BufferedReader reader(stream, buffer_, counting.Position());
  std::int64_t e = reader.Position();
  while (e - p <= maxSize && NextFrame(reader, &last)) e = reader.Position();

  if (e - p > maxSize) {
    // Refused whole. Follow the chain to its end once, so that the blocks
    // inside it need no walk of their own.
    while (NextFrame(reader, &last)) e = reader.Position();
    memo_.Begin(p).end = e;
    memo_.Advance(e);
    std::uint8_t seal[kSealSize];
    StreamCursor sealed(stream, std::max(p, e - kSealSize));
    const std::int64_t n = sealed.ReadSome(seal, std::min(kSealSize, e - p));
    memo_.SetSeal(std::max(p, e - kSealSize),
                  std::span<const std::uint8_t>(seal, static_cast<std::size_t>(n)));
    return false;
  }
  e = Tail(reader, e);
  if (e - p < minSize) return false;
  // A last frame cut by the medium's end: the file is reported with the end
  // that frame declares (at most a frame past the medium, which bounds max),
  // so that the scan saves it up to the medium's end and tells it cut. So is
  // an ID3v1 tag the medium's end cut (its 128 bytes run past the end).
  const std::int64_t size = stream->GetSize();
  if (e > size) return zv::ReportCutFile(stream, p, e, MaxSizeBytes(), found, start, end);
  if (e != size || cutEnd_ <= size)
    return zv::ReportWholeFile(stream, p, e, maxSize, found, start, end);
  if (!zv::ReportWholeFile(stream, p, size, maxSize, found, start, end)) return false;
  *end = cutEnd_;
  return true;
}

bool CMP3ContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CMP3ContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

int CMP3ContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // An ID3v2 tag, or a frame sync within the first "MaxInterFrameSpace"
  // offsets.
  int space = 128;
  if (!GetIntProp("MaxInterFrameSpace", &space)) space = 128;
  space = std::clamp(space, 0, kMaxInterFrameSpace);
  const CStartSignature starts[] = {
      zv::TextSignature("ID3"),
      zv::MaskedSignature({0xFF, 0xE0}, {0xFF, 0xE0}, 0, static_cast<std::int32_t>(space - 1))};
  return zv::DeclareSignatures(std::span<const CStartSignature>(starts, space > 0 ? 2 : 1), list,
                               capacity);
}
