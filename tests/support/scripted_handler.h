#pragma once
// A content handler that answers the scan's three searches from tables, so
// that every path of the scan can be driven by a plain test. It registers
// itself like a real plugin object (the base unregisters it) and records every
// call with what it saw.
//
// FindStart answers by block index (stream position / block size); FindEnd
// and FindMissingStart answers are taken in call order. A block or call
// without an answer finds nothing (false).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugin/content_handler_base.h"
#include "plugin/start_signature.h"

namespace zvtest {

struct StartAnswer {
  bool result = true;  // FindStart's return value
  bool found = true;
  std::int64_t start = -1;
  std::int64_t end = -1;
};

// A FindEnd or FindMissingStart answer: the return value and the offset
// written (the length, respectively the start, relative to the window).
struct WindowAnswer {
  bool result = true;
  std::int64_t offset = -1;
};

struct HandlerCall {
  std::string op;           // "FindStart", "FindEnd", "FindMissingStart"
  std::int64_t block = -1;  // FindStart: position / block size at the call
  std::int64_t position = -1;
  std::int64_t size = -1;   // stream or window size
  std::int64_t blockSize = 0;
  std::string bytes;        // windows: their bytes, read during the call
};

class ScriptedContentHandler : public CContentHandlerBase {
 public:
  // MaxSize (KiB) is defined with this default; erase it from IntProps for a
  // handler without one.
  ScriptedContentHandler(CZorvanta* engine, std::string name, int maxSizeKiB = 131072);

  std::map<std::int64_t, StartAnswer> starts;
  std::deque<WindowAnswer> ends;
  std::deque<WindowAnswer> missingStarts;
  // FindStart reads the block it is asked about, as a real handler does.
  bool readBlock = true;
  // FindStart at a block reads on from it up to this offset before it
  // answers, as a search for the file's end does.
  std::map<std::int64_t, std::int64_t> readsOn;
  // Searches read their whole window into HandlerCall::bytes (small tests).
  bool captureWindows = true;
  // The start signatures it declares (none: asked at every block). Its
  // answers are the tests' to keep within them.
  std::vector<CStartSignature> signatures;
  // Called at the start of each call (before a window is read), with the
  // call's record still without bytes.
  std::function<void(ScriptedContentHandler&, const HandlerCall&)> onCall;

  std::vector<HandlerCall> calls;
  std::vector<HandlerCall> CallsOf(const std::string& op) const;

  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override;
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override;
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override;
  int GetStartSignatures(CStartSignature* list, int capacity) override;

 private:
  HandlerCall Record(const char* op, CDataStream* stream, std::int64_t blockSize, bool readWindow);
  bool Answer(std::deque<WindowAnswer>& answers, std::int64_t* out);
};

}  // namespace zvtest
