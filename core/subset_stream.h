#pragma once
// CSubsetStream: the window [start, end) of another stream, with its own
// position from 0. Reads move the parent to the window's bytes and put the
// parent's position back afterwards, so a window never disturbs its parent and
// windows can be nested. The parent is not owned and must outlive the window.
//
// A window whose end lies before its start has a negative size: every read
// returns 0 without touching the parent.

#include <cstdint>

#include "plugin/data_stream.h"

namespace ZV {

class CSubsetStream : public CDataStream {
 public:
  // start and end are byte offsets in parent.
  CSubsetStream(CDataStream* parent, std::int64_t start, std::int64_t end)
      : parent_(parent), start_(start), end_(end) {}
  ~CSubsetStream() override {}

  std::int64_t GetPosition() override { return position_; }
  // Negative positions become 0 first, then positions past the size the size.
  void SetPosition(std::int64_t position) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t GetSize() override { return end_ - start_; }
  // Reads up to count bytes at the window's position from the parent; the
  // window's position advances by the clamped count even when the parent
  // delivers fewer bytes (it reaches past the parent's end).
  std::int64_t Read(std::int64_t count, void* buffer) override;

  std::int64_t Start() const { return start_; }
  std::int64_t End() const { return end_; }

 private:
  CDataStream* parent_;
  std::int64_t start_;
  std::int64_t end_;
  std::int64_t position_ = 0;
};

}  // namespace ZV
