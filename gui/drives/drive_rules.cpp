/*
 * Decides which drive kinds the list shows, which drive actions are enabled, and the bracketed
 * state or size text of a line. It works from the user options and a data source, and the source
 * is asked afresh at each call, with nothing kept between calls.
 */
#include "gui/drives/drive_rules.h"

#include <limits>

#include "gui/config/language.h"
#include "gui/config/util.h"
#include "plugin/data_source.h"
#include "plugin/medium_partitions.h"

DriveListFilter DriveListFilter::FromUserConfig() {
  DriveListFilter filter;
  filter.listHDD = UserConfig->GetValueByPath("UserOptions/ListHDD/Value")->GetBool();
  filter.listCDROM = UserConfig->GetValueByPath("UserOptions/ListCDROM/Value")->GetBool();
  filter.listFloppy = UserConfig->GetValueByPath("UserOptions/ListFloppy/Value")->GetBool();
  return filter;
}

bool IsDriveTypeListed(int driveKind, const DriveListFilter& filter) {
  switch (driveKind) {
    case CDataSource::kFixed:
      return filter.listHDD;
    case CDataSource::kCdRom:
      return filter.listCDROM;
    case CDataSource::kFloppy:
      return filter.listFloppy;
    default:
      // Kinds other than fixed, CD-ROM and floppy, such as removable drives and image files, are
      // always listed.
      return true;
  }
}

DriveActionStates DriveActionStatesFor(CDataSource* source) {
  DriveActionStates states;
  if (source == nullptr) return states;
  const int kind = source->GetDriveType();
  const bool ready = source->IsReady();
  const std::int64_t blockCount = source->GetBlockCount();
  // Backup needs a ready source that is not an image and has a positive block count. Scanning also
  // accepts a negative count but needs a nonzero block size.
  states.backup = ready && kind != CDataSource::kImageFile && blockCount > 0;
  states.startScan = ready && blockCount != 0 && source->GetBlockSize() != 0;
  states.format = ready && (kind == CDataSource::kFixed || kind == CDataSource::kFloppy ||
                            kind == CDataSource::kRemovable);
  states.wipe = states.format;
  // Closing depends only on the kind, so an image that is not ready can still be closed.
  states.closeFile = kind == CDataSource::kImageFile;
  return states;
}

namespace {

// Block size times block count in bytes; a negative field counts as no
// size, a product beyond 64 bits as the largest one.
std::uint64_t MediumBytes(std::int64_t blockSize, std::int64_t blockCount) {
  if (blockSize <= 0 || blockCount <= 0) return 0;
  std::uint64_t bytes = 0;
  // Example: 512-byte blocks times 2880 give 1474560 bytes; a product past the 64-bit range is
  // clamped to the largest value.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(blockSize),
                             static_cast<std::uint64_t>(blockCount), &bytes)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return bytes;
}

}  // namespace

std::string DriveStatusText(CDataSource* source, const CLanguage& language) {
  if (!source->IsReady()) {
    const int code = source->GetLastErrorCode();
    // Expects a non-null source. Access denied and a pending probe have texts of their own; any
    // other error reads as no media.
    const char* key = code == kAccessDeniedError  ? "Generic.NoAccess"
                      : code == kProbePendingError ? "Generic.NotAnswering"
                                                   : "Generic.NoMedia";
    return "[ " + language.GetText(key) + " ]";
  }
  const std::string size =
      language.FormatSize(MediumBytes(source->GetBlockSize(), source->GetBlockCount()));
  if (source->IsFormatted()) return "[ " + size + " ]";
  // A whole disk whose file systems lie in the partitions of its table is no
  // unformatted one.
  auto* table = dynamic_cast<CMediumPartitions*>(source);
  // A source that is not a partition table counts as having no partitions and reads as
  // unformatted.
  const int partitions = table != nullptr ? table->GetPartitionCount() : 0;
  const std::string state =
      partitions == 1  ? language.GetText("Generic.OnePartition")
      : partitions > 1 ? language.GetTextWithParams("Generic.Partitions",
                                                    "COUNT=" + std::to_string(partitions) + "\n")
                       : language.GetText("Generic.Unformatted");
  return "[ " + size + " (" + state + ") ]";
}

// True only for a non-null source that is not ready and whose last error is the pending-probe
// code.
bool AwaitsProbe(CDataSource* source) {
  return source != nullptr && !source->IsReady() && source->GetLastErrorCode() == kProbePendingError;
}
