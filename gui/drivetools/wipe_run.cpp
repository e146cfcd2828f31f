/*
 * Carries out one wipe of a data source with zeros, split into Confirm and Write so that the
 * question comes before any dialog is shown. Confirm reads the geometry, path and name, refuses
 * what cannot be written, asks the user, and then checks that the source is still the one
 * confirmed. Write takes the write lock, writes chunk by chunk through WriteBlock while reporting
 * progress and speed to the view, and ends with a result box. The cancel flag is held by
 * reference, so a Cancel handled by the message pump inside WriteBlock stops the loop after that
 * chunk.
 */
#include "gui/drivetools/wipe_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "gui/config/language.h"
#include "platform/last_error.h"
#include "platform/volume_drives.h"
#include "plugin/data_source.h"
#include "plugin/zorvanta.h"

namespace {

// The medium is write-protected.
constexpr int kWriteProtected = plat::ERROR_WRITE_PROTECT;

}  // namespace

CWipeRun::CWipeRun(CDataSource* source, const RunServices& services, CRunView& view,
                   std::vector<std::uint8_t>& zeroBuffer, const bool& cancelRequested,
                   const plat::VolumeSystem& system)
    : source_(source),
      services_(services),
      view_(view),
      zeroBuffer_(zeroBuffer),
      cancel_(cancelRequested),
      system_(system) {}

void CWipeRun::Log(const std::string& text) const { LogLine(services_, kCategory, 4, text); }

void CWipeRun::ShowErrorBox(const char* key, const std::string& params) {
  view_.ShowError(AppLanguage->GetTextWithParams(key, params));
}

std::string CWipeRun::ConfirmationParameters() const {
  std::string model;
  if (std::optional<plat::DriveEntry> drive = plat::DriveOfNode(system_, path_)) {
    model = plat::DiskModel(system_, *drive);
  }
  // The product fits because Confirm has passed GeometryUsable before it asks for these
  // parameters.
  const auto total = static_cast<std::uint64_t>(blockSize_ * blockCount_);
  // A question that names a drive shows no empty field: what the drive does
  // not tell (a loop device has no model) is said to be unknown.
  const std::string unknown = AppLanguage->GetText("Generic.Unknown");
  const auto known = [&unknown](const std::string& value) {
    // A value that is empty or holds only spaces and tabs is replaced with the "Unknown" text, so
    // "  " shows as Unknown.
    return value.find_first_not_of(" \t") == std::string::npos ? unknown : value;
  };
  return ParamText()
      .Add("TARGET", known(path_))
      .Add("NAME", known(displayName_))
      .Add("KIND", known(AppLanguage->GetText(DriveKindKey(source_->GetDriveType()))))
      .Add("SIZE", AppLanguage->FormatSize(total))
      .Add("MODEL", known(model))
      .Text();
}

void CWipeRun::Run() {
  if (Confirm()) Write();
}

// The checks run in order (geometry, write access, the question, the same drive after the answer);
// each refusal shows its own box and returns false, so no dialog opens.
bool CWipeRun::Confirm() {
  path_ = SourcePath(source_);
  displayName_ = SourceDisplayName(source_);
  blockSize_ = source_->GetBlockSize();
  blockCount_ = source_->GetBlockCount();
  if (!GeometryUsable(blockSize_, blockCount_, kChunkBytes)) {
    Log("Wipe: Refused " + path_ + ": block size " + std::to_string(blockSize_) + ", block count " +
        std::to_string(blockCount_));
    ShowErrorBox("WipeForm.CantGetWriteAccess", ParamText().Add("TARGET", path_).Text());
    return false;
  }
  if (const std::string reason = WriteRefusal(); !reason.empty()) {
    ShowErrorBox("WipeForm.CantGetWriteAccessBecause",
                 ParamText().Add("TARGET", path_).Add("REASON", reason).Text());
    return false;
  }
  if (!view_.ConfirmWarning(
          AppLanguage->GetTextWithParams("WipeForm.WarnOverwrite", ConfirmationParameters()))) {
    return false;
  }
  // Any buffer left from an earlier run is freed here; WriteLoop fills it anew.
  zeroBuffer_.clear();
  zeroBuffer_.shrink_to_fit();
  if (!StillTheConfirmedDrive()) {
    Log("Wipe: " + path_ + " changed while the wipe was confirmed");
    ShowErrorBox("WipeForm.SourceChanged",
                 ParamText().Add("TARGET", path_).Add("NAME", displayName_).Text());
    return false;
  }
  return true;
}

