/*
 * Turns scan settings and results into the values and texts the window shows, with no window state
 * of its own. SelectHandlers walks the engine's content handlers against a checked-type predicate.
 * The cache and read-ahead functions bound 64-bit setting values to the engine's 32-bit byte
 * counts. The gauge, sector and message-key functions each pick a case in a fixed precedence:
 * cancelled first, then a drive given up, then aborted or completed. ScanEndText builds one
 * newline-separated KEY=value parameter string and passes it to every language template it
 * appends.
 */
#include "gui/scan/scan_rules.h"

#include <algorithm>

#include "gui/config/language.h"
#include "gui/filetypes/file_type_list.h"
#include "plugin/content_handler.h"
#include "plugin/zorvanta.h"

namespace {
constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kKiB = 1u << 10;
// 4095 MiB is the largest whole number of MiB below 2^32; 4096 MiB would wrap to 0 in a uint32.
constexpr std::uint64_t kMaxCacheBytes = 4095 * kMiB;
constexpr std::uint64_t kMaxUint32 = 0xFFFFFFFFu;
}  // namespace

HandlerSelection SelectHandlers(CZorvanta* engine,
                                const std::function<bool(const std::string&)>& isChecked) {
  HandlerSelection selection;
  const int count = engine->GetContentHandlerCount();
  for (int i = 0; i < count; ++i) {
    CContentHandler* handler = engine->GetContentHandler(i);
    // A null handler is skipped, so its index adds nothing.
    if (handler == nullptr) continue;
    const char* list = handler->GetMimeTypes();
    // A null MIME list is read as empty, so the handler matches no type.
    for (const std::string& type : SplitMimeList(list != nullptr ? list : "")) {
      if (isChecked(type)) {
        selection.handlers.push_back(handler);
        selection.any = true;
        // Stop at the first checked type, so each handler is added once even when several of its
        // types are checked.
        break;
      }
    }
  }
  return selection;
}

const char* CacheSizeKey(unsigned memoryClass) {
  static const char* const keys[] = {"DefaultBelow64", "DefaultBelow128", "DefaultBelow256",
                                     "DefaultBelow512", "Default512Above"};
  // Classes above 4 share the last key: 7 gives "Default512Above".
  return keys[std::min(memoryClass, 4u)];
}

const char* ReadAheadKey(int driveKind) {
  // Negative or unknown kinds fall to "DefaultOthers".
  switch (driveKind) {
    case 0: return "DefaultHDD";
    case 1: return "DefaultCD";
    case 2: return "DefaultFloppy";
    case 3: return "DefaultRemovable";
    case 4: return "DefaultFile";
    default: return "DefaultOthers";
  }
}

std::uint32_t ScanCacheBytes(std::int64_t megabytes, std::uint64_t physicalBytes, bool* clamped) {
  std::uint64_t limit = kMaxCacheBytes;
  // A physical size of 0 means unknown and keeps the 4095 MiB cap; 2 GiB of memory lowers it to 1
  // GiB.
  if (physicalBytes > 0) limit = std::min(limit, physicalBytes / 2);
  const std::uint64_t wanted =
      megabytes <= 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(megabytes), 1u << 20) * kMiB;
  *clamped = megabytes < 0 || wanted > limit;
  // The min keeps the value below 2^32, so the narrowing cast cannot wrap.
  return static_cast<std::uint32_t>(std::min(wanted, limit));
}

std::uint32_t ScanReadAheadBytes(std::int64_t kilobytes, bool* clamped) {
  const std::uint64_t wanted =
      kilobytes <= 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(kilobytes), 1u << 30) * kKiB;
  *clamped = kilobytes < 0 || wanted > kMaxUint32;
  return static_cast<std::uint32_t>(std::min(wanted, kMaxUint32));
}

int ProgressPercent(std::int64_t block, std::int64_t blockCount) {
  // Checked before the >= test, so a zero count returns 0 rather than 100.
  if (blockCount <= 0 || block <= 0) return 0;
  if (block >= blockCount) return 100;
  // The 128-bit product cannot overflow: INT64_MAX / 2 of INT64_MAX gives 49.
  return static_cast<int>(static_cast<__int128>(block) * 100 / blockCount);
}

int ScanEndGauge(bool cancelled, bool aborted, int shown, std::int64_t lastBlock,
                 std::int64_t blockCount) {
  // Cancellation wins over an abort, so a cancelled scan keeps the gauge it already shows.
  if (cancelled) return shown;
  return aborted ? ProgressPercent(lastBlock, blockCount) : 100;
}

std::int64_t SectorOfOffset(std::int64_t offset, std::int64_t blockSize) {
  // A block size of 0 or less would divide by zero, so it yields sector 0.
  return blockSize > 0 ? offset / blockSize : 0;
}

