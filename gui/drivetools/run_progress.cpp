/*
 * Helpers that the backup and wipe runs share: a 32-bit millisecond tick, NAME=value parameter
 * texts, a speed meter, the gauge's percentage, a geometry check, a source's path and name read
 * through bounded buffers, the language key of a drive kind, and a log line through the engine.
 */
#include "gui/drivetools/run_progress.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "gui/config/language.h"
#include "gui/drivetools/run_services.h"
#include "plugin/data_source.h"
#include "plugin/zorvanta.h"

// Only the low 32 bits of the steady clock's milliseconds are kept, so the count wraps after 2^32
// ms (about 49.7 days); callers take unsigned differences so a wrap does not break an interval.
std::uint32_t SteadyTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(ms.count());
}

ParamText& ParamText::Add(const char* name, const std::string& value) {
  std::string line = value;
  for (char& c : line) {
    // Both '\n' and '\r' become '?', so a value always stays on its own NAME= line.
    if (c == '\n' || c == '\r') c = '?';
  }
  text_ += std::string(name) + "=" + line + "\n";
  return *this;
}

ParamText& ParamText::Add(const char* name, std::int64_t value) {
  return Add(name, std::to_string(value));
}

void CSpeedMeter::Measure(std::int64_t positionBytes, std::uint32_t now) {
  // The difference is unsigned, so a wrapped clock still measures: last tick 4294967000 and now
  // 4704 give 296 + 4704 = 5000 ms.
  if (static_cast<std::uint32_t>(now - lastTick_) < kIntervalMs) return;
  // The divisor is the fixed 5, not the time that passed: 50,000,000 bytes over 6 seconds still
  // show 10,000,000 bytes per second.
  speed_ = (positionBytes - lastBytes_) / kDivisor;
  lastBytes_ = positionBytes;
  lastTick_ = now;
}

void CSpeedMeter::Finish(std::int64_t positionBytes, std::uint32_t now) {
  // An elapsed time of 0 ms is raised to 1 so the division below cannot divide by zero, and a
  // negative position counts as 0 bytes.
  const std::int64_t elapsed = std::max<std::int64_t>(1, static_cast<std::uint32_t>(now - startTick_));
  const std::int64_t bytes = std::max<std::int64_t>(0, positionBytes);
  // Bytes times 1000 overflows only beyond 9 petabytes.
  speed_ = bytes <= INT64_MAX / 1000 ? bytes * 1000 / elapsed : bytes / elapsed * 1000;
}

std::string ProgressParameters(std::int64_t positionBytes, std::int64_t totalBytes,
                               std::int64_t speed, std::int64_t errors) {
  auto size = [](std::int64_t bytes) {
    return AppLanguage->FormatSize(static_cast<std::uint64_t>(bytes < 0 ? 0 : bytes));
  };
  return ParamText()
      .Add("POS", size(positionBytes))
      .Add("TOTAL", size(totalBytes))
      .Add("SPEED", size(speed))
      .Add("ERRORS", errors)
      .Text();
}

std::string StartParameters(std::int64_t blockSize, std::int64_t blockCount) {
  std::int64_t total = 0;
  // A size that overflows or comes out negative is shown as 0 B rather than as a wrapped value.
  if (__builtin_mul_overflow(blockSize, blockCount, &total) || total < 0) total = 0;
  return ParamText()
      .Add("POS", "0 B")
      .Add("TOTAL", AppLanguage->FormatSize(static_cast<std::uint64_t>(total)))
      .Add("SPEED", "0 B")
      .Text();
}

int GaugePercent(std::int64_t position, std::int64_t blockCount) {
  if (blockCount <= 0) return 0;
  // position never exceeds the count, so position × 100 fits whenever the
  // count does not exceed INT64_MAX / 100; beyond that, divide first.
  if (blockCount <= INT64_MAX / 100) return static_cast<int>(position * 100 / blockCount);
  // Dividing the count first avoids overflow at the cost of precision: a count of INT64_MAX and a
  // position at its half give about 50.
  return static_cast<int>(position / (blockCount / 100));
}

bool GeometryUsable(std::int64_t blockSize, std::int64_t blockCount, std::int64_t largestChunk) {
  // The short circuit rejects a zero block size before anything can divide by it, and rejects a
  // size larger than one chunk before any multiplication.
  if (blockSize <= 0 || blockSize > largestChunk || blockCount <= 0) return false;
  std::int64_t total = 0;
  return !__builtin_mul_overflow(blockSize, blockCount, &total);
}

std::string SourcePath(CDataSource* source) {
  // The buffer starts zeroed, and its last byte is set to zero again after the call, so the string
  // ends within the 1025 bytes whatever GetPath leaves in the first 1024.
  char buffer[1025] = {};
  source->GetPath(buffer);
  buffer[1024] = '\0';
  return buffer;
}

std::string SourceDisplayName(CDataSource* source) {
  char buffer[1025] = {};
  // A display name the source cannot give becomes an empty string.
  if (!source->GetDisplayName(buffer)) return {};
  buffer[1024] = '\0';
  return buffer;
}

const char* DriveKindKey(int driveType) {
  switch (driveType) {
    case 0:
      return "Generic.HardDisk";
    case 1:
      return "Generic.CDROM-DVD";
    case 2:
      return "Generic.Floppy";
    case 3:
      return "Generic.Removable";
    case 4:
      return "Generic.MountedFile";
    default:
      // Any type outside 0 to 4 gets the generic "other" key.
      return "Generic.OtherDriveType";
  }
}

void LogLine(const RunServices& services, const char* category, int level,
             const std::string& text) {
  if (services.engine != nullptr) services.engine->Log(category, level, text.c_str());
}
