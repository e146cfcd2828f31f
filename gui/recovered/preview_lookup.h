#pragma once
// The previewer that serves a MIME type: the first in the engine's order
// (its previewers' names) whose ";"-separated list holds the type exactly
// (case and blanks count; a trailing ";" adds no empty entry). Null when
// none does.

#include <string>

class CPreviewHandler;
class CZorvanta;

CPreviewHandler* FindPreviewHandler(CZorvanta* engine, const std::string& mimeType);
