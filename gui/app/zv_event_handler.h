#pragma once
// CZVEventHandler: the program's receiver of engine events. It holds one
// bindable target per operation of CEventHandler; a bound target gets every
// call with the arguments unchanged and in order, an unbound one ignores it.
// The main window owns one (its EventSink), installs it in the engine when
// it is created and binds the targets in its deferred start-up; events that
// arrive in between are dropped. The sink owns nothing.

#include <cstdint>
#include <functional>
#include <utility>

#include "plugin/event_handler.h"

// One bindable target: an empty function until Bind.
template <typename... Args>
class TEventTarget {
 public:
  using Function = std::function<void(Args...)>;

  void Bind(Function target) { target_ = std::move(target); }
  // Binds a method of an object, the closure of the designed event sink.
  template <typename Object>
  void Bind(Object* object, void (Object::*method)(Args...)) {
    target_ = [object, method](Args... args) { (object->*method)(args...); };
  }
  bool IsBound() const { return static_cast<bool>(target_); }
  void operator()(Args... args) const {
    if (target_) target_(args...);
  }

 private:
  Function target_;
};

class CZVEventHandler : public CEventHandler {
 public:
  TEventTarget<const char*, int, const char*> OnLog;
  TEventTarget<CDataSource*> OnDataSourceAdded;
  TEventTarget<CDataSource*> OnDataSourceRemoved;
  TEventTarget<CDataSource*> OnDataSourceChanged;
  TEventTarget<CContentHandler*> OnContentHandlerAdded;
  TEventTarget<CContentHandler*> OnContentHandlerRemoved;
  TEventTarget<CContentHandler*> OnContentHandlerChanged;
  TEventTarget<CDataSource*, std::int64_t, bool*> OnDSSeek;
  TEventTarget<CDataSource*, std::int64_t, bool*> OnStreamSeek;
  TEventTarget<std::int64_t, std::int64_t, bool*> OnScanProgress;
  TEventTarget<bool, bool, int> OnScanFinished;
  TEventTarget<CContentHandler*, CDataStream*> OnFileRecovered;

  void Log(const char* category, int level, const char* text) override;
  void DataSourceAdded(CDataSource* source) override;
  void DataSourceRemoved(CDataSource* source) override;
  void DataSourceChanged(CDataSource* source) override;
  void ContentHandlerAdded(CContentHandler* handler) override;
  void ContentHandlerRemoved(CContentHandler* handler) override;
  void ContentHandlerChanged(CContentHandler* handler) override;
  void DSSeek(CDataSource* source, std::int64_t offset, bool* cancel) override;
  void StreamSeek(CDataSource* source, std::int64_t offset, bool* cancel) override;
  void ScanProgress(std::int64_t block, std::int64_t blockCount, bool* cancel) override;
  void ScanFinished(bool completed, bool cancelled, int reserved) override;
  void FileRecovered(CContentHandler* handler, CDataStream* file) override;

  // The engine reports the stream's position per block and handler, millions
  // of times a second. OnStreamSeek gets the first of every `every` calls
  // (1, the default: every call); the calls passed over return at once and
  // leave *cancel untouched, as a position display that is not yet due does.
  void PassStreamSeekEvery(std::uint32_t every) {
    streamSeekEvery_ = every > 0 ? every : 1;
    streamSeekSkipped_ = 0;
  }

  // The last position report, passed on or passed over: the source (null
  // before the first report) and the byte offset. The window shows it when
  // the scan ends, since the report passed on last may be far behind.
  struct StreamPosition {
    CDataSource* source = nullptr;
    std::int64_t offset = 0;
  };
  const StreamPosition& LastStreamSeek() const { return lastStreamSeek_; }
  void ForgetStreamSeek() { lastStreamSeek_ = {}; }

 private:
  StreamPosition lastStreamSeek_;
  std::uint32_t streamSeekEvery_ = 1;
  std::uint32_t streamSeekSkipped_ = 0;
};
