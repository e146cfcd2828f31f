/*
 * Implements a content handler whose search answers come from tables that a test fills. Each
 * search first calls Record, which notes the stream's position, size and block index, runs onCall,
 * may read the whole window, and appends the record to calls. FindStart looks its answer up by
 * block index, while FindEnd and FindMissingStart take the next entry from their deques through
 * Answer. The constructor registers the object through Owner once its name, types and properties
 * are set.
 */
#include "tests/support/scripted_handler.h"

#include <algorithm>

#include "plugin/data_stream.h"
#include "plugin/zorvanta.h"

namespace zvtest {

// Name, types and both integer properties are set before RegisterContentHandler, so they are in
// place when registration runs.
ScriptedContentHandler::ScriptedContentHandler(CZorvanta* engine, std::string name, int maxSizeKiB)
    : CContentHandlerBase(engine) {
  Name = std::move(name);
  SetTypes("x/scripted", "SCR");
  AddIntProp("MinSize", 0, 0, 4096, 1);
  AddIntProp("MaxSize", maxSizeKiB, 0, 1 << 30, 1);
  Owner->RegisterContentHandler(this);
}

std::vector<HandlerCall> ScriptedContentHandler::CallsOf(const std::string& op) const {
  std::vector<HandlerCall> out;
  for (const HandlerCall& c : calls)
    if (c.op == op) out.push_back(c);
  return out;
}

HandlerCall ScriptedContentHandler::Record(const char* op, CDataStream* stream,
                                           std::int64_t blockSize, bool readWindow) {
  HandlerCall call;
  call.op = op;
  call.position = stream->GetPosition();
  call.size = stream->GetSize();
  call.blockSize = blockSize;
  // For example, position 8192 with block size 4096 gives block 2; a block size of 0 leaves the
  // index at -1.
  if (blockSize > 0) call.block = call.position / blockSize;
  if (onCall) onCall(*this, call);
  if (readWindow && call.size > 0) {
    call.bytes.assign(static_cast<std::size_t>(call.size), '\0');
    // The window is read from offset 0, and the count is ignored, so bytes the read does not
    // deliver stay zero.
    stream->SetPosition(0);
    std::int64_t got = stream->Read(call.size, call.bytes.data());
    (void)got;  // zeros stand for unreadable bytes; tests compare contents
  }
  calls.push_back(call);
  return call;
}

bool ScriptedContentHandler::Answer(std::deque<WindowAnswer>& answers, std::int64_t* out) {
  // An empty deque means no answer: false, and the output is left untouched.
  if (answers.empty()) return false;
  WindowAnswer a = answers.front();
  answers.pop_front();
  *out = a.offset;
  return a.result;
}

bool ScriptedContentHandler::FindStart(CDataStream* stream, std::int64_t blockSize, bool* found,
                                       std::int64_t* start, std::int64_t* end) {
  // The window is not read here, so the stream's position stays at the asked block until the reads
  // below.
  HandlerCall call = Record("FindStart", stream, blockSize, false);
  // This reads one block forward from the current position and moves the position past it.
  if (readBlock && blockSize > 0) {
    std::string block(static_cast<std::size_t>(blockSize), '\0');
    stream->Read(blockSize, block.data());
  }
  // Reads continue in pieces of at most one block until the position reaches the target; for
  // example, with block size 512, position 512 and target 1300, reads of 512 and then 276 stop at
  // 1300.
  if (auto on = readsOn.find(call.block); on != readsOn.end() && blockSize > 0) {
    std::string piece(static_cast<std::size_t>(blockSize), '\0');
    for (std::int64_t at = stream->GetPosition(); at < on->second;) {
      stream->Read(std::min(blockSize, on->second - at), piece.data());
      const std::int64_t next = stream->GetPosition();
      // A read that does not move the position would repeat forever, so it ends the loop.
      if (next <= at) break;  // the stream's end
      at = next;
    }
  }
  auto it = starts.find(call.block);
  // A block without an entry finds nothing and writes none of the outputs.
  if (it == starts.end()) return false;
  *found = it->second.found;
  *start = it->second.start;
  *end = it->second.end;
  return it->second.result;
}

bool ScriptedContentHandler::FindEnd(CDataStream* window, std::int64_t blockSize,
                                     std::int64_t* end) {
  Record("FindEnd", window, blockSize, captureWindows);
  return Answer(ends, end);
}

bool ScriptedContentHandler::FindMissingStart(CDataStream* window, std::int64_t blockSize,
                                              std::int64_t* start) {
  Record("FindMissingStart", window, blockSize, captureWindows);
  return Answer(missingStarts, start);
}

int ScriptedContentHandler::GetStartSignatures(CStartSignature* list, int capacity) {
  return zv::DeclareSignatures(signatures, list, capacity);
}

}  // namespace zvtest
