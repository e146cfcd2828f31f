#pragma once
// A stand-in for the engine in a shared library of its own: it calls every
// operation of an event handler once, in slot order, with values that
// differ from each other, as the engine does across the library boundary.

#include <cstdint>

class CContentHandler;
class CDataSource;
class CDataStream;
class CEventHandler;

namespace fake_engine {

inline constexpr char kCategory[] = "FakeCategory";
inline constexpr int kLevel = 3;
inline constexpr char kText[] = "fake log text";
inline constexpr std::int64_t kDSSeekOffset = 0x0102030405060708;
inline constexpr std::int64_t kStreamSeekOffset = -0x1112131415161718;
inline constexpr std::int64_t kBlock = 0x2122232425262728;
inline constexpr std::int64_t kBlockCount = 0x3132333435363738;
inline constexpr int kReserved = 0x41424344;

// Opaque objects that the calls name; never dereferenced.
struct Objects {
  CDataSource* added;
  CDataSource* removed;
  CDataSource* changed;
  CDataSource* dsSeekSource;
  CDataSource* streamSeekSource;
  CContentHandler* handlerAdded;
  CContentHandler* handlerRemoved;
  CContentHandler* handlerChanged;
  CContentHandler* recoveredBy;
  CDataStream* file;
  bool* dsSeekCancel;
  bool* streamSeekCancel;
  bool* progressCancel;
};

}  // namespace fake_engine

// Calls handler's Log, DataSourceAdded ... FileRecovered once each, in
// slot order; ScanFinished gets (true, false, kReserved).
extern "C" void ZvFakeEngineFireEvents(CEventHandler* handler, const fake_engine::Objects* objects);
