/*
 * Copies up to maxLength bytes from where the stream stands into the text, cut at the first zero
 * byte, and answers true in every case; DecodeInfo writes nothing.
 */
#include "preview_ascii.h"

#include <cstring>
#include <vector>

#include "plugin/data_stream.h"
#include "plugin/zorvanta.h"

CPreviewAscii::CPreviewAscii(CZorvanta* engine)
    : CPreviewBase(engine, kName, kText, kMimeTypes) {
  if (Owner != nullptr) Owner->RegisterPreviewHandler(this);
}

bool CPreviewAscii::DecodeText(const char*, CDataStream* stream, std::string* text,
                               int maxLength) {
  // A maxLength of 0 or less reads nothing; the extra byte of work holds the terminating zero,
  // even after a full read.
  const std::size_t limit = maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0;
  std::vector<char> work(limit + 1);
  std::int64_t n = stream->Read(static_cast<std::int64_t>(limit), work.data());
  // A count that the stream cannot have read stands for nothing read.
  if (n < 0 || n > static_cast<std::int64_t>(limit)) n = 0;
  work[static_cast<std::size_t>(n)] = '\0';
  text->assign(work.data(), std::strlen(work.data()));
  return true;
}

bool CPreviewAscii::DecodeInfo(const char*, std::span<const std::uint8_t>, char*) { return true; }
