#pragma once
// CMediumPartitions: what a drive source tells of its medium beside the
// designed CDataSource operations: how many partitions the medium's partition
// table lists. IsFormatted is false for a whole disk whose file systems lie in
// its partitions, as for an empty disk; the drive list asks a source that is
// not formatted for this (through dynamic_cast, so that a source without it
// reads as holding no table) and names the partitions instead of calling the
// disk unformatted.

class CMediumPartitions {
 public:
  // The partitions that the medium's table listed at the last Refresh (an
  // extended partition, a container of logical ones, not counted); 0 when the
  // medium holds a file system, no table, or is not ready.
  virtual int GetPartitionCount() = 0;

 protected:
  ~CMediumPartitions() = default;
};
