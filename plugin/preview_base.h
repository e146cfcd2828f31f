#pragma once
// CPreviewBase: the base compiled into every preview library. It answers the
// CPreviewHandler operations and leaves the decoding to four hooks:
//
//   GetBitmap, GetInfo  copy the whole stream into memory (in pieces of
//                       kCopyPieceBytes) and hand the bytes to DecodeBitmap /
//                       DecodeInfo;
//   GetText, GetLines   hand the stream, where it stands, to DecodeText /
//                       DecodeLines and copy what they give into the caller's
//                       buffer within its length.
//
// Every operation catches everything and answers false: no exception leaves
// the library, and the GUI treats a failure as "no preview".
//
// A derived constructor, in this order: passes its identifier, kind and MIME
// list to this constructor, initialises its own members, and last calls
// Owner->RegisterPreviewHandler(this). This base's destructor unregisters the
// previewer before it frees anything; what the engine throws meanwhile is
// logged, never let out.
//
// The base announces its thumbnail operation to the engine when it is built
// and withdraws it when it is destroyed (plugin/thumbnailer.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "plugin/preview_handler.h"
#include "plugin/thumbnailer.h"

class CPreviewBase : public CPreviewHandler, public CPlugin, public CThumbnailer {
 public:
  // Streams are copied in pieces of this many bytes.
  static constexpr std::int64_t kCopyPieceBytes = 524288;
  // A stream larger than this many bytes (256 MiB) is not copied: GetBitmap
  // and GetInfo answer false without reading it.
  static constexpr std::int64_t kMaxCopyBytes = std::int64_t{256} << 20;

  // name: the plugin identifier; kind: kImage, kText or kLines; mimeTypes:
  // ";"-separated, without blanks or empty elements.
  CPreviewBase(CZorvanta* engine, const char* name, int kind, const char* mimeTypes);
  ~CPreviewBase() override;

  ZV_FORWARD_PLUGIN_OPERATIONS

  const char* GetMimeTypes() override;
  // Kind 1: the stream from 0 to its end, copied; then DecodeBitmap. On true
  // *bitmap holds a new bitmap that the caller frees with plat::DeleteObject;
  // on false *bitmap is as it was. A wrong kind does not touch the stream; a
  // short read leaves it where the read stopped.
  bool GetBitmap(const char* mimeType, CDataStream* stream, HBITMAP* bitmap) override;
  // Any kind: the stream copied as for GetBitmap, then DecodeInfo.
  bool GetInfo(const char* mimeType, CDataStream* stream, char* buffer) override;
  // Kind 2. *length is the buffer's size in bytes on entry; below 1 the call
  // answers false and writes nothing. On true the buffer holds the hook's
  // text cut to *length - 1 characters and a zero, and *length the bytes
  // written with the zero. On false neither changes.
  bool GetText(const char* mimeType, CDataStream* stream, char* buffer, int* length) override;
  // Kind 3: as GetText; each line followed by a line feed. Lines are never
  // split: the first that does not fit ends the text.
  bool GetLines(const char* mimeType, CDataStream* stream, char* buffer, int* length) override;
  int GetKind() override;
  // GetBitmap: the whole picture, which fits into any box.
  bool GetThumbnail(const char* mimeType, CDataStream* stream, int width, int height,
                    HBITMAP* bitmap) override;

  // The hooks. bytes: the whole stream, valid during the call only.
  //
  // Writes a zero-terminated text into buffer (whose size the previewer
  // documents); false with the buffer untouched when it cannot.
  virtual bool DecodeInfo(const char* mimeType, std::span<const std::uint8_t> bytes,
                          char* buffer) = 0;
  // A new bitmap into *bitmap; false with *bitmap untouched. Default: false.
  virtual bool DecodeBitmap(const char* mimeType, std::span<const std::uint8_t> bytes,
                            HBITMAP* bitmap);
  // Replaces *text, reading at most maxLength bytes from where the stream
  // stands. Default: false.
  virtual bool DecodeText(const char* mimeType, CDataStream* stream, std::string* text,
                          int maxLength);
  // Fills *lines, reading at most maxLength bytes. Default: false.
  virtual bool DecodeLines(const char* mimeType, CDataStream* stream,
                           std::vector<std::string>* lines, int maxLength);

 private:
  const int Kind;
  const std::string MimeList;
};

// Copies the whole stream, from position 0, into *bytes in pieces of
// CPreviewBase::kCopyPieceBytes. False when the stream is larger than
// CPreviewBase::kMaxCopyBytes (nothing read then) or a read comes back short.
bool CopyStreamToMemory(CDataStream* stream, std::vector<std::uint8_t>* bytes);
