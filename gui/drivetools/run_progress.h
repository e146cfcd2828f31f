#pragma once
// The parts of the progress-dialog mechanics that the backup and the wipe
// share: parameter texts, the speed measured every five seconds, the gauge's
// percentage and the geometry a run can work with.

#include <cstdint>
#include <string>

class CDataSource;

// A parameter text for CLanguage::GetTextWithParams: lines NAME=value. A
// line break in a value (a file name may hold one) would start a line of its
// own and could set another parameter; it is shown as '?'.
class ParamText {
 public:
  ParamText& Add(const char* name, const std::string& value);
  ParamText& Add(const char* name, std::int64_t value);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The speed shown in the progress text: bytes per second, 0 until the first
// measurement. At least every 5000 ms (unsigned 32-bit difference of tick
// counts) it becomes the bytes since the last measurement divided by the
// fixed 5, not by the time that passed. When the run reaches its end the
// speed is the run's average, so that a run shorter than five seconds does
// not end on "0 B/s".
class CSpeedMeter {
 public:
  static constexpr std::uint32_t kIntervalMs = 5000;
  static constexpr std::int64_t kDivisor = 5;

  explicit CSpeedMeter(std::uint32_t startTick) : startTick_(startTick), lastTick_(startTick) {}
  // After each chunk, with the position in bytes and the tick count now.
  void Measure(std::int64_t positionBytes, std::uint32_t now);
  // After the last chunk: the bytes of the whole run over the milliseconds
  // since its start (at least one).
  void Finish(std::int64_t positionBytes, std::uint32_t now);
  std::int64_t Speed() const { return speed_; }

 private:
  std::uint32_t startTick_;
  std::uint32_t lastTick_;
  std::int64_t lastBytes_ = 0;
  std::int64_t speed_ = 0;
};

// The progress text's parameters: POS, TOTAL and SPEED as sizes
// (CLanguage::FormatSize), ERRORS a decimal count of blocks.
std::string ProgressParameters(std::int64_t positionBytes, std::int64_t totalBytes,
                               std::int64_t speed, std::int64_t errors);
// Before a run: POS and SPEED the literal "0 B", TOTAL the source's size
// formatted (0 B for a geometry whose size is negative or does not fit).
std::string StartParameters(std::int64_t blockSize, std::int64_t blockCount);

// position × 100 / block count (0 when there are no blocks).
int GaugePercent(std::int64_t position, std::int64_t blockCount);

// Whether a run can work on a source of this geometry: a block size from 1
// to largestChunk bytes, at least one block, and a size in bytes that fits
// in 63 bits. Anything else would make a chunk of no blocks, divide by zero
// or overflow.
bool GeometryUsable(std::int64_t blockSize, std::int64_t blockCount, std::int64_t largestChunk);

// The source's path (GetPath, at most 1024 characters).
std::string SourcePath(CDataSource* source);
// The source's display name (GetDisplayName, at most 1024 characters).
std::string SourceDisplayName(CDataSource* source);
// The language key of a drive kind's name ("Generic.HardDisk", ...).
const char* DriveKindKey(int driveType);

// One line of the engine's log, when services hold an engine.
struct RunServices;
void LogLine(const RunServices& services, const char* category, int level,
             const std::string& text);
