// Scan and backup of a damaged drive against the same drive undamaged, and
// how long both take to give up a drive that answers no read.
//
// The drive is the test device of the drive tests (tests/support/
// failing_device.h, damaged_layout.h): 64 MiB behind a loop device, a PNG
// picture in every MiB, and in the damaged case 8 MiB in four areas of
// 2 MiB that fail, starting 12 KiB past a MiB boundary (as in the drive
// tests) or as far past it as told. Each run goes through the drive library's source as the
// program uses it: the engine's scan with the PNG handler, at each given
// read-ahead with the given scan cache, and the backup's run logic
// (CBackupRun) at each given bytes per read. The device's block cache is
// dropped before every run. Each run prints its time, the device's read
// requests (failed ones and those of one sector), the source's refreshes
// and the problem lines of the log. The dying drive fails every read past
// its first MiB.
//
//   failing_drive_bench [ROUNDS] [--read-ahead-kib N,...] [--cache-mib N]
//                       [--backup-kib N,...] [--area-offset-kib N,...]
//                       [--scattered N] [--fail-delay-ms N] [--photorec SCRIPT]
//                       [--island]
//                                                 (as root: FUSE and loop devices)
//
// --island backs up, instead, a device of 64 MiB with a damaged area of 20
// MiB holding a readable island of 64 KiB (islands below), each backup once
// with its pass alone (cancelled as it starts going back over the blocks it
// could not read) and once whole, as a drive and as a disk-image file on a
// failing disk (the same bytes, opened as an image).
//
// --scattered N damages the device with N single bad sectors scattered over
// it instead of the areas (a worn surface), --fail-delay-ms answers every
// failed request only after N ms (a drive retrying before it gives up), and
// --photorec runs SCRIPT DEVICE OUTDIR (run-photorec) on the clean and the
// damaged device beside the program's runs, with the same counts.
//
// By default the scan reads ahead 1024 KiB with a cache of 64 MiB (the
// program's settings for a hard disk on a machine of 512 MB or more), the
// backup reads 16 kB (the floppy's default) and 1024 kB (the hard disk's),
// and the areas start 12 KiB and 700 KiB past a MiB boundary: a read-ahead
// run of 1 MiB then meets an area's start 12 KiB or 700 KiB into it.
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/zorvanta.h"
#include "gui/config/language.h"
#include "gui/config/util.h"
#include "gui/drivetools/backup_run.h"
#include "gui/drivetools/image_file.h"
#include "plugin/data_source.h"
#include "tests/support/damaged_layout.h"
#include "tests/support/quiet_events.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Counts deliveries, refreshes of the drive and problem lines, and keeps the
// engine's give-up line; cancels nothing.
class CountingEvents : public zvtest::QuietEvents {
 public:
  void Log(const char*, int level, const char* text) override {
    const std::string line(text);
    // The drive library logs its device queries at every refresh.
    if (line.find(" WXP") != std::string::npos) ++refreshes;
    if (level < 4) return;
    ++problemLines;
    if (line.find("answered no read") != std::string::npos) gaveUp = line;
  }
  void FileRecovered(CContentHandler*, CDataStream*) override { ++files; }
  int files = 0;
  std::int64_t refreshes = 0;
  std::int64_t problemLines = 0;
  std::string gaveUp;
};

// Keeps the last box of the backup.
class LastBox : public CRunView {
 public:
  void ShowProgress(const std::string&) override {}
  void ShowGauge(int) override {}
  void ShowError(const std::string& text) override { last = text; }
  void ShowInformation(const std::string& text) override { last = text; }
  bool ConfirmWarning(const std::string&) override { return false; }
  std::string last;
};

// A loop device is a fixed disk: the backup reads the hard disk's setting.
void SetBackupKilobytes(std::int32_t kilobytes) {
  UserConfig->GetValueByPath("UserOptions/BackupBytesPerRead/DefaultHDD")->SetInt(kilobytes);
}

