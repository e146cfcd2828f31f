#pragma once
// CDriveDSBase: the part that drive sources share. It holds the fields that
// only the source's Refresh changes (label, block size and count, drive kind,
// ready, formatted, the partitions of the medium's table), the root path and
// the last error code, reports them
// without asking the drive, and builds the display name and the description
// text of the drive libraries' log lines. The setters store a value and tell
// whether it changed; they log nothing, so a source that logs each change
// wraps them.

#include <cstdint>
#include <string>

#include "plugin/ds_base.h"
#include "plugin/medium_partitions.h"
#include "plugin/no_throw.h"
#include "plugin/text_buffer.h"
#include "plugin/zorvanta.h"

class CDriveDSBase : public CDSBase, public CMediumPartitions {
 public:
  // rootPath: what GetPath answers and the display name starts with.
  CDriveDSBase(CZorvanta* engine, std::string rootPath)
      : CDSBase(engine), RootPath_(std::move(rootPath)) {}

  void GetPath(char* buffer) override { CopyToTextBuffer(buffer, RootPath_); }
  // Whether a read or write claim is open. A source that holds one is in
  // use (a backup or wipe runs on it) and is never deleted: when its drive
  // goes, it stays registered and not ready until its last claim has ended.
  virtual bool HoldsClaim() const = 0;
  std::int64_t GetBlockSize() override { return BlockSize_; }
  std::int64_t GetBlockCount() override { return BlockCount_; }
  bool IsFormatted() override { return Formatted_; }
  bool IsReady() override { return Ready_; }
  int GetDriveType() override { return DriveType_; }
  int GetLastErrorCode() override { return LastErrorCode_; }
  int GetPartitionCount() override { return Partitions_; }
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
  bool SetPartitionCount(int value) { return Store(&Partitions_, value); }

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
  int Partitions_ = 0;

 private:
  template <typename T>
  static bool Store(T* field, const T& value) {
    if (*field == value) return false;
    *field = value;
    return true;
  }
};

// The enumeration's answer to a source whose drive has gone (or whose name
// another device now has) while the source still holds a claim: the source
// is kept, registered, and marks itself not ready (a changed state is logged
// under category at level 1 as "Changed: " and its description, and reported
// through the engine). An enumeration after its last claim has ended deletes
// it. Answers whether the source was kept.
template <typename Source>
bool KeepWhileClaimed(CZorvanta* engine, const char* category, Source* source) {
  if (!source->HoldsClaim()) return false;
  if (source->SetReady(false)) {
    engine->Log(category, 1, ("Changed: " + source->Describe()).c_str());
    engine->DataSourceChanged(source);
  }
  return true;
}

// The enumeration of a library with one source per drive letter, named
// "<letter><Source::kNameSuffix>". For each letter A..Z in turn: while
// wanted(letter, index) holds (index 0 for A), a source is made with
// new Source(engine, letter) (logged "Added: " and its description) and then
// refreshed; once it no longer holds, the source is deleted (logged
// deletedWord, ": " and its description), unless it still holds a claim
// (KeepWhileClaimed). Lines go to category at level 1.
// A source of another library that took the name is left alone, and wanted
// is not asked about its letter.
template <typename Source, typename Wanted>
void SyncDriveLetterSources(CZorvanta* engine, const char* category, const char* deletedWord,
                            Wanted wanted) {
  auto log = [&](const std::string& text) { engine->Log(category, 1, text.c_str()); };
  for (int i = 0; i < 26; ++i) {
    char letter = static_cast<char>('A' + i);
    std::string name = std::string(1, letter) + Source::kNameSuffix;
    CDataSource* registered = engine->FindDataSource(name.c_str());
    auto* source = dynamic_cast<Source*>(registered);
    if (registered && !source) continue;
    if (wanted(letter, i)) {
      if (!source) {
        source = new Source(engine, letter);
        log("Added: " + source->Describe());
      }
      source->Refresh();
    } else if (source && !KeepWhileClaimed(engine, category, source)) {
      log(std::string(deletedWord) + ": " + source->Describe());
      delete source;
    }
  }
}
