#pragma once
// COutputBound: what the scan saves stays in proportion to the medium,
// whatever its sectors hold, and costs no real file while it does.
//
// The share: the files saved may hold twice the medium's bytes up to the
// furthest end among them. Within it nothing is set aside, whatever a file
// repeats or lies over. Real media stay well inside: this project's cards
// and disk images save 0.07 to 1.07 times the medium.
//
// Past the share a file goes through only when the medium shows that its
// bytes are its own: every other file that begins at a sector inside it
// also ends inside it. A copy of a header claims the files after it, and
// they run on past its claim; a container's pictures, pages and frames end
// inside the container. Where its handler read the file to its end (an end
// marker found, a structure walked from the start to the end), the other
// starts of its kind behind the first one that ends inside it are its own
// structure (an MPEG's packs) and are not asked about; where its end is only
// claimed (a length its first bytes declare), any start of its kind counts.
//
// Three limits hold past the share for every file:
// - no byte lies under more than kOwnDepth files of one handler saved past
//   the share (copies whose starts no handler declares as strong, each read
//   on to one end, would lie over one another); real files of one kind nest
//   at most three deep (two old copies of a file's first sector before it,
//   and the file);
// - a file that holds other files' starts is saved up to kHeld times the
//   medium's bytes up to the furthest end, so that copies holding the files
//   behind them leave room for those files;
// - nothing is saved past kCeiling times those bytes.
//
// What stays unsaved is told file by file: its handler, where it lies, and
// which of these limits it met.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZV {

class COutputBound {
 public:
  // The share: the files saved hold at most this many times the bytes up to
  // the furthest end before anything is set aside.
  static constexpr std::int64_t kShare = 2;
  static constexpr int kOwnDepth = 4;
  static constexpr std::int64_t kHeld = 3;
  static constexpr std::int64_t kCeiling = 4;
  static constexpr std::size_t kMaxKept = 4096;

  enum class Verdict {
    kDelivered,
    kPastShare,         // past the share, its bytes not shown to be its own
    kUnderItsOwn,       // past the share, some byte would lie under kOwnDepth + 1 of its kind
    kPastHeld,          // holding other files, past kHeld times the bytes up to the furthest end
    kPastCeiling        // past kCeiling times the bytes up to the furthest end
  };

  // What the medium shows of a file's bytes (see above).
  enum class Bytes {
    kNotOwn,     // another file begins inside it and runs on past its end
    kHolds,      // other files begin inside it, and each ends inside it
    kOwn         // no other file begins inside it
  };

  // handlers: how many take part (indexes 0 .. handlers - 1).
  explicit COutputBound(std::size_t handlers);

  // Handler k's file [start, end) (end > start): whether it is saved; counted
  // when so. from: no file offered later begins before it. bytes: what the
  // medium shows of them (they matter only where kNotOwn is answered
  // kPastShare).
  Verdict Offer(std::size_t k, std::int64_t start, std::int64_t end, std::int64_t from,
                Bytes bytes);
  Verdict Offer(std::size_t k, std::int64_t start, std::int64_t end, std::int64_t from,
                bool own) {
    return Offer(k, start, end, from, own ? Bytes::kOwn : Bytes::kNotOwn);
  }

  // The furthest end among the files saved (0: none).
  std::int64_t FurthestEnd() const { return furthestEnd_; }
  // The bytes of the files saved.
  std::int64_t SavedBytes() const { return savedBytes_; }
  // How many files saved past the share are kept for later offers (at most
  // kMaxKept).
  std::size_t KeptFiles() const { return kept_.size(); }

 private:
  struct Kept {
    std::int64_t start;
    std::int64_t end;
    std::size_t handler;
  };
  // Forgets the files ending before from; beyond kMaxKept, the half ending
  // first (they lie under the fewest later files: the depth is then
  // counted short, never long).
  void LetGo(std::int64_t from);
  // The most files of handler k saved past the share over one byte of
  // [start, end).
  int Depth(std::size_t k, std::int64_t start, std::int64_t end);

  std::size_t handlers_;
  std::vector<Kept> kept_;
  std::int64_t savedBytes_ = 0;
  std::int64_t furthestEnd_ = 0;
  // Scratch of the depth sweep.
  std::vector<std::pair<std::int64_t, int>> edges_;
};

}  // namespace ZV
