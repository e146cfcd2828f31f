#pragma once
// CContentHandlerBase: the base compiled into every content-handler plugin. It
// keeps the MIME and extension lists, the enabled flag and the size limits;
// the three searches stay abstract.
//
// A derived constructor, in this order: sets CPlugin::Name to its plugin id,
// calls SetTypes, defines "MinSize" and "MaxSize" (kilobytes) with AddIntProp,
// initialises its members, and last calls Owner->RegisterContentHandler(this).
// This base's destructor unregisters the handler before it frees anything.
//
// The base announces the handler's start declaration to the engine when it
// is built, and withdraws it when it is destroyed: a handler declares its
// start signatures by overriding GetStartSignatures.

#include <cstdint>
#include <map>
#include <string>

#include "plugin/content_handler.h"
#include "plugin/plugin.h"
#include "plugin/start_declaration.h"

class CContentHandlerBase : public CContentHandler, public CPlugin, public CStartDeclaration {
 public:
  explicit CContentHandlerBase(CZorvanta* engine);
  ~CContentHandlerBase() override;

  ZV_FORWARD_PLUGIN_OPERATIONS

  const char* GetMimeTypes() override;
  bool IsEnabled() override;
  void SetEnabled(bool enabled) override;
  // Copies the whole MIME list; the file is not looked at.
  bool GetMimeType(CDataStream* file, char* buffer) override;
  bool GetExtension(const char* mimeType, char* buffer) override;
  // Declares nothing: a handler is asked at every block until it declares
  // its own start signatures.
  int GetStartSignatures(CStartSignature*, int) override { return 0; }

 protected:
  // Pairs the i-th MIME type with the i-th extension (";"-separated); missing
  // extensions are empty, surplus ones ignored, a repeated type keeps its
  // last extension.
  void SetTypes(const std::string& mimeTypes, const std::string& extensions);
  // Byte limits of a file starting at the stream's position: maxSize is the
  // smaller of the bytes left and "MaxSize" KB (the stream size without the
  // property); minSize is "MinSize" KB, at least 0 (0 without it).
  void GetSizeLimits(CDataStream* stream, std::int64_t* minSize, std::int64_t* maxSize);

 private:
  std::map<std::string, std::string> ExtensionByMime;
  bool Enabled = true;
  std::string MimeList;
  std::string ExtensionList;
};
