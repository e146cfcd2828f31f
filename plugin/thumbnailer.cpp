/*
 * Makes a thumbnail through the CThumbnailer the engine holds for the previewer, or else through
 * the previewer's GetBitmap.
 */
#include "plugin/thumbnailer.h"

#include "plugin/preview_handler.h"
#include "plugin/zorvanta.h"

namespace zv {

bool MakeThumbnailBitmap(CZorvanta* engine, CPreviewHandler* previewer, const char* mimeType,
                         CDataStream* stream, int width, int height, HBITMAP* bitmap) {
  if (CThumbnailer* thumbnailer = engine->GetThumbnailer(previewer))
    return thumbnailer->GetThumbnail(mimeType, stream, width, height, bitmap);
  // On this path width and height go unused.
  return previewer->GetBitmap(mimeType, stream, bitmap);
}

}  // namespace zv
