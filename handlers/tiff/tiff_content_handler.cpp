/*
 * Registers a content handler for TIFF and its raw camera kinds, and answers the engine's start,
 * end and MIME questions. FindStart only checks the header at the stream's position. FindEnd
 * measures the file with MeasureTiff and keeps the reader and analyzer along with the stream and
 * position. GetMimeType reuses that result only for the same stream at the same position;
 * otherwise it parses again. Any exception discards the kept parse and returns false.
 */
#include "tiff_content_handler.h"

#include "plugin/data_stream.h"
#include "plugin/text_buffer.h"
#include "plugin/zorvanta.h"

CTIFFContentHandler::CTIFFContentHandler(CZorvanta* engine) : CContentHandlerBase(engine) {
  Name = kPluginId;
  SetTypes("image/tiff;image/x-nef;image/x-kdc;image/x-dcr;image/x-cr2;image/x-dng",
           "TIFF;NEF;KDC;DCR;CR2;DNG");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 131072, 2048, 524288, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

CTIFFContentHandler::~CTIFFContentHandler() { DiscardKept(); }

// The analyzer holds a raw pointer to the reader, so the reader may not be destroyed first.
void CTIFFContentHandler::DiscardKept() {
  // The analyzer works on the reader: it goes first.
  KeptAnalyzer.reset();
  KeptReader.reset();
  KeptStream = nullptr;
}

// Returns true whether or not a header was seen; *found is set only on a match, and *start is
// always the current position.
bool CTIFFContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                    std::int64_t* start, std::int64_t*) {
  try {
    *start = stream->GetPosition();
    if (IsTiffHeader(stream)) *found = true;
    return true;
  } catch (...) {
    return false;
  }
}

// Discarding first means a failed measurement leaves nothing from an earlier window behind. Extent
// counts from the TIFF's start, so the end is the position plus the extent: for example, 100 +
// 5000 gives 5100.
bool CTIFFContentHandler::FindEnd(CDataStream* window, std::int64_t, std::int64_t* end) {
  try {
    DiscardKept();
    const std::int64_t position = window->GetPosition();
    if (!MeasureTiff(window, this, CTiff::EntryTrace::kOn, &KeptReader, &KeptAnalyzer))
      return false;
    *end = position + KeptReader->Extent;
    KeptStream = window;
    KeptPosition = position;
    return true;
  } catch (...) {
    DiscardKept();
    return false;
  }
}

bool CTIFFContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}

// The return values of ReadDirectories and Analyze are not checked here: whatever subtype was
// recognised decides the answer, and image/tiff is used otherwise.
bool CTIFFContentHandler::GetMimeType(CDataStream* file, char* buffer) {
  try {
    const bool reuse = KeptReader && KeptAnalyzer && KeptStream == file &&
                       file->GetPosition() == KeptPosition;
    if (!reuse) {
      DiscardKept();
      auto reader = std::make_unique<CTiff>(file, this);
      reader->ReadDirectories();
      auto analyzer = std::make_unique<CTiffAnalyzer>(reader.get());
      analyzer->Analyze();
      // Kept without a stream: this parse answers no later question.
      KeptReader = std::move(reader);
      KeptAnalyzer = std::move(analyzer);
    }
    CopyToTextBuffer(buffer, KeptAnalyzer->GetMimeType());
    return true;
  } catch (...) {
    DiscardKept();
    return false;
  }
}

// Lines are dropped when there is no owning engine.
void CTIFFContentHandler::Log(const char* text) {
  if (Owner != nullptr) Owner->Log(kPluginId, 1, text);
}

int CTIFFContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  // The byte-order mark and the version 42 in that byte order.
  static const CStartSignature kStarts[] = {zv::BytesSignature({'I', 'I', 42, 0}),
                                            zv::BytesSignature({'M', 'M', 0, 42})};
  return zv::DeclareSignatures(kStarts, list, capacity);
}
