#pragma once
// CContentHandlerBase: the base compiled into every content-handler plugin. It
// keeps the MIME and extension lists, the enabled flag and the size limits;
// the three searches stay abstract.
//
// A derived constructor, in this order: sets CPlugin::Name to its plugin id,
// calls SetTypes, defines "MinSize" and "MaxSize" (kilobytes) with AddIntProp,
// initialises its members, and last calls Owner->RegisterContentHandler(this).
// The handler is withdrawn from the engine (Withdraw) before anything is
// freed.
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

  // Withdraws the start declaration and unregisters the handler, once. The
  // engine, and through it the program's event handler, run meanwhile: what
  // they throw is caught here and logged at level 5, never let out of a
  // destructor. The guard (guarded_handler.h) calls it first when the
  // handler is destroyed, while the handler is still whole; this base's
  // destructor calls it for a handler built without the guard.
  void Withdraw() noexcept;

 protected:
  // Pairs the i-th MIME type with the i-th extension (";"-separated); missing
  // extensions are empty, surplus ones ignored, a repeated type keeps its
  // last extension.
  void SetTypes(const std::string& mimeTypes, const std::string& extensions);
  // Byte limits of a file starting at the stream's position: maxSize is the
  // smaller of the bytes left and "MaxSize" KB (the stream size without the
  // property); minSize is "MinSize" KB, at least 0 (0 without it).
  void GetSizeLimits(CDataStream* stream, std::int64_t* minSize, std::int64_t* maxSize);
  // "MaxSize" KB in bytes, not bounded by the stream (a file the medium's
  // end cut is measured against it: plugin/whole_file.h); kNoSizeBound
  // (-1) without the property.
  std::int64_t MaxSizeBytes();

 private:
  std::map<std::string, std::string> ExtensionByMime;
  bool Enabled = true;
  bool Withdrawn = false;
  std::string MimeList;
  std::string ExtensionList;
};
