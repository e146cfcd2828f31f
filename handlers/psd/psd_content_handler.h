#pragma once
// CPSDContentHandler: Photoshop documents (PSD). A block that begins with
// "8BPS" and holds the 26-byte header opens a file; its end follows from the
// header, the three length-prefixed sections and the image data, whose size
// the compression method decides (raw: channels x rows x bytes per row;
// run-length: the row byte counts of the table that precedes the data).
// See FORMAT.md. The handler writes no log lines.

#include <cstdint>
#include <vector>

#include "plugin/content_handler_base.h"

class CPSDContentHandler : public CContentHandlerBase {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_PSD";

  // Builds the handler and registers it with engine, last.
  explicit CPSDContentHandler(CZorvanta* engine);

  // found, start = the stream's position, when the 26 bytes there begin with
  // "8BPS"; false when fewer than 26 bytes can be read or the signature
  // differs. The end is never given: the file stays open.
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // end = the offset (in the window) one past the image data of the file at
  // the window's position. Not compared with the window's size or the size
  // properties: an end past the window is answered as it is. False on a
  // short read, a compression method other than 0 and 1, or a size that does
  // not fit 64 bits.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // Every PSD file has a recognisable start: always false.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  // The end search's read buffer (the run-length table is read through it in
  // large pieces), allocated once with the handler.
  std::vector<std::uint8_t> Buffer;
};
