#include "mpeg_end_search.h"

#include <algorithm>

#include "mpeg_codes.h"
#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/stream_cursor.h"

namespace mpeg {
void EndCodeSearch::Observe(CDataStream* stream, std::int64_t position) {
  memo_.Observe(stream, stream->GetSize(), position);
}

bool EndCodeSearch::SealHolds(CDataStream* stream) {
  const std::int64_t at = memo_.SealAt();
  if (at < 0) return true;
  std::uint8_t bytes[zv::SearchMemo<Learnt>::kMaxSeal];
  const auto n = static_cast<std::int64_t>(memo_.SealLength());
  StreamCursor cursor(stream, at);
  if (!cursor.ReadBytes(bytes, n)) {
    memo_.Forget();
    return false;
  }
  return memo_.SealHolds(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(n)));
}

void EndCodeSearch::Search(CDataStream* stream, std::span<std::uint8_t> buffer, std::int64_t from,
                           std::int64_t limit) {
  Learnt& learnt = *memo_.Record();
  // The 4 bytes after an end code that ends at the limit say whether the
  // stream goes on; nothing beyond them is read.
  BufferedReader reader(stream, buffer, from, limit + kCodeSize);
  std::int64_t frontier = limit;
  for (;;) {
    const std::int64_t code = reader.Find(kEndCode, limit);
    if (code < 0) break;
    std::span<const std::uint8_t> next;
    const bool goesOn = reader.Seek(code + kCodeSize) && reader.Peek(kCodeSize, &next) &&
                        IsPackStart(next.data());
    reader.ClearError();
    if (!goesOn) {
      learnt.finalCode = code;
      frontier = code + kCodeSize;
      break;
    }
    learnt.lastCode = code;
    // The pack start code that follows holds no end code.
    reader.Seek(code + 2 * kCodeSize);
  }
  memo_.Advance(frontier);
}

std::int64_t EndCodeSearch::RunningEnd(CDataStream* stream, std::span<std::uint8_t> buffer,
                                       std::int64_t p, std::int64_t limit,
                                       std::span<const std::uint8_t> head) {
  const std::int64_t from = p + kCodeSize;
  // The record serves when it holds from, looked no farther than this
  // search may (a record made under another "MaxSize" may have), and was not
  // ended by an end code before from.
  const Learnt* known = memo_.Covering(from);
  if (known != nullptr && (memo_.Frontier() > limit ||
                           (known->finalCode >= 0 && known->finalCode < from) ||
                           !SealHolds(stream)))
    known = nullptr;
  if (known == nullptr) {
    memo_.Begin(from);
    memo_.SetSeal(p, head);
    Search(stream, buffer, from, limit);
  } else if (known->finalCode < 0 && memo_.Frontier() < limit) {
    // Go on from the frontier; an end code may straddle it.
    Search(stream, buffer, std::max(from, memo_.Frontier() - (kCodeSize - 1)), limit);
  }
  const Learnt& learnt = *memo_.Record();
  if (learnt.finalCode >= from) return learnt.finalCode + kCodeSize;
  if (learnt.lastCode >= from) return learnt.lastCode + kCodeSize;
  return from;
}

}  // namespace mpeg
