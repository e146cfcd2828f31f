#include "gui/drivetools/backup_run.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "gui/config/language.h"
#include "gui/config/util.h"
#include "plugin/data_source.h"
#include "plugin/probe_read.h"
#include "plugin/rescue_reads.h"

namespace {

// The drive was found not ready: its run is not split.
constexpr int kNotReady = 21;

const char* KindSettingName(int driveType) {
  switch (driveType) {
    case CDataSource::kFixed:
      return "DefaultHDD";
    case CDataSource::kCdRom:
      return "DefaultCD";
    case CDataSource::kFloppy:
      return "DefaultFloppy";
    case CDataSource::kRemovable:
      return "DefaultRemovable";
    case CDataSource::kImageFile:
      return "DefaultFile";
    default:
      return "DefaultOthers";
  }
}

}  // namespace

std::int32_t CBackupRun::BoundedKilobytes(std::int32_t setting) {
  if (setting == 0) return kDefaultKilobytes;
  if (static_cast<std::uint32_t>(setting) > static_cast<std::uint32_t>(kMaxKilobytes)) {
    return kMaxKilobytes;
  }
  return setting;
}

std::int64_t CBackupRun::BlocksPerRead(std::int32_t kilobytes, std::int64_t blockSize) {
  if (blockSize <= 0) return 1;
  return std::max<std::int64_t>(1, std::int64_t{kilobytes} * 1024 / blockSize);
}

std::int32_t CBackupRun::KilobytesSetting(int driveType) {
  const std::string path = std::string("UserOptions/BackupBytesPerRead/") + KindSettingName(driveType);
  return UserConfig->GetValueByPath(path)->GetInt();
}

CBackupRun::CBackupRun(CDataSource* source, std::string imagePath, const RunServices& services,
                       CRunView& view, CImageSink& sink, const bool& cancelRequested,
                       const plat::VolumeSystem& system)
    : source_(source),
      imagePath_(std::move(imagePath)),
      services_(services),
      view_(view),
      sink_(sink),
      cancel_(cancelRequested),
      system_(system) {}

void CBackupRun::Log(const std::string& text) const { LogLine(services_, kCategory, 4, text); }

void CBackupRun::Run() {
  path_ = SourcePath(source_);
  const std::int32_t kilobytes = BoundedKilobytes(KilobytesSetting(source_->GetDriveType()));
  blockSize_ = source_->GetBlockSize();
  blockCount_ = source_->GetBlockCount();
  if (!CheckBeforeClaim()) return;
  blocksPerRead_ = BlocksPerRead(kilobytes, blockSize_);
  speed_ = CSpeedMeter(services_.tickCount());

  if (!source_->AcquireReadLock()) {
    view_.ShowError(AppLanguage->GetTextWithParams("BackupForm.CantGetReadAccess",
                                                   ParamText().Add("TARGET", path_).Text()));
    return;
  }
  const int error = sink_.Create(imagePath_);
  if (error != 0) {
    // No image was made: its box says why, and no result box follows.
    ReportImageError("BackupForm.CantCreateImage", error);
    source_->ReleaseReadLock();
    return;
  }
  created_ = true;
  CopyLoop();
  view_.WorkEnded();
  source_->ReleaseReadLock();
  FinishImage();
  ShowResult();
}

bool CBackupRun::CheckBeforeClaim() {
  if (!GeometryUsable(blockSize_, blockCount_, kLargestChunk)) {
    Log("Backup: Refused " + path_ + ": block size " + std::to_string(blockSize_) +
        ", block count " + std::to_string(blockCount_));
    view_.ShowError(AppLanguage->GetTextWithParams("BackupForm.CantGetReadAccess",
                                                   ParamText().Add("TARGET", path_).Text()));
    return false;
  }
  if (ImageOnSourceDisk(system_, imagePath_, path_)) {
    Log("Backup: Refused " + imagePath_ + ": it lies on the disk of " + path_);
    view_.ShowError(AppLanguage->GetTextWithParams(
        "BackupForm.ImageOnSourceDrive",
        ParamText().Add("SOURCE", path_).Add("DESTINATION", imagePath_).Text()));
    return false;
  }
  return true;
}

void CBackupRun::CopyLoop() {
  try {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(blocksPerRead_ * blockSize_));
    Copy(buffer);
    cancelledPass_ = cancel_;
    passEnded_ = true;
    if (position_ >= blockCount_ && !cancel_ && !Stopped() && !imageFailed_ &&
        !stretch_.GivenUp())
      GoBack();
  } catch (const std::exception& e) {
    if (!Stopped()) view_.ShowInformation(e.what());
  }
  if (!passEnded_) cancelledPass_ = cancel_;
}

