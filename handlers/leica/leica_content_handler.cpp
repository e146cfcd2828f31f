/*
 * Sets up a TIFF raw handler for the Leica magic number and 512-byte end rounding, then registers
 * it when an owner exists.
 */
#include "leica_content_handler.h"

#include "plugin/zorvanta.h"

CLeicaContentHandler::CLeicaContentHandler(CZorvanta* engine)
    : CTiffRawContentHandler(engine, kMagic, kMagic, kEndAlignment) {
  Name = kPluginId;
  SetTypes("image/x-leica-raw", "RAW");
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 131072, 2048, 524288, 512);
  if (Owner != nullptr) Owner->RegisterContentHandler(this);
}
