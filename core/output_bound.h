#pragma once
// COutputBound: what the scan writes stays in proportion to the medium,
// whatever its blocks hold, and no real file is given up to a header's
// copies.
//
// Why: a header repeated at every block, each copy declaring a length of
// many blocks, would have the scan write the medium hundreds of times over.
// Real files overlap too, but differently: they lie side by side (inside a
// lying header's claim, a deleted long movie whose space new movies took),
// or nest a few levels deep (photos in a stored archive in a compound
// document); the copies of a header lie over one another many deep.
//
// The rules, for each file the scan would deliver:
// - A copy over its original. A file whose first bytes repeat those of one
//   of its handler's last files (a copy, see below) and that lies over that
//   file is set aside as lying over its own kind: identical real files lie
//   side by side (two documents in one compound file), the copies of a
//   header repeated block by block over one another.
// - Depth. No byte lies under more than kOwnDepth files of one handler: a
//   file that would bring some byte under one more is a copy lying over
//   that handler's own files, and is set aside. Side by side inside a lying
//   claim, real files lie two deep; nests of one handler (an archive in an
//   archive) a few more.
// - The stretch. Files that overlap one another form a stretch, from the
//   first one's start to the furthest end among them; the files of one
//   handler that begin inside it hold together at most the stretch's length.
//   Real files inside a claim of their kind lie side by side within it, or
//   nest inside one another, and fit; the header of a stub whose claim
//   begins inside the claim of another such stub and runs on past it does
//   not, and delivered it would only hide what is found inside its claim.
// - Twice the medium. The files delivered hold at most twice the bytes up
//   to the furthest end among them, so that copies of headers of many kinds
//   write no more than twice the medium. A real file nesting inside others
//   holds more than that share of bytes where it lies: near the medium's
//   start (a compound file, the archive in it and the photos in the archive
//   lie three deep), inside a lying claim (a header whose data runs to the
//   medium's end, another's claim of 12 MB inside it, real files inside
//   both), or among the copies of another kind once they have taken the
//   share. Such a file is counted once, as part of the files around it, and
//   takes no room from the files after it: a file that is the only one of
//   its handler over its bytes and lies wholly inside two or more files,
//   each inside the one before it (a chain of containers, the outermost
//   lying over none of its own kind; a container over its own kind, as a
//   movie inside a lying movie header, may run on past the one it lies
//   in), under fewer than kNestDepth files in all (a file directly inside
//   one other is counted: the share has room for the two), counts only
//   towards three times the bytes up to the furthest end, a bound for all
//   files together. Claims of different kinds that overlap without one
//   lying inside the other (headers of many kinds, each claiming a stretch
//   of its own from its block) hold no nest.
//   A file over two or more of its own kind is held to twice those bytes
//   for all files together.
// - Copies are not counted once. A copy of a header repeats the first bytes
//   of one of its handler's last files, lies over its own kind or reaches
//   past what was delivered; once one of a handler's files was
//   set aside, its later files reaching no further are not counted once.
//   Where copies lying over two or more of their own were set aside, a file
//   counted once among them (a photo among the copies of a bitmap header)
//   may bring the files past twice those bytes by 1/kUnderCopies of them at
//   most. And once the bound has refused kRefusalsWithNests files lying
//   over at most one of their own kind as past twice the medium (headers
//   of many kinds have taken the share), no file is counted once for the
//   rest of the scan. Real media hold next to nothing the bound refuses
//   (a stub whose claim runs past another stub's), so a claim, lying or
//   not, does not take the room of what others deliver inside it; the
//   copies of one kind set aside for their depth or their stretch (a
//   directory whose sub-directories lie in the blocks behind, at every
//   block) take none from the real files that follow them.
//
// The share falls on the files that make the overlap, not on the real files
// near them. A file is clean when its handler found its end within the
// medium and it lies over no file of its own kind; copies lying over their
// kind and files that ran to their "MaxSize" or the medium's end without
// their end found are not. A file whose handler found its end, lying over
// no file of its own kind or inside such files (copies of its header's
// claims, or one clean file: a movie inside a lying movie header), that the
// share would set aside goes through it, counted apart, when
// - it is no copy: its first bytes are not those of one of the last files
//   of its handler (the caller gives a digest of them, over enough bytes
//   that a card's old copy of a file's first sector, followed by other
//   data, is not taken for the file). Copies of a header repeated block by
//   block repeat them; a card's real files of one kind do not;
// - fewer than kThroughDepth clean files delivered lie over its bytes (the
//   claims it lies in, stubs' over-long claims ending inside it);
// - it lies no more than kThroughCrossing deep in a chain of clean files
//   crossing into one another from before (a real file crossed by a stub's
//   over-long claim, which lies inside others). Headers of many kinds, each
//   reaching into the next ones' bytes, cross in long chains, though they
//   differ; copies, and files that are not clean, do not count in the
//   chains, so a real file behind a stretch of copies crossing one another
//   is not held by them. A chain goes on into a file only while one of the
//   files that crossed into the one it crosses from still reaches past the
//   file's start: headers reaching on a few blocks each stay in their chain,
//   but a structure walked over megabytes, crossed at its start by a claim
//   that ended long before, brings that claim to no file its end crosses.
// The copies and claims around such a file never take its room; the share
// still holds the copies. So does the stretch rule: a file such as that
// goes through it too, lying over no file of its own kind or wholly inside
// copies of its kind's header (the files of its kind before it in the
// stretch lay over one another, each running on past the one before; it
// does neither: a real photo inside the claim of an old copy of another
// photo's first sector, whose counter changed from copy to copy). Copies
// each declaring a little less than the one before lie inside the first of
// them, which ran to the medium's end over none of its kind, and do not go
// through.
// A file whose handler found its end, no copy, that the depth, the stretch
// or the twice-the-medium rule would set aside goes through as well when
// every file of its own kind over it began before it and ends where it
// ends, or fewer than kCloseSlack bytes before (a trailer told from the
// file's start, read from a copy's): those are old copies of its first
// sector, each read on to its end, and it is the file they copied. Copies
// of a header block by block, each claiming a length of its own, end a
// block or more apart. So through the depth rule goes such a file lying
// wholly inside copies of its kind, crossed by no
// chain and under fewer than kThroughDepth clean files: copies of another
// file's first sector, each unlike the last (a counter), each reading on
// past the one before, lie over one another and never wholly inside them;
// the real file behind them lies inside their claims.
// Those copies' last claims may end inside the real file instead. A file of
// its own kind that began before a file and ends inside it takes nothing
// from it either when it was a near copy: its first sector repeated, all
// but a few bytes, that of one of its handler's last files (a header copied
// with a counter or a date that changes from copy to copy), while the file
// is none (the caller gives its first bytes). A real file of one kind
// behind such a pile is unlike the header copied, and goes through as
// though they lay around it; the copies, alike, stay held. The file whose
// first sector the copies repeat, lying right behind them, goes through
// too: it is a near copy as well, but it ends the pile. The last file of
// its handler began one sector before it, and its second sector is not
// another copy of its first, as every copy's is (the next copy); its
// handler found its end.
// One such file lying over another one of its kind is a pattern of copies
// with other data between them, not a pile's end, and is held. No file at
// all is delivered past kCeiling times the bytes up to the furthest end.
//
// The files a later one may lie over are kept while they reach past the
// point before which no later file begins (the scan's block, the start of
// its open file); by the depth rule at most kOwnDepth per handler cover any
// byte, and at most kMaxKept are kept in all (the ones ending first are let
// go beyond that, which only makes the rules more lenient), so the
// bookkeeping is bounded in memory and each offer costs a sort of the few
// files kept that it overlaps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ZV {

