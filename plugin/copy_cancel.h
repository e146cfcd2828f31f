#pragma once
// CCopyCancel: the cancel answer of the position callbacks (DSSeek,
// StreamSeek) while a recovered file is copied (by the program or zvscan).
// A cancel waits for the end of the file being saved, so that every listed
// file is whole: during a copy the callbacks keep the user's cancel and the
// scan's next progress point hands it on. Only a stop (the program must end
// now) cuts a copy; that cancel is noted, so that the copy knows its short
// reads for a cancel and its file is removed and not counted.

class CCopyCancel {
 public:
  // A copy begins: no cancel handed on yet.
  void BeginCopy() {
    copying_ = true;
    cancelled_ = false;
  }
  void EndCopy() { copying_ = false; }
  bool Copying() const { return copying_; }

  // What a position callback writes into the engine's cancel flag.
  bool Answer(bool cancelRequested, bool stopNow) {
    if (!cancelRequested) return false;
    if (!copying_) return true;
    if (!stopNow) return false;
    cancelled_ = true;
    return true;
  }

  // Set when a cancel went to the engine during the current copy; the flag
  // that zv::SaveStream reads.
  const bool* CancelledFlag() const { return &cancelled_; }
  bool Cancelled() const { return cancelled_; }

 private:
  bool copying_ = false;
  bool cancelled_ = false;
};
