#pragma once
// CHeldReads: what a drive source offers a reader that has given its drive
// up beside the designed CDataSource operations: reads that ask the device
// nothing. A drive that answers no read any more (a dying one) is worn
// further by each request and answers each only after its retries; what it
// delivered before is still held: in the system's cache of the device, in
// the pieces the source keeps in memory. A scan that has given the drive
// up saves the files it found from there.

class CHeldReads {
 public:
  // While on, ReadBlocks answers only from what the source holds of the
  // device, without a request: a run not held whole fails at once, with
  // the last error code ERROR_NOT_READY and no log line. Off: reads as
  // ever.
  virtual void SetHeldOnly(bool on) = 0;

 protected:
  ~CHeldReads() = default;
};
