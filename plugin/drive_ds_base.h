#pragma once
// CDriveDSBase: the part that drive sources share. It holds the fields that
// only the source's Refresh changes (label, block size and count, drive kind,
// ready, formatted), the root path and the last error code, reports them
// without asking the drive, and builds the display name and the description
// text of the drive libraries' log lines. The setters store a value and tell
// whether it changed; they log nothing, so a source that logs each change
// wraps them.

#include <cstdint>
#include <string>

#include "plugin/ds_base.h"
#include "plugin/no_throw.h"
#include "plugin/text_buffer.h"

class CDriveDSBase : public CDSBase {
 public:
  // rootPath: what GetPath answers and the display name starts with.
  CDriveDSBase(CZorvanta* engine, std::string rootPath)
      : CDSBase(engine), RootPath_(std::move(rootPath)) {}

  void GetPath(char* buffer) override { CopyToTextBuffer(buffer, RootPath_); }
  std::int64_t GetBlockSize() override { return BlockSize_; }
  std::int64_t GetBlockCount() override { return BlockCount_; }
  bool IsFormatted() override { return Formatted_; }
  bool IsReady() override { return Ready_; }
  int GetDriveType() override { return DriveType_; }
  int GetLastErrorCode() override { return LastErrorCode_; }
  // The root path, then one blank and the label when there is one. Always
  // true.
  bool GetDisplayName(char* buffer) override {
    return NoThrow(false, [&] {
      CopyToTextBuffer(buffer, Label_.empty() ? RootPath_ : RootPath_ + " " + Label_);
      return true;
    });
  }

  // True exactly when the field changed.
  bool SetBlockSize(std::int64_t value) { return Store(&BlockSize_, value); }
  bool SetBlockCount(std::int64_t value) { return Store(&BlockCount_, value); }
  bool SetLabel(const char* value) { return Store(&Label_, std::string(value)); }
  bool SetReady(bool value) { return Store(&Ready_, value); }
  bool SetFormatted(bool value) { return Store(&Formatted_, value); }
  bool SetDriveType(int value) { return Store(&DriveType_, value); }

  // "UI=<name>, BS=<block size>, BC=<block count>, R=<true|false>,
  // F=<true|false>, L=<label>", the values through the virtual getters.
  std::string Describe() {
    return "UI=" + std::string(GetName()) + ", BS=" + std::to_string(GetBlockSize()) +
           ", BC=" + std::to_string(GetBlockCount()) + ", R=" + (IsReady() ? "true" : "false") +
           ", F=" + (IsFormatted() ? "true" : "false") + ", L=" + Label_;
  }

 protected:
  std::string RootPath_;
  std::string Label_;
  std::int64_t BlockSize_ = 0;
  std::int64_t BlockCount_ = 0;
  int DriveType_ = kOther;
  bool Ready_ = false;
  bool Formatted_ = false;
  int LastErrorCode_ = 0;

 private:
  template <typename T>
  static bool Store(T* field, const T& value) {
    if (*field == value) return false;
    *field = value;
    return true;
  }
};
