#pragma once
// An emulated Windows 9x machine for the disk library's tests: the real
// engine with a recording event handler, the library's module, and drive C, a
// fixed disk of 64 sectors over an image file, installed in the emulator.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "platform/w9x_emulator.h"
#include "tests/support/recording_event_handler.h"
#include "w9x_disk_module.h"
#include "w9x_disk_source.h"

namespace w9xdisk_test {

namespace w9x = plat::w9x;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

class DiskFixture : public ::testing::Test {
 protected:
  DiskFixture() : image(w9x::PatternBytes(64 * 512)) {
    engine.SetEventHandler(&events);
    w9x::EmulatedDrive c;
    c.imagePath = image.Path();
    c.label = "SYSTEM";
    emulator.SetDrive('C', c);
    emulator.Install();
  }
  ~DiskFixture() override {
    // The engine owns no source: delete what the tests and the module made.
    for (int i = engine.GetDataSourceCount(); i-- > 0;) delete engine.GetDataSource(i);
  }

  // The library's log texts, at one level or all.
  Lines Texts(int level = 0) const {
    Lines out;
    for (const auto& r : events.events) {
      if (r.op == "Log" && r.category == kW9XDiskCategory && (level == 0 || r.level == level)) {
        out.push_back(r.text);
      }
    }
    return out;
  }
  C9XDiskDataSource* Source(char letter) {
    return dynamic_cast<C9XDiskDataSource*>(
        engine.FindDataSource((std::string(1, letter) + "_9XDisk").c_str()));
  }
  // A refreshed source of drive letter, with the log and calls cleared.
  C9XDiskDataSource* Ready(char letter = 'C') {
    auto* source = new C9XDiskDataSource(&engine, letter);
    source->Refresh();
    events.Clear();
    emulator.calls.clear();
    emulator.lockEvents.clear();
    return source;
  }
  // The VWIN32 calls of one service (1 or 6) made so far.
  std::vector<w9x::DeviceCall> Calls(std::uint32_t service) const {
    std::vector<w9x::DeviceCall> out;
    for (const auto& c : emulator.calls) {
      if (c.device == "VWIN32" && c.code == service) out.push_back(c);
    }
    return out;
  }
  std::vector<std::int64_t> Seeks() const {
    std::vector<std::int64_t> out;
    for (const auto& r : events.Of("DSSeek")) out.push_back(r.a);
    return out;
  }

  w9x::ScratchImage image;
  w9x::Emulator emulator;
  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
  C9XDiskDataSourceModule module;
};

}  // namespace w9xdisk_test
