#pragma once
// CORFContentHandler: Olympus camera raw files (ORF). The header is "IIRO",
// "IIRS", "MMOR" or "MMSR" (TIFF's header with the magic number 0x4F52 or
// 0x5352); the file is measured as a TIFF.

#include "tiff_raw_content_handler.h"

class CORFContentHandler : public CTiffRawContentHandler {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_ORF";
  static constexpr std::uint16_t kMagicOR = 0x4F52;
  static constexpr std::uint16_t kMagicSR = 0x5352;

  // Builds the handler and registers it with engine, last.
  explicit CORFContentHandler(CZorvanta* engine);
};