class COutputBound {
 public:
  static constexpr int kOwnDepth = 4;
  // The most files, of all handlers, a file counted once may lie under.
  static constexpr int kNestDepth = 4;
  // Among copies set aside a file counted once may bring the files
  // delivered past twice the bytes up to the furthest end by 1/kUnderCopies
  // of them at most.
  static constexpr std::int64_t kUnderCopies = 256;
  // Once the bound has set aside as past twice the medium this many files
  // that lay over at most one of their own kind, no file is counted once.
  static constexpr int kRefusalsWithNests = 4;
  // Fewer than this many clean files, of all handlers, lie over a file that
  // goes through the share.
  static constexpr int kThroughDepth = 8;
  // A file deeper than this in a chain of files crossing into one another
  // does not go through the share.
  static constexpr int kThroughCrossing = 1;
  // How many of a handler's last files a file's first bytes are compared
  // with.
  static constexpr std::size_t kRecent = 4;
  static constexpr std::size_t kMaxKept = 4096;
  // A file of its own kind over a file ends at most this many bytes before
  // it where the file closes that file's claim (see the top comment).
  static constexpr std::int64_t kCloseSlack = 512;
  // No file is delivered past this many times the bytes up to the furthest
  // end.
  static constexpr std::int64_t kCeiling = 4;
  // A file's first sector is compared with its handler's last ones over at
  // most this many bytes; fewer than one in kNearDiffer of them differing
  // makes it a near copy.
  static constexpr std::size_t kNearBytes = 512;
  static constexpr std::size_t kNearDiffer = 8;

