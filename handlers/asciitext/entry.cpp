// The library's entry point: one handler object for the life of the library.
#include "plugin/handler_entry.h"
#include "ascii_content_handler.h"

ZV_CONTENT_HANDLER_ENTRY(CASCIIContentHandler)