// One scan or backup: its time and what it cost the device and the log.
struct Measure {
  double seconds = 0;
  std::int64_t requests = 0;
  std::int64_t failed = 0;
  std::int64_t singles = 0;
  std::int64_t refreshes = 0;
  std::int64_t problemLines = 0;
  int files = 0;
  std::string box;     // the backup's last box
  std::string gaveUp;  // the scan's give-up line
};

class Meter {
 public:
  Meter(const zvtest::FailingDevice& device, CountingEvents& events)
      : device_(device), events_(events) {
    device.DropCache();
    events.files = 0;
    events.gaveUp.clear();
    requests_ = device.Reads();
    failed_ = device.FailedReads();
    singles_ = device.SingleSectorReads();
    refreshes_ = events.refreshes;
    lines_ = events.problemLines;
    start_ = Clock::now();
  }
  Measure Done() const {
    Measure m;
    m.seconds = Seconds(start_);
    m.requests = device_.Reads() - requests_;
    m.failed = device_.FailedReads() - failed_;
    m.singles = device_.SingleSectorReads() - singles_;
    m.refreshes = events_.refreshes - refreshes_;
    m.problemLines = events_.problemLines - lines_;
    m.files = events_.files;
    m.gaveUp = events_.gaveUp;
    return m;
  }

 private:
  const zvtest::FailingDevice& device_;
  CountingEvents& events_;
  std::int64_t requests_, failed_, singles_, refreshes_, lines_;
  Clock::time_point start_;
};

CDataSource* Drive(ZV::CZorvanta& engine, const zvtest::FailingDevice& device) {
  engine.EnumerateSources();
  CDataSource* drive = engine.FindDataSource(("NTDriveLetter_" + device.Name()).c_str());
  if (drive == nullptr) {
    std::fprintf(stderr, "failing_drive_bench: the drive library does not list %s\n",
                 device.Name().c_str());
    std::exit(1);
  }
  return drive;
}

Measure Scan(ZV::CZorvanta& engine, CountingEvents& events, const zvtest::FailingDevice& device,
             std::int64_t readAheadKib, std::int64_t cacheMib) {
  CDataSource* drive = Drive(engine, device);
  engine.SetScanCacheSize(static_cast<std::uint32_t>(cacheMib << 20));
  engine.SetScanReadAhead(static_cast<std::uint32_t>(readAheadKib << 10));
  Meter meter(device, events);
  engine.Scan(drive);
  return meter.Done();
}

Measure Backup(ZV::CZorvanta& engine, CountingEvents& events, const zvtest::FailingDevice& device,
               std::int32_t kilobytes, const std::string& folder) {
  CDataSource* drive = Drive(engine, device);
  SetBackupKilobytes(kilobytes);
  RunServices services;
  services.tickCount = SteadyTickCount;
  services.engine = &engine;
  LastBox view;
  CImageFile sink;
  const bool cancel = false;
  const std::string out = folder + "/backup.zvi";
  CBackupRun backup(drive, out, services, view, sink, cancel, plat::VolumeSystem::Host());
  Meter meter(device, events);
  backup.Run();
  Measure m = meter.Done();
  m.box = view.last;
  std::filesystem::remove(out);
  std::filesystem::remove(out + ".partial");
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<std::int64_t> NumberList(const std::string& text) {
  std::vector<std::int64_t> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::int64_t n = std::atoll(text.substr(at, comma - at).c_str());
    if (n > 0) out.push_back(n);
    at = comma + 1;
  }
  return out;
}

