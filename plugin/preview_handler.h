#pragma once
// CPreviewHandler: turns a file's bytes into a bitmap or text for the GUI.
// The order of the operations is the contract between libraries: the sixteen
// of CPluginBase, then the six below, and nothing else (a previewer of this
// project's kit announces its thumbnail operation through the engine:
// plugin/thumbnailer.h). The engine only asks GetName.

#include "platform/handles.h"
#include "plugin/plugin_base.h"

class CDataStream;

class CPreviewHandler : public CPluginBase {
 public:
  static constexpr int kImage = 1;
  static constexpr int kText = 2;
  static constexpr int kLines = 3;

  // The ";"-separated MIME types served; valid while the previewer exists.
  virtual const char* GetMimeTypes() = 0;
  // Kind 1 only: a new bitmap that the caller owns (plat::DeleteObject).
  virtual bool GetBitmap(const char* mimeType, CDataStream* stream, HBITMAP* bitmap) = 0;
  // Lines of name "=" value, each ended by a line feed.
  virtual bool GetInfo(const char* mimeType, CDataStream* stream, char* buffer) = 0;
  // Kind 2: *length is the buffer size on entry, the bytes written with the
  // terminator on true.
  virtual bool GetText(const char* mimeType, CDataStream* stream, char* buffer, int* length) = 0;
  // Kind 3: as GetText, one line feed after each line.
  virtual bool GetLines(const char* mimeType, CDataStream* stream, char* buffer, int* length) = 0;
  virtual int GetKind() = 0;
};