std::int64_t ScanEndSector(bool cancelled, bool aborted, std::optional<std::int64_t> givenUpAfter,
                           std::int64_t furthestBlock, std::int64_t blockCount) {
  // Order matters: cancelled beats a given-up drive, which beats a plain abort.
  if (cancelled) return furthestBlock;
  // Every negative sector collapses to -1, meaning none.
  if (givenUpAfter) return *givenUpAfter < 0 ? -1 : *givenUpAfter;
  if (aborted) return furthestBlock;
  // A count of 0 gives -1, nothing to show.
  return blockCount - 1;
}

const char* ScanEndMessageKey(bool completed, bool cancelled, bool driveGivenUp) {
  // Cancelled outranks a given-up drive, which outranks completed or errors.
  if (cancelled) return "MainForm.ScanCancelled";
  if (driveGivenUp) return "MainForm.ScanDriveUnresponsive";
  return completed ? "MainForm.ScanCompleted" : "MainForm.ScanCompletedErrors";
}

namespace {

// The sentence that names the files saved with bytes that could not be read.
std::string IncompleteFilesText(const CLanguage& language,
                                const std::vector<std::pair<std::string, std::int64_t>>& incomplete,
                                const std::string& saveFolder) {
  // The trailing "/" stops folder "/s" from matching "/saved/x"; rfind at position 0 is a
  // starts-with test.
  const std::string inside = saveFolder + "/";
  std::string names;
  // With 13 incomplete files, 10 are named and the more-sentence says 3.
  const std::size_t named = std::min(incomplete.size(), kIncompleteNamed);
  for (std::size_t i = 0; i < named; ++i) {
    const auto& [path, missing] = incomplete[i];
    // A path outside the folder is shown whole.
    const std::string name = path.rfind(inside, 0) == 0 ? path.substr(inside.size()) : path;
    if (i > 0) names += ", ";
    names += language.GetTextWithParams(
        "MainForm.ScanFileIncomplete", "FILE=" + name + "\nBYTES=" + std::to_string(missing) + "\n");
  }
  if (incomplete.size() > named) {
    names += " " + language.GetTextWithParams(
                       "MainForm.ScanFilesIncompleteMore",
                       "COUNT=" + std::to_string(incomplete.size() - named) + "\n");
  }
  return language.GetTextWithParams(
      incomplete.size() == 1 ? "MainForm.ScanOneFileIncomplete" : "MainForm.ScanFilesIncomplete",
      "COUNT=" + std::to_string(incomplete.size()) + "\nFILES=" + names + "\n");
}

}  // namespace

std::string ScanEndText(const CLanguage& language, bool completed, bool cancelled,
                        const std::string& sourcePath, std::int32_t found, std::int32_t notSaved,
                        const std::string& notSavedReason, const std::string& saveFolder,
                        std::optional<std::int64_t> driveGivenUpAfter,
                        const std::vector<std::pair<std::string, std::int64_t>>& incomplete) {
  // Saved never goes negative: 2 found with 5 not saved gives 0.
  const std::int32_t saved = found > notSaved ? found - notSaved : 0;
  // "-" stands for no given-up drive and for a drive that delivered no sector.
  const std::string sector = !driveGivenUpAfter || *driveGivenUpAfter < 0
                                 ? std::string("-")
                                 : std::to_string(*driveGivenUpAfter);
  // One parameter set serves every template below; each template uses only the keys it names.
  const std::string parameters = "SOURCE=" + sourcePath + "\nFILES=" + std::to_string(saved) +
                                 "\nCOUNT=" + std::to_string(notSaved) +
                                 "\nREASON=" + notSavedReason + "\nSECTOR=" + sector +
                                 "\nFOLDER=" + saveFolder + "\n";
  std::string text = language.GetTextWithParams(
      ScanEndMessageKey(completed, cancelled, driveGivenUpAfter.has_value()), parameters);
  // The folder sentence joins the first line; the incomplete-file and not-saved paragraphs each
  // follow a blank line, in that order.
  if (saved > 0) text += " " + language.GetTextWithParams("MainForm.ScanFilesFolder", parameters);
  if (!incomplete.empty()) text += "\n\n" + IncompleteFilesText(language, incomplete, saveFolder);
  if (notSaved > 0) {
    text += "\n\n" + language.GetTextWithParams("MainForm.ScanFilesNotSaved", parameters);
  }
  return text;
}

std::string ScanNotStartedText(const CLanguage& language, const std::string& sourcePath,
                               const std::string& reason) {
  return language.GetTextWithParams("MainForm.MessageScanNotStarted",
                                    "SOURCE=" + sourcePath + "\nREASON=" + reason + "\n");
}
