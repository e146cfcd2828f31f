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
// searches has read. Bytes a search reads at or past the frontier as it was
// when the search began are new and always given, however often the search
// itself goes back over them. Bytes before it have been read by that
// handler's searches before; they are re-reads, paid from its credit, which
// grows by kCreditPerByte for every byte the scan has passed (plus
// kFirstCredit at the start). Each search may re-read at least kFloorBlocks
// blocks, whatever its credit, so that a block's own bytes and its header
// are always there to judge. A search whose re-reads exceed twice what it
// may spend (it may go back over its bytes, to read a header again, say)
// gets the rest of each read as unreadable (zeros, with a short result): its
// walk stops there, as at a damaged sector, and the scan does not act on
// what it answers (End() tells it was cut), for it judged zeros where the
// medium has bytes. On real media a handler re-reads little (a cut file's
// window, a thumbnail inside a photo) and is never cut; a handler cut has
// re-read its own reads kCreditPerByte times over.
//
// Once a handler's search has been cut, its searches that start inside the
// stretch that search read (up to the furthest byte it asked for, zeros
// included), and that would meet more bytes read before than they may
// re-read were they to read on from their first byte to the frontier, see a
// stream that ends where their credit does (GetSize()): a walk or a search
// for an end marker stops there instead of going on over zeros. What such a
// search finds wholly before that end is the medium's; an answer that reaches
// it is not (Limited()). A search that starts past that stretch sees the
// whole medium again. A handler never cut sees one stream of one size in
// every search (plugin/search_memo.h relies on that).
//
// A search that was cut, or that saw a limited view and found no answer
// wholly before its end, may be asked again for the file it was asked about
// (BeginRetry): it then sees the stream end where that file's own bytes end
// at most (the scan tells where: the next place its handler could find a file
// of its kind, or the window it was given), and it reads from a credit of its
// own, kRetryReadsPerByte times those bytes, whatever the handler's searches
// spent before. Each stretch of the medium is the own bytes of one file of a
// handler at a time, so the retries too read in proportion to the medium,
// and a real file is not lost because searches before it read ahead over it.
//
// The scan also asks what begins inside a file it holds to judge whether
// the file's bytes are its own (core/output_bound.h). Those inner searches
// (BeginInner) touch no handler's account: they read from an allowance the
// scan gives each of them out of a pool of the file's own, kInnerReadsPerByte
// times its bytes, counting every byte read, so that the starts inside one
// file cost in proportion to that file and not to the searches the scan made
// before it. Its view may end where its allowance would, were it to read on
// from its first byte. A cut inner search is told by End() as any other.
//
// Reads made outside a search (the scan's own look at a block's first
// bytes, a delivery's copy) go to the underlying stream, not through this
// one. The object lives for the whole scan.
//
// A handler that reports a file the medium's end cut tells the stream how
// far its walk read (plugin/walked_end.h); the scan takes the claim of that
// file from Walked(), not from the bytes its buffered reads fetched.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "plugin/data_stream.h"
#include "plugin/walked_end.h"

namespace ZV {

class CSearchBudget : public CDataStream, public CWalkedEnd {
 public:
  // Re-read bytes each handler may spend per byte of the medium scanned.
  static constexpr std::int64_t kCreditPerByte = 4;
  // Credit each handler has before the scan has passed any byte.
  static constexpr std::int64_t kFirstCredit = 1 << 20;
  // Blocks each search may re-read, whatever its handler's credit.
  static constexpr std::int64_t kFloorBlocks = 2;
  // Bytes a retry may read per byte of the file's own bytes it sees.
  static constexpr std::int64_t kRetryReadsPerByte = 4;
  // Bytes the inner searches of one file may read per byte of that file.
  static constexpr std::int64_t kInnerReadsPerByte = 4;

  // parent: the scan's stream (not owned); handlers: how many accounts.
  CSearchBudget(CDataStream* parent, std::size_t handlers, std::int64_t blockSize);

  // A search of handler k from byte from begins; the scan has passed every
  // byte before scanned. Until End(), reads are that handler's.
  void Begin(std::size_t k, std::int64_t scanned, std::int64_t from);
  // A retry of handler k's search for the file whose own bytes run from
  // from to viewEnd (see above); until End(), reads are that handler's.
  void BeginRetry(std::size_t k, std::int64_t from, std::int64_t viewEnd);
  // An inner search of handler k from byte from (see above) that may read
  // allowance bytes (at least kFloorBlocks blocks); with viewEnd >= 0 it
  // sees the stream end allowance bytes past from, or at viewEnd where that
  // lies further (Limited()). Until End(), reads are counted, and no
  // handler's account changes.
  void BeginInner(std::size_t k, std::int64_t from, std::int64_t allowance, std::int64_t viewEnd);
  // The bytes the last search (under way or ended) counted against what it
  // may read: a retry's or an inner search's every byte, else its re-reads.
  std::int64_t Used() const { return used_; }
  // Where the search under way sees the stream end: its size, or less when
  // its view is limited (see above).
  std::int64_t Limit() const { return limit_; }
  bool Limited() const { return limit_ < parent_->GetSize(); }
  // The search has returned: its re-reads are paid. Whether it was cut.
  bool End();
  // The furthest byte the last search (under way or ended) asked for: the
  // scan tells by it whether a handler read a file up to its end.
  std::int64_t Asked() const { return asked_; }
  // How far the last search's walk read the cut file it reported: what its
  // handler told (no further than it asked for), else Asked().
  std::int64_t Walked() const { return walked_ < 0 ? asked_ : std::min(walked_, asked_); }
  void TellWalkedEnd(std::int64_t end) override { walked_ = std::max<std::int64_t>(end, 0); }

  std::int64_t GetPosition() override { return parent_->GetPosition(); }
  void SetPosition(std::int64_t position) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t GetSize() override { return limit_; }
  std::int64_t Read(std::int64_t count, void* buffer) override;

 private:
  struct Account {
    std::int64_t frontier = 0;
    std::int64_t spent = 0;
    // The furthest byte a search of it that was cut asked for (0: never):
    // searches from before it may see a limited view.
    std::int64_t cutBefore = 0;
  };

  // Makes handler k's account the current one for a search (a retry or
  // not) from *from (clamped to the stream's start); false without one.
  bool Open(std::size_t k, bool retry, std::int64_t* from);

  // The account of the inner searches: a scratch one, left as it was by
  // each of them.
  Account inner_;

  CDataStream* parent_;
  std::int64_t blockSize_;
  std::vector<Account> accounts_;
  // The search under way: its account (null: none), the account's frontier
  // when it began and the furthest byte read since, the furthest byte the
  // search asked for, what it may re-read and what it has re-read (a retry:
  // what it may read, and has read, in all).
  Account* current_ = nullptr;
  std::int64_t frontier_ = 0;
  std::int64_t reached_ = 0;
  std::int64_t asked_ = 0;
  // What the search's handler told of its walk (-1: nothing).
  std::int64_t walked_ = -1;
  std::int64_t allowance_ = 0;
  std::int64_t used_ = 0;
  bool retry_ = false;
  bool cut_ = false;
  // Where the stream ends for the search under way.
  std::int64_t limit_ = 0;
};

}  // namespace ZV