void CWipeRun::Write() {
  // With 512-byte blocks and a 131072-byte chunk this gives 256 blocks per write.
  blocksPerWrite_ = std::max<std::int64_t>(1, kChunkBytes / blockSize_);
  // The meter starts at the first write, so the time the question stayed open does not lower the
  // average speed.
  speed_ = CSpeedMeter(services_.tickCount());
  if (!source_->AcquireWriteLock()) {
    ShowErrorBox("WipeForm.CantGetWriteAccess", ParamText().Add("TARGET", path_).Text());
    return;
  }
  // False comes only after the write-protected box, where the lock has already been released.
  if (!WriteLoop()) return;
  // Called before the lock is released and the result box appears, so Cancel is disabled for the
  // end of the run.
  view_.WorkEnded();
  source_->ReleaseWriteLock();
  ShowResult();
}

std::string CWipeRun::WriteRefusal() {
  if (const std::optional<plat::DriveEntry> drive = plat::DriveOfNode(system_, path_)) {
    // The drive's own claim is not taken here: closing a device opened for
    // writing makes the system read it again, and the drive list would see
    // it change while the question is open. The claim's own checks are made
    // instead: mounted or in use, read-only, and the user's right to write.
    std::uint32_t code = plat::CheckWriteClaim(system_, *drive);
    std::string reason;
    std::string logged;
    if (code == plat::ERROR_SHARING_VIOLATION) {
      reason = AppLanguage->GetText("WipeForm.DriveInUse");
      logged = "the drive is mounted or in use";
    } else if (code == kWriteProtected) {
      reason = AppLanguage->GetText("Generic.WindowsError19");
      logged = "the medium is write-protected";
    } else if (code == plat::ERROR_SUCCESS &&
               ::faccessat(AT_FDCWD, system_.Path(drive->devPath).c_str(), W_OK, AT_EACCESS) != 0) {
      const int err = errno;
      code = plat::WinErrorFromErrno(err);
      logged = std::strerror(err);
      reason = logged + ".";
    } else if (code != plat::ERROR_SUCCESS) {
      logged = "the claim would be refused";
      reason = AppLanguage->GetText("WipeForm.SourceNotWritable");
    }
    // An empty reason means that nothing refuses the wipe.
    if (code == plat::ERROR_SUCCESS) return {};
    Log("Wipe: Refused " + path_ + ": " + logged + " (error " + std::to_string(code) + ")");
    return reason;
  }
  // Another kind of source: its write claim, taken and given back at once,
  // is the check, so that the question is asked only of a source that lets
  // the wipe write.
  if (source_->AcquireWriteLock()) {
    source_->ReleaseWriteLock();
    return {};
  }
  const std::string reason = AppLanguage->GetText("WipeForm.SourceNotWritable");
  Log("Wipe: Refused " + path_ + ": " + reason);
  return reason;
}

bool CWipeRun::StillTheConfirmedDrive() {
  // The source must still be registered: a rescan while the box was open
  // may have replaced it.
  if (services_.engine != nullptr) {
    const char* name = source_->GetName();
    if (services_.engine->FindDataSource(name) != source_) return false;
  }
  // The geometry, name and path are compared with the values taken before the question, so a
  // different or resized medium in the same place is refused.
  source_->Refresh();
  return source_->IsReady() && source_->GetBlockSize() == blockSize_ &&
         source_->GetBlockCount() == blockCount_ && SourceDisplayName(source_) == displayName_ &&
         SourcePath(source_) == path_;
}

