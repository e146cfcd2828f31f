// The deliveries of a scan with every content handler of the program folder,
// with the start dispatch switched off (every handler asked at every block)
// and on, for bench-vs-photorec: it scores both against the medium's
// manifest and times them.
//
//   dispatch_deliveries IMAGE [ROUNDS]
//
// Each round scans IMAGE once in each mode, alternating; the event handler
// only records where each file lies. Prints, per mode, one line "time MODE
// SECONDS" per round and one line "file MODE START END HANDLER" per delivery
// of the last round. Exit status 1 when a scan did not complete or the two
// modes delivered different files.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/subset_stream.h"
#include "core/zorvanta.h"
#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "plugin/plugin_discovery.h"
#include "tests/support/quiet_events.h"

namespace {

struct Delivery {
  std::int64_t start;
  std::int64_t end;
  std::string handler;
  bool operator==(const Delivery&) const = default;
};

class Deliveries : public zvtest::QuietEvents {
 public:
  void ScanFinished(bool completed, bool, int) override { completed_ = completed; }
  void FileRecovered(CContentHandler* handler, CDataStream* file) override {
    auto* window = dynamic_cast<ZV::CSubsetStream*>(file);
    const std::int64_t start = window != nullptr ? window->Start() : -1;
    files_.push_back({start, start + file->GetSize(), handler->GetName()});
  }
  bool completed_ = false;
  std::vector<Delivery> files_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dispatch_deliveries IMAGE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // Never destroyed, as in the program.
  ZV::CZorvanta& engine = *new ZV::CZorvanta();
  zv::LoadPluginsOfKind(&engine, zv::PluginKind::kContentHandler, ZV_PLUGIN_DIR,
                        "dispatch_deliveries");
  CDataSource* source = engine.MountFile(argv[1]);
  if (source == nullptr) {
    std::fprintf(stderr, "cannot mount %s\n", argv[1]);
    return 2;
  }
  const char* modes[] = {"every", "dispatch"};
  std::vector<Delivery> last[2];
  int status = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int mode = 0; mode < 2; ++mode) {
      Deliveries events;
      engine.SetEventHandler(&events);
      engine.SetStartDispatch(mode == 1);
      const auto begin = std::chrono::steady_clock::now();
      const bool result = engine.Scan(source);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      engine.SetEventHandler(nullptr);
      if (!result || !events.completed_) status = 1;
      std::printf("time %s %.3f\n", modes[mode], seconds);
      std::fflush(stdout);
      last[mode] = std::move(events.files_);
    }
  }
  for (int mode = 0; mode < 2; ++mode)
    for (const Delivery& d : last[mode])
      std::printf("file %s %lld %lld %s\n", modes[mode], static_cast<long long>(d.start),
                  static_cast<long long>(d.end), d.handler.c_str());
  if (last[0] != last[1]) status = 1;
  engine.UnmountFile(source);
  return status;
}
