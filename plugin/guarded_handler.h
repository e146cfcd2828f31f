#pragma once
// TGuardedHandler: a content handler whose every operation runs through
// NoThrow, so that nothing a handler's code throws (a failed allocation for a
// hostile size, a library error) crosses into the engine. The entry point of
// every handler library (handler_entry.h) builds its object as one, so a
// handler's own code needs no guard; the failure answers are those of the
// interface: false, null, "" for a name, nothing for SetEnabled.
//
// Destroying it lets nothing out either. The destructor first withdraws the
// handler from the engine (the kit base's Withdraw), while the handler is
// still whole; the engine and the program's event handler run then, and what
// they throw is caught and logged there. A destructor of the handler's own
// cannot throw through the interface's destructor at all: the language ends
// the process first, so handlers free only what cannot throw.

#include <cstdint>

#include "plugin/content_handler.h"
#include "plugin/no_throw.h"

class CDataStream;

namespace zv {

template <typename Handler>
class TGuardedHandler final : public Handler {
 public:
  using Handler::Handler;
  ~TGuardedHandler() override {
    if constexpr (requires(Handler & h) { h.Withdraw(); }) Handler::Withdraw();
  }

  const char* GetName() override {
    return NoThrow<const char*>("", [&] { return Handler::GetName(); });
  }
  bool SetIntProp(const char* name, int value) override {
    return NoThrow(false, [&] { return Handler::SetIntProp(name, value); });
  }
  bool GetIntProp(const char* name, int* value) override {
    return NoThrow(false, [&] { return Handler::GetIntProp(name, value); });
  }
  bool GetIntPropDefault(const char* name, int* value) override {
    return NoThrow(false, [&] { return Handler::GetIntPropDefault(name, value); });
  }
  bool GetIntPropMin(const char* name, int* value) override {
    return NoThrow(false, [&] { return Handler::GetIntPropMin(name, value); });
  }
  bool GetIntPropMax(const char* name, int* value) override {
    return NoThrow(false, [&] { return Handler::GetIntPropMax(name, value); });
  }
  bool GetIntPropStep(const char* name, int* value) override {
    return NoThrow(false, [&] { return Handler::GetIntPropStep(name, value); });
  }
  bool HasIntProp(const char* name) override {
    return NoThrow(false, [&] { return Handler::HasIntProp(name); });
  }
  bool GetIntPropName(int index, char* name) override {
    return NoThrow(false, [&] { return Handler::GetIntPropName(index, name); });
  }
  bool SetStrProp(const char* name, const char* value) override {
    return NoThrow(false, [&] { return Handler::SetStrProp(name, value); });
  }
  bool GetStrProp(const char* name, char* value) override {
    return NoThrow(false, [&] { return Handler::GetStrProp(name, value); });
  }
  bool GetStrPropDefault(const char* name, char* value) override {
    return NoThrow(false, [&] { return Handler::GetStrPropDefault(name, value); });
  }
  bool IsValidStrProp(const char* name, const char* value) override {
    return NoThrow(false, [&] { return Handler::IsValidStrProp(name, value); });
  }
  bool HasStrProp(const char* name) override {
    return NoThrow(false, [&] { return Handler::HasStrProp(name); });
  }
  bool GetStrPropName(int index, char* name) override {
    return NoThrow(false, [&] { return Handler::GetStrPropName(index, name); });
  }

  const char* GetMimeTypes() override {
    return NoThrow<const char*>(nullptr, [&] { return Handler::GetMimeTypes(); });
  }
  bool IsEnabled() override {
    return NoThrow(false, [&] { return Handler::IsEnabled(); });
  }
  void SetEnabled(bool enabled) override {
    NoThrow([&] { Handler::SetEnabled(enabled); });
  }
  bool GetMimeType(CDataStream* file, char* buffer) override {
    return NoThrow(false, [&] { return Handler::GetMimeType(file, buffer); });
  }
  bool GetExtension(const char* mimeType, char* buffer) override {
    return NoThrow(false, [&] { return Handler::GetExtension(mimeType, buffer); });
  }
  bool FindStart(CDataStream* stream, std::int64_t blockSize, bool* found, std::int64_t* start,
                 std::int64_t* end) override {
    return NoThrow(false, [&] { return Handler::FindStart(stream, blockSize, found, start, end); });
  }
  bool FindEnd(CDataStream* window, std::int64_t blockSize, std::int64_t* end) override {
    return NoThrow(false, [&] { return Handler::FindEnd(window, blockSize, end); });
  }
  bool FindMissingStart(CDataStream* window, std::int64_t blockSize, std::int64_t* start) override {
    return NoThrow(false, [&] { return Handler::FindMissingStart(window, blockSize, start); });
  }
};

}  // namespace zv