bool CWipeRun::WriteLoop() {
  try {
    zeroBuffer_.assign(static_cast<std::size_t>(kChunkBytes), 0);
    for (;;) {
      // The last chunk is shorter: 1000 blocks at 256 per write give 256, 256, 256 and then 232.
      const std::int64_t length = std::min(blocksPerWrite_, blockCount_ - position_);
      const std::int64_t result = WriteBlock(BlockCount(length), FirstBlock(position_));
      written_ += result;
      // The cancel flag and the stop signal are checked after each chunk's result has been
      // counted, so a cancelled run ends with a cancelled box.
      if (cancel_ || Stopped()) break;
      // A write-protected medium ends the run at once instead of failing every remaining chunk.
      if (result == 0 && source_->GetLastErrorCode() == kWriteProtected) {
        source_->ReleaseWriteLock();
        if (written_ == 0) {
          ShowErrorBox("WipeForm.CantGetWriteAccess", ParamText().Add("TARGET", path_).Text());
        } else {
          // Part of the drive is already zeros: say so, not merely that
          // writing was refused.
          Log("Wipe: Stopped by a write-protected medium at block " + std::to_string(position_) +
              " after " + std::to_string(written_) + " blocks were overwritten");
          ShowErrorBox("WipeForm.StoppedWriteProtected", ParamText()
                                                             .Add("TARGET", path_)
                                                             .Add("POS", position_)
                                                             .Add("TOTAL", blockCount_)
                                                             .Text());
        }
        return false;
      }
      position_ += length;
      speed_.Measure(position_ * blockSize_, services_.tickCount());
      if (position_ >= blockCount_) speed_.Finish(position_ * blockSize_, services_.tickCount());
      // Once written_ trails position_, some chunk failed, and the progress text switches to the
      // key that shows errors.
      const char* key = written_ < position_ ? "WipeForm.LabelWipeProgress_WithErrors"
                                             : "WipeForm.LabelWipeProgress";
      view_.ShowProgress(AppLanguage->GetTextWithParams(
          key, ProgressParameters(position_ * blockSize_, blockSize_ * blockCount_, speed_.Speed(),
                                  position_ - written_)));
      // After a failed chunk the source is queried again; a drive that is no longer ready ends the
      // loop with position_ short of the end, which ShowResult reports as aborted.
      if (result == 0) {
        source_->Refresh();
        if (!source_->IsReady()) break;
      }
      view_.ShowGauge(GaugePercent(position_, blockCount_));
      if (position_ >= blockCount_) break;
    }
  } catch (const std::exception& e) {
    // Unless Stopped() holds, the exception's message is shown; true is still returned, so Write
    // goes on to release the lock and show its result.
    if (!Stopped()) view_.ShowInformation(e.what());
  }
  return true;
}

std::int64_t CWipeRun::WriteBlock(BlockCount count, FirstBlock first) {
  // Pumping messages before each write is what lets Cancel and the end of the session take effect
  // during the loop.
  if (services_.pump) services_.pump();
  if (cancel_) return 0;
  // A chunk either counts whole or not at all: a failed write returns 0, so every block of that
  // chunk counts as an error.
  if (source_->WriteBlocks(first.value, count.value, zeroBuffer_.data())) return count.value;
  Log("Wipe: Error writing to " + std::to_string(first.value) + " with length " +
      std::to_string(count.value));
  return 0;
}

void CWipeRun::ShowResult() {
  // When Stopped() holds, no result box is shown.
  if (Stopped()) return;
  const std::int64_t errors = blockCount_ - written_;
  ParamText params;
  const char* key;
  if (cancel_) {
    key = "WipeForm.MessageWipeCancelled";
    params.Add("TARGET", path_).Add("TOTAL", blockCount_).Add("ERRORS", errors);
  } else if (blockCount_ > written_ && position_ < blockCount_) {
    key = "WipeForm.MessageAbortedWithErrors";
    params.Add("TARGET", path_)
        .Add("POS", position_)
        .Add("TOTAL", blockCount_)
        .Add("ERRORS", errors);
  } else if (blockCount_ > written_) {
    key = "WipeForm.MessageCompletedWithErrors";
    params.Add("TARGET", path_)
        .Add("POS", position_)
        .Add("TOTAL", blockCount_)
        .Add("ERRORS", errors);
  } else {
    key = "WipeForm.MessageCompleted";
    params.Add("TARGET", path_).Add("DESTINATION", "").Add("TOTAL", blockCount_);
  }
  view_.ShowInformation(AppLanguage->GetTextWithParams(key, params.Text()));
}
