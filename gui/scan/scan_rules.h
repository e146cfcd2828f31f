#pragma once
// The rules of starting and showing a scan, apart from the window: which
// content handlers a checked file-type list enables, the engine's cache size
// and read-ahead from the settings, the gauge's percentage, the end message
// and the texts for a scan that could not run.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CContentHandler;
class CZorvanta;
class CLanguage;

// The handlers to enable: those of the engine (in its order) one of whose
// ";"-separated MIME types is a checked type of the list. any is true when
// some handler serves a checked type.
struct HandlerSelection {
  std::vector<CContentHandler*> handlers;
  bool any = false;
};
HandlerSelection SelectHandlers(CZorvanta* engine,
                                const std::function<bool(const std::string&)>& isChecked);

// The key under "UserOptions/ScanCacheSize/" for a memory class (0..4), and
// under "UserOptions/ScanReadAhead/" for a drive kind.
const char* CacheSizeKey(unsigned memoryClass);
const char* ReadAheadKey(int driveKind);

// The engine's 32-bit byte counts, worked out in 64 bits. The cache is at
// most 4095 MiB and, when the machine tells its memory, at most half of it;
// the read-ahead at most what 32 bits hold; negative values give 0. *clamped
// tells whether the stored value had to be bounded.
std::uint32_t ScanCacheBytes(std::int64_t megabytes, std::uint64_t physicalBytes, bool* clamped);
std::uint32_t ScanReadAheadBytes(std::int64_t kilobytes, bool* clamped);

// 100 * block / blockCount, truncated, within 0..100 (0 for no blocks).
int ProgressPercent(std::int64_t block, std::int64_t blockCount);

// The gauge under the end message. A cancelled scan leaves it as it shows
// (shown); one that ran to the source's end, with or without read errors,
// shows 100; one that was aborted (its drive given up for answering no
// read, or lost) shows where it stopped: the last block it reported
// (lastBlock of blockCount), so that a drive that died at 2 % does not look
// read through.
int ScanEndGauge(bool cancelled, bool aborted, int shown, std::int64_t lastBlock,
                 std::int64_t blockCount);

// The current sector: the byte offset in blocks (0 for a block size of 0).
std::int64_t SectorOfOffset(std::int64_t offset, std::int64_t blockSize);

// The sector "Current sector" shows once the scan has ended: where it ended,
// not where the save of its last file read. A cancelled scan: the furthest
// block it reported (furthestBlock); one whose drive was given up: the last
// sector the drive delivered, as the end message names it (givenUpAfter;
// -1 for none); one whose drive was lost (aborted): the furthest block it
// reported; one that ran to the source's end, with or without read errors:
// the source's last block (of blockCount). -1: none to show.
std::int64_t ScanEndSector(bool cancelled, bool aborted, std::optional<std::int64_t> givenUpAfter,
                           std::int64_t furthestBlock, std::int64_t blockCount);

// "MainForm.ScanCancelled", "MainForm.ScanCompleted" or
// "MainForm.ScanCompletedErrors"; "MainForm.ScanDriveUnresponsive" for a
// scan (not cancelled) that the engine ended because the drive answered no
// read for too long.
const char* ScanEndMessageKey(bool completed, bool cancelled, bool driveGivenUp = false);

// The end message: SOURCE and FILES, the files found and saved (found minus
// notSaved); when some were saved, a sentence that names the FOLDER they
// were saved in (saveFolder, the category folders lying inside it); and,
// when some could not be saved, a sentence with their COUNT and the REASON
// of the first. driveGivenUpAfter: set when the engine gave
// the drive up (CZorvanta::ScanGaveUpDrive), to the last sector it delivered
// (-1 for none), which the message names as SECTOR ("-" for none).
// incomplete: the files saved with bytes that could not be read (zeros in
// their place), each its path and the count of those bytes; a sentence then
// names the first kIncompleteNamed of them, by their path inside saveFolder,
// with their counts, and says how many more there are.
constexpr std::size_t kIncompleteNamed = 10;
std::string ScanEndText(const CLanguage& language, bool completed, bool cancelled,
                        const std::string& sourcePath, std::int32_t found, std::int32_t notSaved,
                        const std::string& notSavedReason, const std::string& saveFolder,
                        std::optional<std::int64_t> driveGivenUpAfter = std::nullopt,
                        const std::vector<std::pair<std::string, std::int64_t>>& incomplete = {});

// Why the engine did not scan a source: "MainForm.MessageScanNotStarted"
// with SOURCE and REASON (the text of the source's error code).
std::string ScanNotStartedText(const CLanguage& language, const std::string& sourcePath,
                               const std::string& reason);
