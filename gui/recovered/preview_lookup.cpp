/*
 * Walks the engine's previewers in index order and returns the first whose split MIME list holds
 * the type; null slots are skipped.
 */
#include "gui/recovered/preview_lookup.h"

#include <algorithm>

#include "gui/filetypes/file_type_list.h"
#include "plugin/preview_handler.h"
#include "plugin/zorvanta.h"

CPreviewHandler* FindPreviewHandler(CZorvanta* engine, const std::string& mimeType) {
  const int count = engine->GetPreviewHandlerCount();
  for (int i = 0; i < count; ++i) {
    CPreviewHandler* previewer = engine->GetPreviewHandler(i);
    if (previewer == nullptr) continue;
    const char* list = previewer->GetMimeTypes();
    // A null list counts as empty, so that previewer matches nothing.
    const std::vector<std::string> types = SplitMimeList(list != nullptr ? list : "");
    if (std::find(types.begin(), types.end(), mimeType) != types.end()) return previewer;
  }
  return nullptr;
}
