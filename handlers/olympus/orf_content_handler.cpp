/*
 * Sets the TIFF raw base up with Olympus magic numbers, type names and size limits, registering
 * only with an engine.
 */
#include "orf_content_handler.h"

#include "plugin/zorvanta.h"

CORFContentHandler::CORFContentHandler(CZorvanta* engine)
    : CTiffRawContentHandler(engine, kMagicOR, kMagicSR, 1) {
  Name = kPluginId;
  SetTypes("image/x-olympus-raw", "ORF");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 131072, 2048, 524288, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}
