/*
 * Recognises text by reading bytes one at a time from the block's position into a CTextState
 * window, first checking a lead-in against property thresholds, then extending while the window
 * still looks like text, and reporting start and end together; the kind of text comes from the
 * file's head.
 */
#include "ascii_content_handler.h"

#include <cstring>
#include <span>
#include <string>

#include "plugin/buffered_reader.h"
#include "plugin/data_stream.h"
#include "plugin/text_head.h"
#include "plugin/whole_file.h"
#include "plugin/zorvanta.h"
#include "text_state.h"

namespace {

constexpr const char* kPluginId = "CH_QUENNL_DOCUMENT_ASCII";
constexpr std::size_t kBufferBytes = 64 * 1024;
// Bytes of the head that GetMimeType searches for a tag.
constexpr int kKindBytes = 299;

}  // namespace

CASCIIContentHandler::CASCIIContentHandler(CZorvanta* engine)
    : CContentHandlerBase(engine), buffer_(kBufferBytes) {
  Name = kPluginId;
  SetTypes("text/plain;text/html;text/xml", "TXT;HTM;XML");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 4096, 1024, 65536, 512);
  AddIntProp("LeadInSize", 128, 32, 1024, 1);
  AddIntProp("LeadInTotalValidChars", 122, 16, 1024, 1);
  AddIntProp("LeadInSeqValidChars", 64, 8, 1024, 1);
  AddIntProp("LeadInSeqInvalidChars", 8, 1, 512, 1);
  AddIntProp("LeadInInitialSeqValidChars", 32, 8, 1024, 1);
  AddIntProp("SampleSize", 512, 128, 4096, 32);
  AddIntProp("SampleTotalValidChars", 460, 64, 4096, 1);
  AddIntProp("SampleSeqValidChars", 128, 8, 4096, 1);
  AddIntProp("SampleSeqInvalidChars", 128, 8, 4096, 1);
  AddIntProp("LeadOutSeqInvalidChars", 16, 1, 1024, 1);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}

// The fallback is returned whenever the property cannot be read, so a missing property never fails
// the search.
int CASCIIContentHandler::IntProp(const char* name, int fallback) {
  int value = fallback;
  return GetIntProp(name, &value) ? value : fallback;
}

bool CASCIIContentHandler::FindStart(CDataStream* stream, std::int64_t, bool* found,
                                     std::int64_t* start, std::int64_t* end) {
  const std::int64_t p = stream->GetPosition();
  const int leadInSize = IntProp("LeadInSize", 128);
  const int leadInTotal = IntProp("LeadInTotalValidChars", 122);
  const int leadInSeqValid = IntProp("LeadInSeqValidChars", 64);
  const int leadInSeqInvalid = IntProp("LeadInSeqInvalidChars", 8);
  const int leadInInitial = IntProp("LeadInInitialSeqValidChars", 32);
  const int sampleSize = IntProp("SampleSize", 512);
  CTextState state(sampleSize);
  BufferedReader reader(stream, std::span<std::uint8_t>(buffer_), p);

  std::uint8_t byte = 0;
  // A stream that ends before leadInSize bytes rejects the block outright.
  for (int i = 0; i < leadInSize; ++i) {
    if (!reader.ReadU8(&byte)) return false;
    state.AddChar(byte);
  }
  // All four lead-in tests must pass: with the defaults, six invalid bytes leave 122 valid of 128
  // and pass, while a seventh leaves 121 and fails.
  if (state.TotalValid() < leadInTotal || state.LongestValid() < leadInSeqValid ||
      state.LongestInvalid() >= leadInSeqInvalid || state.InitialRun() < leadInInitial)
    return false;

  const int sampleTotal = IntProp("SampleTotalValidChars", 460);
  const int sampleSeqValid = IntProp("SampleSeqValidChars", 128);
  const int sampleSeqInvalid = IntProp("SampleSeqInvalidChars", 128);
  const int leadOut = IntProp("LeadOutSeqInvalidChars", 16);

  // Every step below adds one character or ends, so the walk ends at the
  // stream's end at the latest. A text that runs into the stream's end ends
  // there.
  const auto next = [&] {
    if (!reader.ReadU8(&byte)) return false;
    state.AddChar(byte);
    return true;
  };
  std::int64_t e = -1;
  // First fill the window to sampleSize characters without testing it, ending at the stream's end
  // if that comes first.
  while (e < 0 && state.Count() < sampleSize)
    if (!next()) e = reader.Position();
  // Then keep reading while the window passes all three sample tests; the loop stops at the first
  // character that makes any of them fail.
  while (e < 0 && state.TotalValid() >= sampleTotal && state.LongestValid() >= sampleSeqValid &&
         state.LongestInvalid() < sampleSeqInvalid)
    if (!next()) e = reader.Position();
  // Otherwise the text ends at the first index of the oldest invalid run of at least leadOut
  // characters still in the window, or at Count when there is none; both are counted from p.
  if (e < 0) e = p + state.LeadOut(leadOut);
  return zv::ReportWholeFile(stream, p, e, zv::kNoSizeBound, found, start, end);
}

bool CASCIIContentHandler::GetMimeType(CDataStream* file, char* buffer) {
  std::strcpy(buffer, "text/plain");
  std::string text;
  // A head that cannot be read leaves the plain-text answer.
  if (!zv::ReadUpperTextHead(file, kKindBytes, &text)) return true;
  // The head is upper-cased, so "<html" in any case matches; HTML wins over XML when both appear.
  if (text.find("<HTML") != std::string::npos) {
    std::strcpy(buffer, "text/html");
  } else if (text.find("XML") != std::string::npos) {
    std::strcpy(buffer, "text/xml");
  }
  return true;
}

bool CASCIIContentHandler::FindEnd(CDataStream*, std::int64_t, std::int64_t*) { return false; }

bool CASCIIContentHandler::FindMissingStart(CDataStream*, std::int64_t, std::int64_t*) {
  return false;
}