  enum class Verdict {
    kDelivered,
    kOverItsOwn,         // some byte would lie under more than kOwnDepth of its handler's files
    kOverItsOriginal,    // a copy lying over the file whose first bytes it repeats
    kPastTheStretch,     // its handler's files would hold more than the stretch's length
    kPastTwiceTheMedium  // past twice the bytes up to the furthest end (three times in all)
  };

  // handlers: how many take part (indexes 0 .. handlers - 1).
  explicit COutputBound(std::size_t handlers);

  // Handler k's file [start, end) (end > start): whether it is delivered;
  // counted when so, remembered as set aside when not. from: no file offered
  // later begins before it. endFound: its handler found where it ends (not
  // the scan's position, "MaxSize" or the medium's end; the scan counts an
  // open file's end found only past the start that finished it, over the
  // files found in between, as none). first: a digest
  // of its first bytes (0: none); a file whose digest is that of one of the
  // last kRecent files of its handler is a copy of it. firstSector: a
  // digest of fewer of them, its first sector (0: first); an earlier file
  // of those kRecent whose first sector it repeats is no longer clean,
  // whether it is a copy or it was an old copy of this file's first sector.
  // head: its first bytes, up to twice kNearBytes (none: it is taken for no
  // near copy, and no later file for one of it).
  Verdict Offer(std::size_t k, std::int64_t start, std::int64_t end, std::int64_t from,
                bool endFound = true, std::uint64_t first = 0, std::uint64_t firstSector = 0,
                std::span<const std::uint8_t> head = {});

  // The furthest end among the files delivered (0: none).
  std::int64_t FurthestEnd() const { return furthestEnd_; }
  // Where the stretch of overlapping deliveries begins.
  std::int64_t StretchStart() const { return stretchStart_; }
  // How many delivered files are kept for later offers (at most kMaxKept).
  std::size_t KeptFiles() const { return kept_.size(); }
  // How many files went through the share as nested clean files.
  std::int64_t ThroughFiles() const { return throughFiles_; }