// badSectors: the scattered bad sectors (0: areas), for the failed
// requests per bad sector.
void Print(const char* what, const Measure& clean, const Measure& damaged,
           std::int64_t badSectors) {
  std::printf(
      "  %-22s clean %.2f s (%lld requests, %lld of one sector)  damaged %.2f s "
      "(%lld requests, %lld failed, %lld of one sector, %lld refreshes, %lld problem "
      "lines)  ratio %.2f",
      what, clean.seconds, static_cast<long long>(clean.requests),
      static_cast<long long>(clean.singles), damaged.seconds,
      static_cast<long long>(damaged.requests), static_cast<long long>(damaged.failed),
      static_cast<long long>(damaged.singles), static_cast<long long>(damaged.refreshes),
      static_cast<long long>(damaged.problemLines), damaged.seconds / clean.seconds);
  if (badSectors > 0) {
    std::printf("  %.2f failed per bad sector",
                static_cast<double>(damaged.failed) / static_cast<double>(badSectors));
  }
  std::printf("\n");
}

// PhotoRec through script on the device: its time and requests.
Measure PhotoRec(const std::string& script, CountingEvents& events,
                 const zvtest::FailingDevice& device, const std::string& folder) {
  const std::string out = folder + "/photorec";
  std::filesystem::remove_all(out);
  Meter meter(device, events);
  const std::string command =
      "'" + script + "' '" + device.Node() + "' '" + out + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "failing_drive_bench: %s failed\n", script.c_str());
  Measure m = meter.Done();
  std::filesystem::remove_all(out);
  return m;
}

// --- A readable island inside a damaged area: the backup's pass, and its
// going back over what the pass stepped over. ---

// Cancels a backup as it starts going back (the pass alone).
class PassOnlyEvents : public CountingEvents {
 public:
  void Log(const char* category, int level, const char* text) override {
    CountingEvents::Log(category, level, text);
    if (passOnly && cancel != nullptr && std::string(text).rfind("Backup: going back", 0) == 0)
      *cancel = true;
  }
  bool passOnly = false;
  bool* cancel = nullptr;
};

