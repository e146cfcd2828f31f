#pragma once
// A previewer of a kind and MIME list that a test chooses, on the real
// preview base: its pictures are decoded by the imaging module, its text is
// the stream's first bytes. It counts the calls that reach it and can be
// told to throw from any of them, bypassing the base's guard.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/imaging/image_decoder.h"
#include "plugin/data_stream.h"
#include "plugin/preview_base.h"

namespace zvtest {

class ScriptedPreviewer : public CPreviewBase {
 public:
  // Not registered with any engine; kind any number, kImage to kLines served.
  ScriptedPreviewer(const char* name, int kind, const char* mimeTypes)
      : CPreviewBase(nullptr, name, kind, mimeTypes), kind_(kind), names_(mimeTypes) {}

  int bitmapCalls = 0;
  int thumbnailCalls = 0;
  int textCalls = 0;
  bool throwFromKind = false;
  bool throwFromBitmap = false;
  bool throwFromText = false;
  bool failText = false;

  const char* GetMimeTypes() override { return names_.c_str(); }
  int GetKind() override {
    if (throwFromKind) throw std::runtime_error("kind");
    return kind_;
  }
  bool GetBitmap(const char* mimeType, CDataStream* stream, HBITMAP* bitmap) override {
    ++bitmapCalls;
    if (throwFromBitmap) throw std::runtime_error("bitmap");
    return CPreviewBase::GetBitmap(mimeType, stream, bitmap);
  }
  bool GetThumbnail(const char* mimeType, CDataStream* stream, int, int,
                    HBITMAP* bitmap) override {
    ++thumbnailCalls;
    if (throwFromBitmap) throw std::runtime_error("thumbnail");
    return CPreviewBase::GetBitmap(mimeType, stream, bitmap);
  }
  bool GetText(const char* mimeType, CDataStream* stream, char* buffer, int* length) override {
    ++textCalls;
    if (throwFromText) throw std::runtime_error("text");
    if (failText) return false;
    return CPreviewBase::GetText(mimeType, stream, buffer, length);
  }
  bool DecodeInfo(const char*, std::span<const std::uint8_t>, char*) override { return false; }
  bool DecodeBitmap(const char*, std::span<const std::uint8_t> bytes, HBITMAP* bitmap) override {
    img::DecodeResult decoded = img::DecodeImage(bytes);
    if (!decoded.ok()) return false;
    *bitmap = decoded.bitmap.release();
    return true;
  }
  bool DecodeText(const char*, CDataStream* stream, std::string* text, int maxLength) override {
    text->assign(static_cast<std::size_t>(maxLength), '\0');
    const std::int64_t read = stream->Read(maxLength, text->data());
    text->resize(static_cast<std::size_t>(read > 0 ? read : 0));
    return true;
  }

 private:
  const int kind_;
  const std::string names_;
};

}  // namespace zvtest
