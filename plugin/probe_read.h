#pragma once
// ProbeRead: a read for a probe of whether a drive still answers
// (plugin/unreadable_stretch.h). A drive source answers its ordinary reads
// from what it holds of the device where it can: its pieces read ahead, and
// the pages the kernel's page cache kept of earlier reads (any program that
// lists the machine's drives reads a device's first and last megabytes, at
// any time). A probe answered from there says nothing about the drive now:
// a dead drive would pass for one with a damaged area behind which it
// reads, and be read on to its end. So a probe that the ordinary read
// answers is asked again of the device itself, with the source's rescue
// reads (one request, past everything held), where it offers them; a probe
// the ordinary read fails costs what it cost (inside a damaged area the
// source measured, no request at all).

#include <cstdint>

#include "plugin/data_source.h"
#include "plugin/rescue_reads.h"

// Reads count blocks from first into buffer; true when every block was read
// and, where the source offers rescue reads, the device itself delivered
// them. The source's last error tells why not, as for ReadBlocks. Rescue
// reads are left as the caller had them.
inline bool ProbeRead(CDataSource& source, std::int64_t first, std::int64_t count, void* buffer) {
  if (!source.ReadBlocks(first, count, buffer)) return false;
  auto* rescue = dynamic_cast<CRescueReads*>(&source);
  if (rescue == nullptr || rescue->RescueReads()) return true;
  rescue->SetRescueReads(true);
  const bool read = source.ReadBlocks(first, count, buffer);
  rescue->SetRescueReads(false);
  return read;
}
