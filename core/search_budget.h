#pragma once
// CSearchBudget: the stream the scan hands its content handlers for their
// searches (FindStart, and through windows FindEnd and FindMissingStart), so
// that the bytes they read stay in proportion to the medium, whatever its
// sectors hold.
//
// Why: a handler's search may read far ahead of the block it is asked about
// (a chain of objects, chunks or local headers; an end searched across a
// window). On a medium whose sectors repeat such a structure, the search
// from every block reads the rest of the chain again, and the work grows
// with the square of the medium. No handler can be trusted to prevent that
// for every shape, so the bound is the scan's.
//
// The rule: each handler has a frontier, the furthest byte any of its
// searches has read. Bytes read at or past the frontier are new and always
// given. Bytes before it have been read by that handler before; they are
// re-reads, paid from the handler's credit, which grows by kCreditPerByte for
// every byte the scan has passed (plus kFirstCredit at the start). Each
// search may re-read at least kFloorBlocks blocks, whatever its credit, so
// that a block's own bytes and its header are always there to judge. A
// search whose re-reads exceed what it may spend gets the rest of each read
// as unreadable (zeros, with a short result): its walk stops there, as at a
// damaged sector. On real media a handler re-reads little (a cut file's
// window, a thumbnail inside a photo) and is never cut; a handler cut has
// re-read its own reads kCreditPerByte times over.
//
// Reads made outside a search (the scan's own look at a block's first
// bytes, a delivery's copy) go to the underlying stream, not through this
// one. The object lives for the whole scan, so a handler sees one stream of
// one size in every FindStart call (plugin/search_memo.h relies on that).

#include <cstdint>
#include <vector>

#include "plugin/data_stream.h"

namespace ZV {

class CSearchBudget : public CDataStream {
 public:
  // Re-read bytes each handler may spend per byte of the medium scanned.
  static constexpr std::int64_t kCreditPerByte = 4;
  // Credit each handler has before the scan has passed any byte.
  static constexpr std::int64_t kFirstCredit = 1 << 20;
  // Blocks each search may re-read, whatever its handler's credit.
  static constexpr std::int64_t kFloorBlocks = 2;

  // parent: the scan's stream (not owned); handlers: how many accounts.
  CSearchBudget(CDataStream* parent, std::size_t handlers, std::int64_t blockSize);

  // A search of handler k begins; the scan has passed every byte before
  // scanned. Until End(), reads are that handler's.
  void Begin(std::size_t k, std::int64_t scanned);
  // The search has returned: its re-reads are paid. Whether it was cut.
  bool End();
  // Searches cut so far.
  std::int64_t CutSearches() const { return cutSearches_; }
  // Bytes re-read by every handler so far.
  std::int64_t ReRead() const { return reRead_; }

  std::int64_t GetPosition() override { return parent_->GetPosition(); }
  void SetPosition(std::int64_t position) override { parent_->SetPosition(position); }
  std::int64_t Seek(std::int64_t offset, int origin) override {
    return parent_->Seek(offset, origin);
  }
  std::int64_t GetSize() override { return parent_->GetSize(); }
  std::int64_t Read(std::int64_t count, void* buffer) override;

 private:
  struct Account {
    std::int64_t frontier = 0;
    std::int64_t spent = 0;
  };

  CDataStream* parent_;
  std::int64_t blockSize_;
  std::vector<Account> accounts_;
  // The search under way: its account (null: none), what it may re-read and
  // what it has re-read.
  Account* current_ = nullptr;
  std::int64_t allowance_ = 0;
  std::int64_t used_ = 0;
  bool cut_ = false;
  std::int64_t cutSearches_ = 0;
  std::int64_t reRead_ = 0;
};

}  // namespace ZV
