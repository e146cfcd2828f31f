#pragma once
// A fake machine for the drive library's tests: a fake system root, the real
// engine with a recording event handler, and the library's module on both.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "nt_drive_module.h"
#include "nt_drive_source.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/recording_event_handler.h"

namespace ntdrive_test {

using Device = zvtest::FakeSystemRoot::Device;

// The probes of a fake root's image files answer at once, but on a loaded
// machine a probe's thread may start late: the tests that look at what a
// Refresh measured wait for every answer (a minute at most).
inline constexpr std::chrono::milliseconds kWaitForEveryProbe = std::chrono::minutes(1);

class DriveFixture : public ::testing::Test {
 protected:
  DriveFixture() { engine.SetEventHandler(&events); }
  ~DriveFixture() override {
    // The engine owns no source: delete what the library made.
    for (int i = engine.GetDataSourceCount(); i-- > 0;) delete engine.GetDataSource(i);
  }

  // The library's log texts (category DS_NTDRIVE) at one level, or all.
  std::vector<std::string> Lines(int level = 0) const {
    std::vector<std::string> out;
    for (const auto& r : events.events) {
      if (r.op == "Log" && r.category == kNTDriveCategory && (level == 0 || r.level == level)) {
        out.push_back(r.text);
      }
    }
    return out;
  }
  CNTDriveLetterDataSource* Source(const std::string& kernelName) {
    return dynamic_cast<CNTDriveLetterDataSource*>(
        engine.FindDataSource(("NTDriveLetter_" + kernelName).c_str()));
  }
  // A source made directly (as the enumeration does) for a fake device.
  CNTDriveLetterDataSource* Make(const std::string& kernelName) {
    auto entry = plat::ReadDrive(system, kernelName);
    EXPECT_TRUE(entry) << kernelName;
    return new CNTDriveLetterDataSource(&engine, system, entry.value_or(plat::DriveEntry{}),
                                        kWaitForEveryProbe);
  }
  void Enumerate() { module.EnumerateSources(&engine, 0); }

  zvtest::FakeSystemRoot root;
  zvtest::ScriptedBlockIo io;
  plat::VolumeSystem system = root.System(&io);
  ZV::CZorvanta engine;
  zvtest::RecordingEventHandler events;
  CNTDriveLetterDataSourceModule module{system, kWaitForEveryProbe};
};

}  // namespace ntdrive_test