void CBackupRun::Copy(std::vector<std::uint8_t>& buffer) {
  for (;;) {
    const std::int64_t length = std::min(blocksPerRead_, blockCount_ - position_);
    const std::int64_t read = ReadBlock(buffer.data(), FirstBlock(position_), BlockCount(length));
    if (cancel_) break;
    if (read == 0) {
      // Whether the drive is still there is asked once per run of chunks
      // that read nothing with the same error: inside a damaged area chunk
      // after chunk fails, and a drive's refresh opens and queries the
      // device, which cost more than the area's own reads. A drive that
      // goes away meanwhile fails its reads with another error.
      const int code = source_->GetLastErrorCode();
      if (!failedRunCode_ || *failedRunCode_ != code) {
        failedRunCode_ = code;
        source_->Refresh();
        // A drive that is gone ends the image before this chunk: its zeros
        // hold nothing of the drive, and the blocks kept and the blocks
        // missing then make the total.
        if (!source_->IsReady()) break;
      }
    } else {
      failedRunCode_.reset();
    }
    const int error = sink_.Write(buffer.data(), static_cast<std::size_t>(length * blockSize_));
    if (error != 0) {
      imageFailed_ = true;
      ReportImageError("BackupForm.CantWriteImage", error);
      break;
    }
    // Blocks count as read data only once they are in the image.
    good_ += read;
    position_ += length;
    speed_.Measure(position_ * blockSize_, services_.tickCount());
    if (stretch_.GivenUp()) {
      Log("Backup: " + path_ + " answered no read for " + stretch_.Told() + " after " +
          LastSectorText() + " - backup aborted at block " + std::to_string(position_));
      break;
    }
    if (position_ >= blockCount_) speed_.Finish(position_ * blockSize_, services_.tickCount());
    ShowProgress();
    if (cancel_ || Stopped() || position_ >= blockCount_) break;
  }
}

std::int64_t CBackupRun::ReadBlock(void* buffer, FirstBlock first, BlockCount count) {
  if (services_.pump) services_.pump();
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  auto zeros = [&] {
    std::memset(bytes, 0, static_cast<std::size_t>(count.value * blockSize_));
    return std::int64_t{0};
  };
  if (cancel_ || Stopped() || stretch_.GivenUp()) return zeros();
  const std::uint32_t start = services_.tickCount();
  if (source_->ReadBlocks(first.value, count.value, buffer)) {
    stretch_.Good(first.value + count.value - 1);
    return count.value;
  }
  const int code = source_->GetLastErrorCode();
  const double seconds = static_cast<std::uint32_t>(services_.tickCount() - start) / 1000.0;
  Log("Backup: Error reading from " + std::to_string(first.value) + " with length " +
      std::to_string(count.value));
  if (code == kNotReady) return zeros();
  // Unreadable bytes count once, when a single block is given up. A long
  // stretch is probed ahead: a bad area is read on, a dying drive given up.
  stretch_.Failed(count.value == 1 ? blockSize_ : 0, seconds);
  CheckAhead(first.value + count.value);
  if (count.value == 1) {
    Log("Backup: Giving up on block " + std::to_string(first.value));
    givenUp_ = first.value;
    steppedOver_.Add(first.value);
    return zeros();
  }
  // Right behind a block given up, a damaged area most likely goes on:
  // its blocks are read one by one while they fail (one device call each
  // instead of two for the halves above them), and what follows the first
  // good one is read as a run again.
  if (givenUp_ >= 0 && givenUp_ == first.value - 1) {
    std::int64_t good = 0;
    std::int64_t i = 0;
    while (i < count.value && good == 0) {
      const FirstBlock block(first.value + i);
      good = ReadBlock(bytes + i * blockSize_, block, BlockCount(1));
      ++i;
      // Not given up (not ready, cancel, stop): the rest is not read.
      if (good == 0 && givenUp_ != block.value) {
        std::memset(bytes + i * blockSize_, 0,
                    static_cast<std::size_t>((count.value - i) * blockSize_));
        return 0;
      }
    }
    if (i < count.value) {
      good += ReadBlock(bytes + i * blockSize_, FirstBlock(first.value + i),
                        BlockCount(count.value - i));
    }
    return good;
  }
  const std::int64_t half = count.value / 2;
  const std::int64_t front = ReadBlock(buffer, first, BlockCount(half));
  return front + ReadBlock(bytes + half * blockSize_, FirstBlock(first.value + half),
                           BlockCount(count.value - half));
}

