#pragma once
// CRescueReads: what a drive source offers a backup beside the designed
// CDataSource operations: reads that reach the device for blocks the source
// stepped over. A drive source measures a damaged area with a few failed
// requests and from then on fails every read inside it without asking the
// device (platform/damaged_area.h): a scan or a backup reading through the
// area costs a few dozen failed requests, not one per sector. A readable
// island inside the area is lost that way. A backup that has finished its
// pass goes back over the blocks it could not read and asks for each of
// them once more, with these reads on (gui/drivetools/stepped_over.h); the
// backup asks for each block at most once, so the source remembers nothing
// of what they meet. A source without them is asked through the ordinary
// reads, which fail inside the areas they know without a request.

class CRescueReads {
 public:
  // While on (within a read claim; a new claim starts with them off), each
  // ReadBlocks is one request to the device, past the source's read-ahead
  // and its damaged areas; only a block whose own request failed before
  // (a lone bad sector, an area's first sectors, a probe of its
  // measurement) fails at once, without one.
  virtual void SetRescueReads(bool on) = 0;
  // Whether they are on.
  virtual bool RescueReads() const = 0;

 protected:
  ~CRescueReads() = default;
};
