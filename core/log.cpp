// The log sink, the position forwarders and the scan settings.
#include <string>

#include "core/zorvanta.h"
#include "platform/debug_output.h"
#include "plugin/event_handler.h"

namespace ZV {

// The debug output gets "[category] text"; the reserve covers the two brackets, the space and one
// spare. The event handler, when set, gets category, level and text separately, with no prefix.
void CZorvanta::Log(const char* category, int level, const char* text) {
  std::string line;
  line.reserve(4 + std::char_traits<char>::length(category) + std::char_traits<char>::length(text));
  line.append("[").append(category).append("] ").append(text);
  plat::OutputDebugString(line);
  if (EventHandler_) EventHandler_->Log(category, level, text);
}

// A null text is logged as "<no data>"; these lines always go under the core category at level 1.
void CZorvanta::LogWindowsError(int code, const char* text) {
  std::string line = "Windows error " + std::to_string(code) + ": " + (text ? text : "<no data>");
  Log(kCoreCategory, 1, line.c_str());
}

// A seek counts as cancelled whenever *cancel is set after the forward, even one set by the caller
// before it, or with no handler set.
void CZorvanta::DSSeek(CDataSource* source, std::int64_t offset, bool* cancel) {
  if (EventHandler_) EventHandler_->DSSeek(source, offset, cancel);
  if (cancel != nullptr && *cancel) ++DSSeekCancels_;
}

void CZorvanta::StreamSeek(CDataSource* source, std::int64_t offset, bool* cancel) {
  if (EventHandler_) EventHandler_->StreamSeek(source, offset, cancel);
}

void CZorvanta::SetScanCacheSize(std::uint32_t bytes) {
  Log(kCoreCategory, 1, ("Setting ScanCacheSize to " + std::to_string(bytes)).c_str());
  ScanCacheSize_ = static_cast<std::int64_t>(bytes);
}

// Values below 16384 are raised to it (4096 becomes 16384), and the raised value is the one
// logged.
void CZorvanta::SetScanReadAhead(std::uint32_t bytes) {
  constexpr std::uint32_t kMinimumReadAhead = 16384;
  if (bytes < kMinimumReadAhead) bytes = kMinimumReadAhead;
  Log(kCoreCategory, 1, ("Setting ScanReadAhead to " + std::to_string(bytes)).c_str());
  ScanReadAhead_ = static_cast<std::int64_t>(bytes);
}

}  // namespace ZV