void CBackupRun::CheckAhead(std::int64_t next) {
  const std::int64_t readBefore = stretch_.ReadAhead();
  const std::int64_t bytes = stretch_.Bytes();
  stretch_.CheckAhead(next, blockCount_, [this](std::int64_t first, std::int64_t count) {
    if (cancel_ || Stopped()) return CUnreadableStretch::Probe::kStop;
    probe_.resize(static_cast<std::size_t>(count * blockSize_));
    if (ProbeRead(*source_, first, count, probe_.data())) return CUnreadableStretch::Probe::kRead;
    const int code = source_->GetLastErrorCode();
    return code == 0 || code == kNotReady ? CUnreadableStretch::Probe::kStop
                                          : CUnreadableStretch::Probe::kUnreadable;
  });
  if (stretch_.ReadAhead() != readBefore) {
    Log("Backup: " + path_ + " read nothing for " + std::to_string(bytes >> 20) + " MiB after " +
        LastSectorText() + ", but block " + std::to_string(stretch_.ReadAhead()) +
        " further on reads: a damaged area, read on");
  }
}

void CBackupRun::GoBack() {
  auto* rescue = dynamic_cast<CRescueReads*>(source_);
  if (steppedOver_.Empty() || rescue == nullptr) return;
  const std::int64_t blocks = steppedOver_.Blocks();
  Log("Backup: going back over the " + std::to_string(blocks) + " blocks it could not read, in " +
      std::to_string(steppedOver_.Stretches()) + " stretches");
  backBlocks_ = blocks;
  ShowGoingBack();
  rescue->SetRescueReads(true);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(blockSize_));
  const std::int64_t read = steppedOver_.GoBack([&](std::int64_t block) {
    const CSteppedOver::Read answer = ReadAgain(block, bytes);
    if (answer != CSteppedOver::Read::kStop &&
        static_cast<std::uint32_t>(services_.tickCount() - backShownAt_) >= kGoingBackShownMs)
      ShowGoingBack();
    return answer;
  });
  rescue->SetRescueReads(false);
  const std::string why = dying_        ? "; ended: the drive no longer reads what it delivered"
                          : cancel_     ? "; ended by Cancel"
                          : Stopped()   ? "; ended by the stop signal"
                          : imageFailed_ ? "; ended: the image could not be written"
                                         : "";
  Log("Backup: read " + std::to_string(read) + " of the " + std::to_string(blocks) +
      " blocks going back" + why);
  ShowProgress();
}

CSteppedOver::Read CBackupRun::ReadAgain(std::int64_t block, std::vector<std::uint8_t>& bytes) {
  if (services_.pump) services_.pump();
  if (cancel_ || Stopped()) return CSteppedOver::Read::kStop;
  ++backTried_;
  if (source_->ReadBlocks(block, 1, bytes.data())) {
    failedInRow_ = 0;
    const int error = sink_.WriteAt(block * blockSize_, bytes.data(), bytes.size());
    if (error != 0) {
      imageFailed_ = true;
      ReportImageError("BackupForm.CantWriteImage", error);
      return CSteppedOver::Read::kStop;
    }
    ++good_;
    ++backRead_;
    return CSteppedOver::Read::kRead;
  }
  const int code = source_->GetLastErrorCode();
  if (code == 0 || code == kNotReady) return CSteppedOver::Read::kStop;
  // A long run of failures: is the drive still reading at all?
  const std::int64_t known = stretch_.LastGoodBlock();
  if (++failedInRow_ % kFailedBeforeCheck == 0 && known >= 0 &&
      !source_->ReadBlocks(known, 1, bytes.data())) {
    dying_ = true;
    return CSteppedOver::Read::kStop;
  }
  return CSteppedOver::Read::kUnreadable;
}

void CBackupRun::ShowGoingBack() {
  backShownAt_ = services_.tickCount();
  view_.ShowProgress(AppLanguage->GetTextWithParams(
      "BackupForm.LabelGoingBack",
      ParamText().Add("TOTAL", backBlocks_).Add("POS", backTried_).Add("FOUND", backRead_).Text()));
}

