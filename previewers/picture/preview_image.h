#pragma once
// CPreviewImage: the image previewer of PV_PICTURE. It turns a whole image
// file into a 32-bit bitmap through the imaging module, trying four decoders
// in a fixed order: JPEG, PNG, MISC (TIFF and GIF), then Windows bitmaps.
// The first three identify the data first and take it only when its format
// code (format_codes.h) is one they accept. Data that none of them reads, a
// camera raw file for instance, gets the picture of the first JPEG stream
// found inside it.
//
// The decoders write notes to the debug output only (plat::OutputDebugString),
// one per line; the previewer never writes to the engine's log:
//   "<word> decoder query failed: Status <n>"   the data was not identified
//   "<word> biCompression not recognized: <code>"   another decoder's format
//   "<word> biCompression OK: <code>"
//   "<word> decoder INIT failed: Status <n>"    the header was refused
//   "<exec word> decoder EXEC failed: Status <n>"  the pixels were refused
//   "decoder query: <n>"                        GetInfo could not identify
// with <word> JPEG, PNG or MISC, <exec word> JPG for the JPEG decoder and the
// status numbers of img::DecodeStatus.

#include <cstddef>
#include <cstdint>
#include <span>

#include "format_codes.h"
#include "platform/imaging/image_decoder.h"
#include "plugin/preview_base.h"

class CPreviewImage : public CPreviewBase {
 public:
  static constexpr const char* kName = "PV_QUENNL_IMAGE";
  static constexpr const char* kMimeTypes =
      "image/jpeg;image/tiff;image/png;image/x-crw;image/gif;image/x-raf;image/x-nef;"
      "image/x-kdc;image/x-olympus-raw;image/x-cr2;image/bitmap";
  // The embedded-JPEG search looks at offsets below the data size minus this.
  static constexpr std::size_t kSearchTailBytes = 512;
  // DecodeInfo writes at most this many characters and a zero.
  static constexpr std::size_t kMaxInfoChars = 45;

  // Registers itself with engine (which may be null in tests).
  explicit CPreviewImage(CZorvanta* engine);

  // True with a new bitmap when a decoder of the chain, or the JPEG decoder
  // on the first embedded JPEG, reads the data. The MIME type is not used.
  bool DecodeBitmap(const char* mimeType, std::span<const std::uint8_t> bytes,
                    HBITMAP* bitmap) override;
  // True with "XRES=<w>\nYRES=<h>\nBPP=<bits>\n" (at most kMaxInfoChars
  // characters) when the data is identified; the sizes are absolute.
  bool DecodeInfo(const char* mimeType, std::span<const std::uint8_t> bytes,
                  char* buffer) override;
  // GetBitmap with the JPEG decodes of the chain (the embedded one too) at
  // the DCT scale that still fills the box (img::DecodeImageForBox); other
  // formats come whole. A box with a side of 0 or less: GetBitmap.
  bool GetThumbnail(const char* mimeType, CDataStream* stream, int width, int height,
                    HBITMAP* bitmap) override;

 protected:
  // Test seams: with decodersReady false, both hooks answer false at once
  // while the previewer stays registered; limits replace the imaging
  // module's default decode limits (the fuzz target keeps pictures small).
  CPreviewImage(CZorvanta* engine, bool decodersReady, const img::DecodeLimits& limits = {});

  // The decoders of the chain. Each reads all of bytes and gives a new
  // bitmap, or null.
  virtual HBITMAP DecodeJpeg(std::span<const std::uint8_t> bytes);
  virtual HBITMAP DecodePng(std::span<const std::uint8_t> bytes);
  virtual HBITMAP DecodeMisc(std::span<const std::uint8_t> bytes);
  virtual HBITMAP DecodeBmp(std::span<const std::uint8_t> bytes);

 private:
  // The offset of the first FF D8 FF below bytes.size() - kSearchTailBytes;
  // bytes.size() when there is none.
  static std::size_t FindEmbeddedJpeg(std::span<const std::uint8_t> bytes);

  // Identify, check the format code, decode: the procedure of the first
  // three decoders, with their word in the notes and their codes.
  HBITMAP DecodeThroughKit(const pvimage::KitDecoder& decoder,
                           std::span<const std::uint8_t> bytes) const;

  const bool DecodersReady;
  const img::DecodeLimits Limits;
  // The box of the running GetThumbnail; empty otherwise. A previewer is
  // used by one thread at a time.
  img::PixelSize ThumbnailBox;
};