int RunIslandBackups(ZV::CZorvanta& engine, PassOnlyEvents& events,
                     const std::vector<std::int64_t>& backups, std::int64_t failDelayMs,
                     const std::string& folder) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  constexpr std::int64_t kSector = 512;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(64 * kMiB));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 509) % 251);
  const std::int64_t area = 16 * kMiB + 12 * 1024;
  const std::int64_t island = area + 7 * kMiB + 3 * kSector;
  const std::int64_t areaEnd = area + 20 * kMiB;
  const std::vector<zvtest::FailingDevice::ByteRange> bad = {{area, island},
                                                            {island + 65536, areaEnd}};
  std::printf("island: 64 KiB 7 MiB into a 20 MiB damaged area of a 64 MiB device, %lld ms per "
              "failed read\n",
              static_cast<long long>(failDelayMs));
  for (std::int64_t kb : backups) for (bool imageFile : {false, true}) {
    for (bool passOnly : {true, false}) {
      // The same bytes as a drive, and as a disk-image file on a failing disk.
      zvtest::FailingDevice device(folder, bytes, bad,
                                   imageFile ? zvtest::FailingDevice::Serves::kFileOnly
                                             : zvtest::FailingDevice::Serves::kDevice);
      if (!device.Ok()) {
        std::fprintf(stderr, "failing_drive_bench: %s\n", device.Error().c_str());
        return 1;
      }
      device.DelayFailures(failDelayMs * 1000);
      CDataSource* drive =
          imageFile ? engine.MountFile(device.ImagePath().c_str()) : Drive(engine, device);
      if (drive == nullptr) {
        std::fprintf(stderr, "failing_drive_bench: %s does not open\n", device.ImagePath().c_str());
        return 1;
      }
      SetBackupKilobytes(static_cast<std::int32_t>(kb));
      RunServices services;
      services.tickCount = SteadyTickCount;
      services.engine = &engine;
      LastBox view;
      CImageFile sink;
      bool cancel = false;
      events.passOnly = passOnly;
      events.cancel = &cancel;
      const std::string out = folder + "/island.zvi";
      CBackupRun backup(drive, out, services, view, sink, cancel, plat::VolumeSystem::Host());
      Meter meter(device, events);
      backup.Run();
      const Measure m = meter.Done();
      events.cancel = nullptr;
      std::ifstream in(out, std::ios::binary);
      const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), {});
      std::int64_t islandRead = 0, areaRead = 0;
      for (std::int64_t at = area; at < areaEnd && at + kSector <= static_cast<std::int64_t>(image.size());
           at += kSector) {
        if (!std::equal(image.begin() + at, image.begin() + at + kSector, bytes.begin() + at)) continue;
        ++areaRead;
        if (at >= island && at < island + 65536) ++islandRead;
      }
      if (imageFile) engine.UnmountFile(drive);
      std::printf("  backup %lld kB, %s, %s: %.2f s, %lld requests (%lld failed), island sectors "
                  "in the image %lld of 128, area sectors read %lld of %lld\n",
                  static_cast<long long>(kb), imageFile ? "image file" : "drive",
                  passOnly ? "pass alone" : "with going back",
                  m.seconds, static_cast<long long>(m.requests), static_cast<long long>(m.failed),
                  static_cast<long long>(islandRead), static_cast<long long>(areaRead),
                  static_cast<long long>((areaEnd - area) / kSector));
      std::fflush(stdout);
      std::filesystem::remove(out);
      std::filesystem::remove(out + ".partial");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<std::int64_t> readAheads = {1024};
  std::vector<std::int64_t> backups = {16, 1024};
  std::int64_t cacheMib = 64;
  std::vector<std::int64_t> areaOffsets = {12, 700};
  int scattered = 0;
  std::int64_t failDelayMs = 0;
  std::string photorec;
  bool island = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--read-ahead-kib" && hasValue) {
      readAheads = NumberList(argv[++i]);
    } else if (arg == "--backup-kib" && hasValue) {
      backups = NumberList(argv[++i]);
    } else if (arg == "--area-offset-kib" && hasValue) {
      areaOffsets = NumberList(argv[++i]);
    } else if (arg == "--scattered" && hasValue) {
      scattered = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--fail-delay-ms" && hasValue) {
      failDelayMs = std::max<std::int64_t>(0, std::atoll(argv[++i]));
    } else if (arg == "--photorec" && hasValue) {
      photorec = argv[++i];
    } else if (arg == "--island") {
      island = true;
    } else if (arg == "--cache-mib" && hasValue) {
      cacheMib = std::max<std::int64_t>(1, std::atoll(argv[++i]));
    } else {
      rounds = std::max(1, std::atoi(argv[i]));
    }
  }
  char configHome[] = "/tmp/zv-failing-bench-XXXXXX";
  if (::mkdtemp(configHome) == nullptr) return 1;
  const std::string folder = configHome;
  ::setenv("XDG_CONFIG_HOME", configHome, 1);
  ::unsetenv("U3_APP_DATA_PATH");
  QCoreApplication app(argc, argv);
  Util::Initialize();
  const std::string bin = ZV_BIN_DIR;
  if (!OEMConfig->LoadFile(bin + "/ZV.OEM")) return 1;
  LoadUserConfig();
  AppLanguage->LoadFile(bin + "/LNG/0000.LNG");

  ZV::CZorvanta& engine = *new ZV::CZorvanta();
  PassOnlyEvents& events = *new PassOnlyEvents();
  engine.SetEventHandler(&events);
  engine.LoadDSPlugin((bin + "/DS_NTDRIVE.so").c_str());
  engine.LoadCHPlugin((bin + "/CH_PNGIMG.so").c_str());
  if (island) return RunIslandBackups(engine, events, backups, failDelayMs, folder);

  // One damaged layout of scattered sectors instead of the areas.
  if (scattered > 0) areaOffsets = {0};
  // ratios[layout][case]: the scans at each read-ahead, then the backups,
  // then PhotoRec.
  const std::size_t cases = readAheads.size() + backups.size() + (photorec.empty() ? 0 : 1);
  std::vector<std::vector<std::vector<double>>> ratios(areaOffsets.size(),
                                                       std::vector<std::vector<double>>(cases));
  for (int round = 1; round <= rounds; ++round) {
    for (std::size_t l = 0; l < areaOffsets.size(); ++l) {
      std::vector<Measure> runs[2];
      for (bool damaged : {false, true}) {
        zvtest::DamagedLayout layout(damaged && scattered == 0, areaOffsets[l] << 10);
        if (damaged && scattered > 0) layout.bad = zvtest::DamagedLayout::ScatteredSectors(scattered);
        zvtest::FailingDevice device(folder, layout.bytes, layout.bad);
        device.DelayFailures(failDelayMs * 1000);
        if (!device.Ok()) {
          std::fprintf(stderr, "failing_drive_bench: %s\n", device.Error().c_str());
          return 1;
        }
        for (std::int64_t kib : readAheads)
          runs[damaged].push_back(Scan(engine, events, device, kib, cacheMib));
        for (std::int64_t kb : backups)
          runs[damaged].push_back(
              Backup(engine, events, device, static_cast<std::int32_t>(kb), folder));
        if (!photorec.empty()) runs[damaged].push_back(PhotoRec(photorec, events, device, folder));
      }
      if (scattered > 0) {
        std::printf("round %d, %d scattered bad sectors, %lld ms per failed request:\n", round,
                    scattered, static_cast<long long>(failDelayMs));
      } else {
        std::printf("round %d, areas %lld KiB past a MiB boundary:\n", round,
                    static_cast<long long>(areaOffsets[l]));
      }
      for (std::size_t c = 0; c < cases; ++c) {
        const bool scan = c < readAheads.size();
        const bool backup = !scan && c < readAheads.size() + backups.size();
        const std::string what =
            scan ? "scan " + std::to_string(readAheads[c]) + " KiB ahead (" +
                       std::to_string(runs[1][c].files) + "/" + std::to_string(runs[0][c].files) +
                       " files)"
            : backup ? "backup " + std::to_string(backups[c - readAheads.size()]) + " kB"
                     : std::string("PhotoRec");
        Print(what.c_str(), runs[0][c], runs[1][c], scattered);
        ratios[l][c].push_back(runs[1][c].seconds / runs[0][c].seconds);
      }
      std::fflush(stdout);
    }
  }
  for (std::size_t l = 0; l < areaOffsets.size(); ++l) {
    std::printf("median ratios (damaged / clean), %s %lld:", scattered > 0 ? "scattered" : "areas at KiB",
                static_cast<long long>(scattered > 0 ? scattered : areaOffsets[l]));
    for (std::size_t c = 0; c < cases; ++c) {
      const bool scan = c < readAheads.size();
      if (!scan && c >= readAheads.size() + backups.size()) {
        std::printf(" PhotoRec %.2f;", Median(ratios[l][c]));
        continue;
      }
      std::printf(" %s %lld %s %.2f;", scan ? "scan" : "backup",
                  static_cast<long long>(scan ? readAheads[c] : backups[c - readAheads.size()]),
                  scan ? "KiB" : "kB", Median(ratios[l][c]));
    }
    std::printf("\n");
  }
  std::fflush(stdout);

  {
    zvtest::DamagedLayout layout(false);
    zvtest::FailingDevice dying(folder, layout.bytes, {});
    if (!dying.Ok()) return 1;
    dying.FailFrom(std::int64_t{1} << 20);
    const Measure scan = Scan(engine, events, dying, readAheads.front(), cacheMib);
    const Measure backup =
        Backup(engine, events, dying, static_cast<std::int32_t>(backups.back()), folder);
    std::printf("dying drive (every read past 1 MiB fails): scan ended after %.2f s: %s\n",
                scan.seconds, scan.gaveUp.c_str());
    std::printf("  backup ended after %.2f s: %s\n", backup.seconds, backup.box.c_str());
    std::fflush(stdout);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
