#pragma once
// CThumbnailer: a picture made only to be shown fitted into a small box. It
// is not an operation of CPreviewHandler: the program calls previewers only
// through the designed operations, and a previewer of this project's kit
// announces its thumbnail operation to the engine with
// CZorvanta::SetThumbnailer. A previewer that announced none makes its
// thumbnails with GetBitmap.

#include "platform/handles.h"

class CDataStream;
class CPreviewHandler;
class CZorvanta;

class CThumbnailer {
 public:
  // As CPreviewHandler::GetBitmap (kind 1), for a picture that is only shown
  // fitted into a box of width x height pixels. The bitmap may be smaller
  // than the picture, never smaller than the picture fitted into the box,
  // and it fits into the box to the same size as the whole picture does.
  // One that cannot decode smaller answers with GetBitmap.
  virtual bool GetThumbnail(const char* mimeType, CDataStream* stream, int width, int height,
                            HBITMAP* bitmap) = 0;

 protected:
  // Never deleted through this interface: it belongs to its previewer.
  ~CThumbnailer() = default;
};

namespace zv {

// The bitmap of a thumbnail of width x height pixels from previewer (kind 1):
// through the thumbnail operation it announced to engine, else through its
// GetBitmap. On true *bitmap is a new bitmap that the caller frees with
// plat::DeleteObject. Exceptions of the previewer pass through.
bool MakeThumbnailBitmap(CZorvanta* engine, CPreviewHandler* previewer, const char* mimeType,
                         CDataStream* stream, int width, int height, HBITMAP* bitmap);

}  // namespace zv
