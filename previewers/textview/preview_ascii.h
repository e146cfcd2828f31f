#pragma once
// CPreviewAscii: the text previewer of PV_TEXTVIEW. It shows the first bytes
// of a plain-text, HTML or XML file as they stand: no character set is
// converted and no line end translated, and the text ends at the first zero
// byte (so UTF-16 text breaks off after its first character).

#include "plugin/preview_base.h"

class CPreviewAscii : public CPreviewBase {
 public:
  static constexpr const char* kName = "PV_QUENNL_ASCII";
  static constexpr const char* kMimeTypes = "text/plain;text/html;text/xml";

  // Registers itself with engine (which may be null in tests).
  explicit CPreviewAscii(CZorvanta* engine);

  // Always true; reads up to maxLength bytes from where the stream stands.
  // An unreadable stream gives an empty text.
  bool DecodeText(const char* mimeType, CDataStream* stream, std::string* text,
                  int maxLength) override;
  // Always true, with the buffer untouched: a text has no picture facts.
  bool DecodeInfo(const char* mimeType, std::span<const std::uint8_t> bytes,
                  char* buffer) override;
};
