/*
 * Implements the parts every content handler shares: announcing its start declaration when built,
 * a one-time withdrawal from the engine, the MIME list and MIME-to-extension map filled by
 * SetTypes, the enabled flag, and byte limits taken from the "MinSize" and "MaxSize" kilobyte
 * properties. GetExtension answers only after SetTypes has filled the map, and the size helpers
 * read the properties anew on each call.
 */
#include "plugin/content_handler_base.h"

#include <algorithm>

#include "plugin/data_stream.h"
#include "plugin/text_buffer.h"
#include "plugin/zorvanta.h"

CContentHandlerBase::CContentHandlerBase(CZorvanta* engine) : CPlugin(engine) {
  // Asked only when a scan starts, when the handler is whole.
  if (Owner != nullptr) Owner->SetStartDeclaration(this, this);
}

CContentHandlerBase::~CContentHandlerBase() { Withdraw(); }

void CContentHandlerBase::Withdraw() noexcept {
  // Withdrawn is set before either step, so the destructor's call after an earlier Withdraw does
  // nothing; with no engine there is nothing to withdraw.
  if (Withdrawn || Owner == nullptr) return;
  Withdrawn = true;
  // Each step is tried whatever the other did: a handler left registered
  // would be called after it is gone.
  Withdrawing("its start declaration was withdrawn",
              [this] { Owner->SetStartDeclaration(this, nullptr); });
  Withdrawing("it was unregistered", [this] { Owner->UnregisterContentHandler(this); });
}

const char* CContentHandlerBase::GetMimeTypes() { return MimeList.c_str(); }

bool CContentHandlerBase::IsEnabled() { return Enabled; }

void CContentHandlerBase::SetEnabled(bool enabled) {
  // Only a real change notifies the engine, so setting the same value twice sends no event.
  if (enabled == Enabled) return;
  Enabled = enabled;
  if (Owner != nullptr) Owner->ContentHandlerChanged(this);
}

bool CContentHandlerBase::GetMimeType(CDataStream*, char* buffer) {
  CopyToTextBuffer(buffer, MimeList);
  return true;
}

bool CContentHandlerBase::GetExtension(const char* mimeType, char* buffer) {
  auto it = ExtensionByMime.find(mimeType);
  if (it == ExtensionByMime.end()) return false;
  CopyToTextBuffer(buffer, it->second);
  return true;
}

void CContentHandlerBase::SetTypes(const std::string& mimeTypes, const std::string& extensions) {
  MimeList = mimeTypes;
  ExtensionList = extensions;
  ExtensionByMime.clear();
  std::string m = mimeTypes;
  std::string e = extensions;
  // Trace "a/1;a/2;a/3" with "X;Y": a/1 gets X, a/2 gets Y (no separator left, so the rest of e),
  // then e is emptied and a/3 gets "". The loop ends only when the MIME list runs out, so extra
  // extensions are dropped.
  for (;;) {
    std::size_t mSep = m.find(';');
    std::size_t eSep = e.find(';');
    ExtensionByMime[m.substr(0, mSep)] = e.substr(0, eSep);
    if (mSep == std::string::npos) break;
    m.erase(0, mSep + 1);
    e.erase(0, eSep == std::string::npos ? e.size() : eSep + 1);
  }
}

std::int64_t CContentHandlerBase::MaxSizeBytes() {
  int kb = 0;
  // Kilobytes are widened before multiplying, so 2097152 KB gives 2147483648 without int overflow.
  return GetIntProp("MaxSize", &kb) ? static_cast<std::int64_t>(kb) * 1024 : -1;
}

void CContentHandlerBase::GetSizeLimits(CDataStream* stream, std::int64_t* minSize,
                                        std::int64_t* maxSize) {
  int kb = 0;
  if (GetIntProp("MaxSize", &kb)) {
    // Measured from the current position: with size 10000000, position 4000000 and 131072 KB,
    // maxSize is min(6000000, 134217728) = 6000000.
    std::int64_t remaining = stream->GetSize() - stream->GetPosition();
    std::int64_t limit = static_cast<std::int64_t>(kb) * 1024;
    *maxSize = std::min(remaining, limit);
  } else {
    *maxSize = stream->GetSize();
  }
  // kb is reused; a negative "MinSize" is raised to 0.
  if (GetIntProp("MinSize", &kb)) {
    *minSize = std::max<std::int64_t>(static_cast<std::int64_t>(kb) * 1024, 0);
  } else {
    *minSize = 0;
  }
}