void CBackupRun::ShowProgress() {
  const char* key = good_ < position_ ? "BackupForm.LabelBackupProgress_WithErrors"
                                      : "BackupForm.LabelBackupProgress";
  view_.ShowProgress(AppLanguage->GetTextWithParams(
      key, ProgressParameters(position_ * blockSize_, blockSize_ * blockCount_, speed_.Speed(),
                              position_ - good_)));
  view_.ShowGauge(GaugePercent(position_, blockCount_));
}

void CBackupRun::FinishImage() {
  if (!created_) return;
  if (cancelledPass_) {
    sink_.Close();
    sink_.Discard();
    return;
  }
  // Nothing is reported before the image is on the medium; what a failed
  // sync or close leaves there is not known, so no block counts as stored.
  int error = sink_.Sync();
  const int closed = sink_.Close();
  if (error == 0) error = closed;
  if (error != 0) {
    if (!imageFailed_) ReportImageError("BackupForm.CantWriteImage", error);
    imageFailed_ = true;
    good_ = 0;
  }
  // An image that ended early or failed is no complete image of the drive:
  // its name says so.
  if (!imageFailed_ && position_ >= blockCount_) return;
  keptAs_ = sink_.KeepAsPartial();
  const std::string where = keptAs_.empty()
                                ? "the image so far stays under the chosen name " + imagePath_
                                : "the image so far is kept as " + keptAs_;
  const std::string why = stretch_.GivenUp() ? "Given up on an unresponsive drive"
                          : Stopped()         ? "Stopped by the stop signal"
                                              : "Ended";
  Log("Backup: " + why + " at block " + std::to_string(position_) + " of " +
      std::to_string(blockCount_) + "; " + where);
}

std::string CBackupRun::LastSectorText() const {
  const std::int64_t last = stretch_.LastGoodBlock();
  return last < 0 ? "no sector" : "sector " + std::to_string(last);
}

void CBackupRun::ReportImageError(const char* key, int error) {
  Log("Backup: " + std::string(created_ ? "Cannot write " : "Cannot create ") + imagePath_ +
      ": " + ErrorText(error));
  if (Stopped()) return;
  view_.ShowError(AppLanguage->GetTextWithParams(
      key, ParamText().Add("DESTINATION", imagePath_).Add("REASON", ErrorText(error)).Text()));
}

void CBackupRun::ShowResult() {
  if (Stopped()) return;
  const std::string fileName = FileNameOf(imagePath_);
  const std::int64_t errors = blockCount_ - good_;
  ParamText params;
  const char* key;
  if (stretch_.GivenUp() && !cancelledPass_ && !imageFailed_ && position_ < blockCount_) {
    // The drive answered no read for too long: which drive, the last sector
    // it delivered, and where the image so far is.
    key = "BackupForm.MessageDriveUnresponsive";
    params.Add("TARGET", path_)
        .Add("SECTOR", stretch_.LastGoodBlock() < 0 ? std::string("-")
                                                    : std::to_string(stretch_.LastGoodBlock()))
        .Add("DESTINATION", FileNameOf(keptAs_.empty() ? imagePath_ : keptAs_))
        .Add("POS", position_)
        .Add("TOTAL", blockCount_)
        .Add("ERRORS", errors);
  } else if (cancelledPass_) {
    key = "BackupForm.MessageBackupCancelled";
    params.Add("SOURCE", path_).Add("DESTINATION", fileName).Add("TOTAL", blockCount_).Add(
        "ERRORS", errors);
  } else if (imageFailed_ || (good_ < blockCount_ && position_ < blockCount_)) {
    key = "BackupForm.MessageAbortedWithErrors";
    params.Add("TARGET", path_)
        .Add("DESTINATION", FileNameOf(keptAs_.empty() ? imagePath_ : keptAs_))
        .Add("POS", position_)
        .Add("TOTAL", blockCount_)
        .Add("ERRORS", errors);
  } else if (good_ < blockCount_) {
    key = "BackupForm.MessageCompletedWithErrors";
    params.Add("SOURCE", path_)
        .Add("DESTINATION", fileName)
        .Add("POS", position_)
        .Add("TOTAL", blockCount_)
        .Add("ERRORS", errors);
  } else {
    key = "BackupForm.MessageCompleted";
    params.Add("SOURCE", path_).Add("DESTINATION", fileName).Add("TOTAL", blockCount_);
  }
  view_.ShowInformation(AppLanguage->GetTextWithParams(key, params.Text()));
}
