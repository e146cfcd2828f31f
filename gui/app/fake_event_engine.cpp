/*
 * Fires every handler operation once in slot order, passing the fixed fake values and the caller's
 * objects, so tests can compare what the sink forwards against a known sequence.
 */
#include "gui/app/fake_event_engine.h"

#include "plugin/event_handler.h"

extern "C" void ZvFakeEngineFireEvents(CEventHandler* handler, const fake_engine::Objects* o) {
  using namespace fake_engine;
  handler->Log(kCategory, kLevel, kText);
  handler->DataSourceAdded(o->added);
  handler->DataSourceRemoved(o->removed);
  handler->DataSourceChanged(o->changed);
  handler->ContentHandlerAdded(o->handlerAdded);
  handler->ContentHandlerRemoved(o->handlerRemoved);
  handler->ContentHandlerChanged(o->handlerChanged);
  handler->DSSeek(o->dsSeekSource, kDSSeekOffset, o->dsSeekCancel);
  handler->StreamSeek(o->streamSeekSource, kStreamSeekOffset, o->streamSeekCancel);
  handler->ScanProgress(kBlock, kBlockCount, o->progressCancel);
  // Completed is true and cancelled is false, so the two flags differ and a swapped argument shows
  // up.
  handler->ScanFinished(true, false, kReserved);
  handler->FileRecovered(o->recoveredBy, o->file);
}
