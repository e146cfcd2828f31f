#pragma once
// CContentHandler: one family of file formats, recognised in raw data. The
// order of the operations is the contract between libraries: the sixteen of
// CPluginBase, then the eight below, and nothing else (a handler of this
// project's kit announces its start signatures through the engine:
// plugin/start_declaration.h).
//
// Offsets are signed 64-bit byte counts; -1 means none. Every stream handed
// to a search is valid only during that call.

#include <cstdint>

#include "plugin/plugin_base.h"

class CDataStream;

class CContentHandler : public CPluginBase {
 public:
  // The handler's MIME types separated by ";".
  virtual const char* GetMimeTypes() = 0;
  // The scan asks only enabled handlers.
  virtual bool IsEnabled() = 0;
  // A change is announced through CZorvanta::ContentHandlerChanged.
  virtual void SetEnabled(bool enabled) = 0;
  // The MIME type of a found file into a 1024-byte buffer.
  virtual bool GetMimeType(CDataStream* file, char* buffer) = 0;
  // The extension (no dot) paired with an exact MIME type; false, buffer
  // untouched, for an unknown type.
  virtual bool GetExtension(const char* mimeType, char* buffer) = 0;

  // stream: the whole source, positioned at the current block. The caller
  // sets *found = false, *start = *end = -1. The handler sets *found when it
  // recognises its data here, with *start and, if it can, *end as absolute
  // offsets in the stream; it may move the position. False: no answer; a
  // handler that checked the start of its data here (its header) but found
  // no end for it in the data it read may leave *found and *start set, which
  // the scan takes only where reading the medium stopped during the search
  // (the file is kept up to there, told incomplete).
  virtual bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found,
                         std::int64_t* start, std::int64_t* end) = 0;
  // window: from an open file's start, position 0. True with *end >= 0, the
  // file's length relative to the window's start (it may lie beyond the
  // window's end); false or *end < 0: not found.
  virtual bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) = 0;
  // window: where a file whose end FindStart gave may begin. True with
  // *start >= 0 relative to the window's start; false: none found.
  virtual bool FindMissingStart(CDataStream* window, std::int64_t blockSize,
                                std::int64_t* start) = 0;
};
