#pragma once
// What the start-dispatch tests share: an engine with every content-handler
// library of the program folder loaded, the fixtures of every handler (the
// seed files of the fuzz targets and files built in code), a stream over
// bytes in place, and pseudo-random filler.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "plugin/data_stream.h"
#include "tests/support/quiet_events.h"

namespace zvtest {

// The test process's engine with every CH_*.so of ZV_BIN_DIR loaded; null
// when ZV_BIN_DIR is not set. Never destroyed, as in the program.
ZV::CZorvanta* EngineWithAllHandlers();

struct Fixture {
  std::string name;
  std::vector<std::uint8_t> bytes;
};
// Every file in handlers/*/fuzz_seeds of the source tree (ZV_SOURCE_DIR),
// also without its first byte, and JPEG and TIFF files built in code,
// hostile ones among them.
const std::vector<Fixture>& HandlerFixtures();
// TIFF and JPEG structures that loop, claim huge sizes or stop short.
std::vector<Fixture> HostileTiffAndJpeg();

// n bytes of xorshift output from seed.
std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint64_t seed);

// A read-only stream over bytes that stay where they are.
class SpanStream : public CDataStream {
 public:
  explicit SpanStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int64_t GetPosition() override { return position_; }
  void SetPosition(std::int64_t position) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t Read(std::int64_t count, void* buffer) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

}  // namespace zvtest
