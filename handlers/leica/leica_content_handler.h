#pragma once
// CLeicaContentHandler: Leica camera raw files. The header is "II" 55 00 or
// "MM" 00 55 (TIFF's header with the magic number 0x0055); the file is
// measured as a TIFF, and its end is rounded up to a multiple of 512 bytes.

#include "tiff_raw_content_handler.h"

class CLeicaContentHandler : public CTiffRawContentHandler {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_LEICA";
  static constexpr std::uint16_t kMagic = 0x0055;
  static constexpr std::int64_t kEndAlignment = 512;

  // Builds the handler and registers it with engine, last.
  explicit CLeicaContentHandler(CZorvanta* engine);
};