 private:
  struct Kept {
    std::int64_t start;
    std::int64_t end;
    std::size_t handler;
    bool alone;  // it lay over no file of its own handler
    bool clean;  // alone, its handler found its end, and no copy
    bool endFound;
    bool nearCopy;  // its first sector nearly repeated one of its handler's last
    bool pileEnd;   // the last of near copies laid one against the next
    std::uint64_t first;  // the digest of its first sector
  };
  void LetGo(std::int64_t from);
  static constexpr std::size_t kAnyHandler = static_cast<std::size_t>(-1);
  // The most files of handler k (kAnyHandler: of all) over one byte of
  // [start, end).
  int Depth(std::size_t k, std::int64_t start, std::int64_t end);
  // Whether two or more files kept hold all of [start, end), the outermost
  // and the others that lay over no file of their handler each inside the
  // one before it.
  bool InsideAChain(std::int64_t start, std::int64_t end);
  // Whether handler k's clean file [start, end) nests in what is kept over
  // it (see the top comment), so that it may go through the share: inside
  // copies of its kind and at most cleanOwn clean files of it (none: and
  // not inside a nest of its own kind, see below), or behind near copies of
  // its kind ending inside it where it is none (nearCopy false).
  bool NestsThrough(std::size_t k, std::int64_t start, std::int64_t end, int cleanOwn,
                    bool nearCopy) const;
  // Whether head repeats all but fewer than one in kNearDiffer of the bytes
  // of one of handler k's last first sectors.
  bool NearCopy(std::size_t k, std::span<const std::uint8_t> head) const;
  // Whether the files of handler k kept over [start, end) lie each inside
  // the one before, the outermost over none of its kind and run to its end
  // unfound: copies of a header each declaring a little less than the one
  // before.
  bool InsideANestOfItsOwn(std::size_t k, std::int64_t start, std::int64_t end) const;
  // Whether every file of handler k kept over [start, end) began before it
  // and ends at end or fewer than kCloseSlack bytes before (see the top
  // comment).
  bool ClosesItsOwn(std::size_t k, std::int64_t start, std::int64_t end) const;
  // How deep handler k's file [start, end) lies in a chain of files crossing
  // into one another: 0 when no clean file but a copy, of another handler,
  // offered before begins before start and ends inside it; else one more
  // than the deepest such file whose own chain still reaches past start (1
  // for one whose chain ended before it), and the furthest end of the files
  // crossing into it at that depth.
  struct Chain {
    int depth = 0;
    std::int64_t to = -1;
  };
  Chain Crossing(std::size_t k, std::int64_t start, std::int64_t end) const;

  std::vector<Kept> kept_;
  // The clean files offered but for copies, delivered or not (past twice
  // the medium), while they reach past the point before which no later file
  // begins (at most kMaxKept), with how deep each lies in a chain of
  // crossing files.
  struct Offered {
    std::int64_t start;
    std::int64_t end;
    std::size_t handler;
    int crossing;
    std::int64_t chainTo;  // the furthest end of the files crossing into it at that depth
    std::uint64_t first;  // the digest of its first sector
    bool copied;          // a later file of its handler repeated them
  };
  std::vector<Offered> offered_;
  // Per handler, the digests of the first bytes and of the first sector of
  // its last files (0: none).
  struct Recent {
    std::uint64_t first = 0;
    std::uint64_t sector = 0;
    std::int64_t start = -1;
    std::size_t headBytes = 0;
    std::array<std::uint8_t, kNearBytes> head{};
  };
  std::vector<std::array<Recent, kRecent>> recent_;
  // Per handler: the furthest end of its files set aside (-1: none).
  std::vector<std::int64_t> setAsideTo_;
  // How many files over at most one of their own kind were set aside as
  // past twice the medium.
  int refusals_ = 0;
  // The furthest end of the copies set aside over two or more of their own.
  std::int64_t pileTo_ = -1;
  // The stretch of overlapping deliveries (see the top comment) and, per
  // handler, the bytes of its files that began inside it after its first.
  std::int64_t stretchStart_ = 0;
  std::int64_t stretchEnd_ = -1;
  std::vector<std::int64_t> inStretch_;
  std::int64_t writtenBytes_ = 0;
  std::int64_t countedBytes_ = 0;  // of them, those of files not counted once as nested
  std::int64_t furthestEnd_ = 0;
  // All bytes delivered, with those of files gone through the share.
  std::int64_t totalBytes_ = 0;
  std::int64_t throughFiles_ = 0;
  // Scratch of the depth sweep.
  std::vector<std::pair<std::int64_t, int>> edges_;
  std::vector<Kept> containers_;
};

}  // namespace ZV
