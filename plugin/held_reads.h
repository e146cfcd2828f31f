#pragma once
// CHeldReads: what a drive source offers a reader that has given its drive
// up beside the designed CDataSource operations: reads that ask the device
// nothing. A drive that answers no read any more (a dying one) is worn
// further by each request and answers each only after its retries; what it
// delivered before is still held: in the system's cache of the device, in
// the pieces the source keeps in memory. A scan that has given the drive
// up saves the files it found from there, and names where the drive
// stood when it last answered.

#include <cstdint>

class CHeldReads {
 public:
  // While on, ReadBlocks answers only from what the source holds of the
  // device, without a request: a run not held whole fails at once, with
  // the last error code ERROR_NOT_READY and no log line. Off: reads as
  // ever.
  virtual void SetHeldOnly(bool on) = 0;
  // While on, a device whose last failed request answered less than a
  // second ago is asked nothing: ReadBlocks answers from what is held, as
  // SetHeldOnly has it, and between the requests of one run the source asks
  // CZorvanta::DSSeek again, so that a cancel answered there stops the run
  // at once (error code 0, as any cancelled transfer). A device that has
  // not failed lately is read as ever. A program turns it on once its user
  // has asked to cancel, also while it holds the cancel back to finish a
  // file being saved: a dying drive answers every failed request only after
  // its retries, and the rest of that file is saved from what the drive
  // delivered. Off again when a new run of claims begins. A source that
  // cannot tell what it holds ignores it.
  virtual void SetHeldAfterFailure(bool) {}
  // Bounds what the source holds of the device in memory (the pieces a
  // damaged or uncached device is read in, for the reads that come back to
  // them) by about bytes: the reader's own cache. The source keeps within
  // what the process may use whatever is asked.
  virtual void LimitHeldMemory(std::int64_t bytes) = 0;
  // Where the device stood when it last answered a request with bytes, by
  // time, in this run of claims: the end of those bytes (an exclusive byte
  // offset), whatever was read further ahead before; -1 when the source
  // does not tell. What was answered from memory does not count.
  virtual std::int64_t DeliveredEnd() = 0;

 protected:
  ~CHeldReads() = default;
};
