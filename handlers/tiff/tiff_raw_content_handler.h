#pragma once
// CTiffRawContentHandler: what the handlers of camera raw formats built like
// TIFF share (Leica RAW, Olympus ORF). Their header is a TIFF header with the
// format's own magic number in place of 42; the rest of the file is read by
// CTiff and CTiffAnalyzer as for TIFF, without the per-entry trace.
//
// - FindStart writes the stream's position as start whatever it finds, and
//   sets found when the 8 bytes there are "II" or "MM" followed by one of the
//   format's magic numbers in the mark's byte order; it always answers true
//   and never gives an end, so every recognised header becomes an open scan.
// - FindEnd measures the file at the window's position p: end = p + the
//   extent, raised to a multiple of EndAlignment bytes (1: unchanged). The
//   end may lie past the window: the structure says how long the file is.
//   The reader and analyzer of a successful search are kept until the next
//   search or the destructor; a failed search keeps none.
// - The reader's lines go to the engine's log under the plugin id, level 1.
//
// A derived constructor does what every handler's does (name, types, sizes,
// registration last); this base only holds the search.

#include <cstdint>
#include <memory>

#include "plugin/content_handler_base.h"
#include "tiff.h"
#include "tiff_analyzer.h"

class CTiffRawContentHandler : public CContentHandlerBase, public CLogHandler {
 public:
  ~CTiffRawContentHandler() override;

  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // Every file of these formats has a recognisable start: always false.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

  void Log(const char* text) override;

  // Whether the reader and analyzer of a successful FindEnd are held.
  bool HoldsParse() const { return Reader != nullptr || Analyzer != nullptr; }

 protected:
  // firstMagic and secondMagic: the numbers at offset 2 that the format
  // takes (equal when it has one). endAlignment > 0.
  CTiffRawContentHandler(CZorvanta* engine, std::uint16_t firstMagic, std::uint16_t secondMagic,
                         std::int64_t endAlignment);

 private:
  void Discard();

  std::unique_ptr<CTiff> Reader;
  std::unique_ptr<CTiffAnalyzer> Analyzer;
  const std::uint16_t FirstMagic;
  const std::uint16_t SecondMagic;
  const std::int64_t EndAlignment;
};
