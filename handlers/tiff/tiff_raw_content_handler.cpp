/*
 * Recognises files laid out like TIFF that carry one of two magic numbers in place of the version,
 * and finds their end by walking the structure. FindEnd keeps the reader and analyzer of a
 * successful walk, and discards them at the start of every search and on any exception. A kept
 * parse therefore belongs to the most recent search, and it stays only when that search succeeded.
 * Every search entry point catches all exceptions and answers false.
 */
#include "tiff_raw_content_handler.h"

#include "plugin/data_stream.h"
#include "plugin/zorvanta.h"

CTiffRawContentHandler::CTiffRawContentHandler(CZorvanta* engine, std::uint16_t firstMagic,
                                               std::uint16_t secondMagic,
                                               std::int64_t endAlignment)
    : CContentHandlerBase(engine),
      FirstMagic(firstMagic),
      SecondMagic(secondMagic),
      EndAlignment(endAlignment) {}

CTiffRawContentHandler::~CTiffRawContentHandler() { Discard(); }

void CTiffRawContentHandler::Discard() {
  // The analyzer works on the reader: it goes first.
  Analyzer.reset();
  Reader.reset();
}

bool CTiffRawContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                       std::int64_t* start, std::int64_t*) {
  try {
    *start = stream->GetPosition();
    std::uint16_t magic = 0;
    if (ReadTiffFamilyHeader(stream, &magic) && (magic == FirstMagic || magic == SecondMagic)) {
      *found = true;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool CTiffRawContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  try {
    // Discarding first means a failed walk leaves nothing kept from an earlier window.
    Discard();
    // The position is taken before the walk moves the stream, because the end is that position
    // plus the extent.
    const std::int64_t position = window->GetPosition();
    // MeasureTiff fills Reader and Analyzer; when it returns false, end is left untouched.
    if (!MeasureTiff(window, this, CTiff::EntryTrace::kOff, &Reader, &Analyzer)) return false;
    // The extent is a 32-bit offset plus at most 2^35 bytes of data: the
    // rounding cannot overflow.
    const std::int64_t extent =
        (Reader->Extent + EndAlignment - 1) / EndAlignment * EndAlignment;
    *end = position + extent;
    return true;
  } catch (...) {
    Discard();
    return false;
  }
}

bool CTiffRawContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

void CTiffRawContentHandler::Log(const char* text) {
  // Lines go out under the handler's name at level 1, and are dropped when there is no owner.
  if (Owner != nullptr) Owner->Log(GetName(), 1, text);
}

int CTiffRawContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // Either byte-order mark with either magic number in that byte order.
  const auto low = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  const auto high = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  // For a FirstMagic of 0x1234, the first two signatures are II 34 12 and MM 12 34.
  const CStartSignature starts[] = {
      zv::BytesSignature({'I', 'I', low(FirstMagic), high(FirstMagic)}),
      zv::BytesSignature({'M', 'M', high(FirstMagic), low(FirstMagic)}),
      zv::BytesSignature({'I', 'I', low(SecondMagic), high(SecondMagic)}),
      zv::BytesSignature({'M', 'M', high(SecondMagic), low(SecondMagic)})};
  return zv::DeclareSignatures(starts, list, capacity);
}
