#pragma once
// CTIFFContentHandler: recognises TIFF files and the camera raw formats built
// on TIFF (NEF, KDC, DCR, CR2, DNG). A TIFF header at the start of a block
// opens a file; its end is the extent that CTiff and CTiffAnalyzer find by
// walking the file's structure; its MIME type is the analyzer's.
//
// The reader and analyzer of the last successful end search are kept, so the
// MIME question that follows the delivery of that very window needs no second
// parse. Every operation catches everything: no exception leaves the library.

#include <cstdint>
#include <memory>

#include "plugin/content_handler_base.h"
#include "tiff.h"
#include "tiff_analyzer.h"

class CTIFFContentHandler : public CContentHandlerBase, public CLogHandler {
 public:
  static constexpr const char* kPluginId = "CH_QUENNL_IMAGE_TIFF";

  // Builds the handler and registers it with engine, last.
  explicit CTIFFContentHandler(CZorvanta* engine);
  // Releases the kept parse; the base then unregisters the handler.
  ~CTIFFContentHandler() override;

  // found when the 8 bytes at the stream's position are a TIFF header; start
  // is that position in any case, end is never given (the file stays open).
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  // end = the window's position + the file's extent when the walk and the
  // analysis succeed. The end may lie past the window: the extent counts
  // every byte the structure points to.
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  // Every file of these formats has a recognisable start: always false.
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;
  // The analyzer's MIME type of the file at the stream's position; a file that
  // cannot be walked still gets the type of what was read ("image/tiff").
  bool GetMimeType(CDataStream* file, char* buffer) override;

  // The reader's lines, to the engine's log under the plugin id, level 1.
  void Log(const char* text) override;

 private:
  void DiscardKept();

  std::unique_ptr<CTiff> KeptReader;
  std::unique_ptr<CTiffAnalyzer> KeptAnalyzer;
  // Compared by identity only; never read through after the call that set it.
  CDataStream* KeptStream = nullptr;
  std::int64_t KeptPosition = 0;
};
