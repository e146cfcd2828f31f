// The library's entry point: one handler object for the life of the library.
#include "pst_content_handler.h"
#include "plugin/handler_entry.h"

ZV_CONTENT_HANDLER_ENTRY(CPSTContentHandler)
