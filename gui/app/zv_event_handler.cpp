/*
 * Forwards each engine callback to its bound target with the arguments unchanged; only StreamSeek
 * does more, recording every position and thinning the calls that reach OnStreamSeek.
 */
#include "gui/app/zv_event_handler.h"

#include "gui/app/uncaught_exception.h"

// The engine calls from another library: nothing thrown by a target may
// unwind into it, so it goes to the program's uncaught-exception handler.

void CZVEventHandler::Log(const char* category, int level, const char* text) {
  CatchUncaught([&] { OnLog(category, level, text); });
}
void CZVEventHandler::DataSourceAdded(CDataSource* source) {
  CatchUncaught([&] { OnDataSourceAdded(source); });
}
void CZVEventHandler::DataSourceRemoved(CDataSource* source) {
  CatchUncaught([&] { OnDataSourceRemoved(source); });
}
void CZVEventHandler::DataSourceChanged(CDataSource* source) {
  CatchUncaught([&] { OnDataSourceChanged(source); });
}
void CZVEventHandler::ContentHandlerAdded(CContentHandler* handler) {
  CatchUncaught([&] { OnContentHandlerAdded(handler); });
}
void CZVEventHandler::ContentHandlerRemoved(CContentHandler* handler) {
  CatchUncaught([&] { OnContentHandlerRemoved(handler); });
}
void CZVEventHandler::ContentHandlerChanged(CContentHandler* handler) {
  CatchUncaught([&] { OnContentHandlerChanged(handler); });
}
void CZVEventHandler::DSSeek(CDataSource* source, std::int64_t offset, bool* cancel) {
  CatchUncaught([&] { OnDSSeek(source, offset, cancel); });
}
void CZVEventHandler::StreamSeek(CDataSource* source, std::int64_t offset, bool* cancel) {
  // Recorded before the skip check, so LastStreamSeek holds the latest report even when this call
  // is passed over.
  lastStreamSeek_ = {source, offset};
  // With every 3: call one passes and sets the counter to 1; call two makes it 2 and returns; call
  // three makes it 3, resets it to 0 and returns; call four passes again.
  if (streamSeekSkipped_ != 0) {
    if (++streamSeekSkipped_ == streamSeekEvery_) streamSeekSkipped_ = 0;
    return;
  }
  // With every 1 the counter stays 0 and every call passes on.
  if (streamSeekEvery_ > 1) streamSeekSkipped_ = 1;
  CatchUncaught([&] { OnStreamSeek(source, offset, cancel); });
}
void CZVEventHandler::ScanProgress(std::int64_t block, std::int64_t blockCount, bool* cancel) {
  CatchUncaught([&] { OnScanProgress(block, blockCount, cancel); });
}
void CZVEventHandler::ScanFinished(bool completed, bool cancelled, int reserved) {
  CatchUncaught([&] { OnScanFinished(completed, cancelled, reserved); });
}
void CZVEventHandler::FileRecovered(CContentHandler* handler, CDataStream* file) {
  CatchUncaught([&] { OnFileRecovered(handler, file); });
}
