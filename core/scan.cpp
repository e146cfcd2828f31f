// The scan: the one block loop of the system. It reads the source block by
// block through one cached stream, asks the enabled content handlers where
// files start and end, and hands every found file to the event handler as a
// window onto that stream. It writes nothing to the source and keeps nothing
// after it returns.
//
// A file delivered whole claims the blocks up to its end, but hides nothing:
// the scan goes on at the next block and, up to the end of the claim, asks
// only the handlers whose start is strong evidence (CStartDispatch::
// SelectStrong), so that a file lying inside a header's over-long claim, or
// embedded at a block start of its container, is delivered too, by the same
// rules as anywhere else. Weak starts (text, frame syncs) are not asked
// there. Where no enabled handler has a strong start the scan jumps over the
// claim instead. The block index only ever moves forward.
//
// A file the medium's end cut (its handler answered an end past it) claims
// only what its handler's walk read of it (CSearchBudget::Walked): a size
// its header declares says only that it goes on. Where the walk stopped
// short of the medium's end, the file is held; every start behind what was
// read is asked as if it were not there, weak ones too, and the first file
// found there (delivered, or opened) ends it: it is saved up to that file's
// start, told cut, and so it never lies over a file found behind it. A held
// file no such file ends is saved to the medium's end when the pass ends.
// Likewise an open file whose handler answers an end past the medium's when
// a start finishes it ends at that start.
//
// A file whose end is still open is treated the same way: a weak start found
// behind its start (a text in a document's uncompressed page, a frame sync in
// its compressed data) is no file of its own when the open file goes on past
// it. Its handler is asked where the open file ends, as it would be when the
// file is finished there; when that end lies behind the weak start's block,
// the weak file is not delivered and its blocks are claimed up to that end.
// Only a strong start, the open file's end, or the end of the scan finishes
// it then.
//
// Nothing the scan delivers makes the output grow faster than the medium
// (core/output_bound.h): while the files delivered hold at most twice the
// bytes up to the furthest end among them, every file found is delivered.
// Past that share a file is delivered only when every other file that
// begins at a block inside it also ends inside it: the scan reads those
// blocks' first bytes and asks the handler of each strong start found there
// where its file ends (a copy of a header claims the files behind it, which
// run on past its claim; a container's pictures end inside it). Where the
// handler read the file to its end (its search read the medium up to there:
// the scan sees how far each search read), the starts of its own kind behind
// the first one that ends inside it are its own structure. Those searches
// read from a pool of the judged file's own, four times its bytes (and no
// more than the scan's share of them all): a search cut there shows nothing
// for the file or against it, nor does a picture whose end marker is not
// inside an archive read to its end (a page cut short); a cut start of the
// file's own kind runs on past it, as a copy of its header would. Past the
// share no byte lies under more than a few files of one handler, a file
// holding other files is delivered up to three times the bytes up to the
// furthest end, and nothing past four times. Each found file set aside is told where
// it lies and why, and how many were set aside for each reason at the end.
//
// Nor does the work grow faster than the medium. The handlers search through
// a CSearchBudget (core/search_budget.h): what a handler reads again of the
// bytes its searches have read before is paid from a credit that grows with
// the bytes scanned, so a walk that follows a structure repeated at every
// block, or an end sought again across the same window from every start,
// reads in proportion to the medium. A search cut for its re-reads (or
// limited short of an answer) is asked again for the file it was asked
// about within that file's own bytes: up to the next block where its handler
// could find a file of its kind, or across an open file's window up to the
// start that finishes it. A real file is then not lost because the searches
// of its handler before it read ahead over it (a trailer sought behind every
// photo), and the retries read each stretch of the medium for one file of a
// handler at a time. Inside a file its handler read to its end, a start of
// its own kind is the file's own structure (a later pack of a stream): a
// search from it that the share cut, or limited to a view ending inside that
// file, makes no file of its own and is not asked again within its own bytes
// (a walk cut there ends at its last whole item, which says nothing), and
// the handler is not asked again inside that file. Besides, an open file
// whose end is
// not found before the start that finishes it is searched again in a window
// reaching "MaxSize" past that start; when that search finds no end, the
// handler has read those bytes for an end of its kind in vain, and an open
// file of the same handler beginning inside that window and finished by a
// start of that handler again is not searched across it again (a header
// with no end at every block would otherwise read the rest of the medium at
// every block). Nor is it where the start that finishes it begins with the
// open file's own first sector: a copy of its start, as a cut file's first
// sector repeated, is finished where the next copy begins. A file finished
// by another handler's start is searched as ever: its end may lie past the
// window searched before, behind a picture or a text inside it.
#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clamped.h"
#include "core/ds_stream.h"
#include "core/held_blocks.h"
#include "core/output_bound.h"
#include "core/scan_buffers.h"
#include "core/search_budget.h"
#include "core/start_dispatch.h"
#include "core/subset_stream.h"
#include "core/zorvanta.h"
#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "plugin/event_handler.h"
#include "plugin/rescue_reads.h"

namespace ZV {
namespace {

// The open-scan retry limit of a handler without a "MaxSize" property, in KiB.
constexpr int kDefaultMaxSizeKiB = 32768;
// A start of the open file's handler whose block begins with this many of
// the open file's first bytes is a copy of its start (a sector repeated).
constexpr std::int64_t kCopyBytes = 512;
// An end past every file's (InnerEnd).
constexpr std::int64_t kPastAll = std::numeric_limits<std::int64_t>::max();

std::string Num(std::int64_t n) { return std::to_string(n); }

// A handler's "MaxSize" in bytes: its property (KiB), the default when it has
// none; a negative value counts as 0.
std::int64_t MaxSizeBytes(CContentHandler& handler) {
  int maxSizeKiB = 0;
  if (!handler.GetIntProp("MaxSize", &maxSizeKiB)) maxSizeKiB = kDefaultMaxSizeKiB;
  return std::max(maxSizeKiB, 0) * std::int64_t{1024};
}

struct ScanHandler {
  CContentHandler* handler;
  std::string name;
};

// A file delivered whole (or a cut file, up to where its walk read), while
// the scan looks at the blocks it claims.
struct Claim {
  const ScanHandler* handler;
  std::int64_t end;
  // Its handler answered again inside it with the same end: the rest of the
  // same file (a later pack, a later member's header). The handler is not
  // asked again inside it.
  bool ownRestSeen = false;
  // The end its handler answered, where the claim stops short of it (a cut
  // file's); -1: end.
  std::int64_t answered = -1;
  // Its handler read the file up to its end (a walk, an end marker): the
  // starts of its own kind inside it are its own structure (OwnStructure).
  bool read = false;
  std::int64_t FileEnd() const { return answered >= 0 ? answered : end; }
};

// A file the medium's end cut whose walk read less than the medium holds
// (its header declares a size past the end): what it claims ends where its
// walk did, and it is saved once the first file behind that begins, or
// when the pass ends.
struct HeldCut {
  const ScanHandler* handler;
  std::int64_t start;
  std::int64_t end;  // as its handler answered, past the medium's end
  std::int64_t walked;
  bool inClaim;
};

// The state of one call of CZorvanta::Scan. Offsets are absolute byte offsets
// in the stream (block index × block size for a block's first byte); -1 means
// none.
class ScanRun {
 public:
  using Registry = std::map<std::string, CContentHandler*>;

  ScanRun(CZorvanta& engine, CDataSource& source, const Registry& registry)
      : engine_(engine), source_(source), registry_(registry), sourceName_(source.GetName()) {}

  ~ScanRun() {
    // Only reached here on an unexpected exception; the normal end releases
    // in its own order.
    if (locked_) {
      budget_.reset();
      stream_.reset();
      source_.ReleaseReadLock();
    }
  }

  bool Run();

 private:
  enum class Next { kNextHandler, kLeaveBlock };
  // What became of a weak start found while a file is open.
  enum class Weak { kInsideOpenFile, kOpenFileFinished, kLeaveBlock };

  void Log(int level, const std::string& text) { engine_.Log(kCoreCategory, level, text.c_str()); }
  // A search of one handler through budget_, from construction to Cut() (or
  // destruction). A search cut for its re-reads read zeros where the medium
  // has bytes: what it answers is not acted on.
  class Search {
   public:
    // from: the first byte the search reads on from.
    Search(ScanRun& run, const ScanHandler& h, std::int64_t from) : run_(run), h_(h) {
      run_.budget_->Begin(run_.Index(h), AddClamped(run_.block_ * run_.blockSize_, run_.blockSize_),
                          from);
      run_.stream_->MarkShort(from);
      Viewed();
      if (limited_)
        run_.Log(2, h_.name + " search at block " + Num(run_.block_) + " sees the medium end at " +
                        Num(limit_) + ", where its share of re-reads does");
    }
    // The search asked again for the file whose own bytes run from from to
    // ownEnd: it sees the medium end there and reads from a credit of its
    // own.
    Search(ScanRun& run, const ScanHandler& h, std::int64_t from, std::int64_t ownEnd)
        : run_(run), h_(h) {
      run_.budget_->BeginRetry(run_.Index(h), from, ownEnd);
      run_.stream_->MarkShort(from);
      Viewed();
      run_.Log(2, h_.name + " search at block " + Num(run_.block_) +
                      " asked again within the file's own bytes, from " + Num(from) + " to " +
                      Num(limit_));
    }
    // An inner search of the file the scan judges (InnerEnd): it reads from
    // the pool of that file's inner searches, what is left of it.
    struct Inner {};
    Search(ScanRun& run, const ScanHandler& h, std::int64_t from, std::int64_t viewEnd, Inner)
        : run_(run), h_(h), from_(from) {
      run_.budget_->BeginInner(run_.Index(h), from, run_.innerLeft_, viewEnd);
      run_.stream_->MarkShort(from);
      Viewed();
      inner_ = true;
    }
    // Where the medium ends for the search; an answer reaching it when it is
    // short of the medium's end is not acted on. Both hold after Cut().
    std::int64_t Limit() const { return limit_; }
    bool Limited() const { return limited_; }
    ~Search() { Cut(); }
    // Ends the search; whether it was cut (logged).
    bool Cut() {
      if (ended_) return cut_;
      ended_ = true;
      cut_ = run_.budget_->End();
      run_.searchRead_ = run_.budget_->Asked();
      run_.searchWalked_ = run_.budget_->Walked();
      run_.searchShort_ = run_.stream_->FurthestShortEnd();
      run_.searchNearShort_ = run_.stream_->NearestShortStart();
      if (cut_ && inner_)
        run_.Log(2, h_.name + " search from " + Num(from_) +
                        " read more than the searches inside the file judged may - cut");
      else if (cut_)
        run_.Log(2, h_.name + " search at block " + Num(run_.block_) +
                        " read again more of the medium than its share - cut, its answer set aside");
      return cut_;
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

   private:
    void Viewed() {
      limit_ = run_.budget_->Limit();
      limited_ = run_.budget_->Limited();
    }
    ScanRun& run_;
    const ScanHandler& h_;
    std::int64_t limit_ = 0;
    bool limited_ = false;
    bool ended_ = false;
    bool cut_ = false;
    bool inner_ = false;
    std::int64_t from_ = 0;
  };
  std::size_t Index(const ScanHandler& h) const {
    return static_cast<std::size_t>(&h - handlers_.data());
  }
  // Handler k's FindStart at the current block; a search cut, or one that
  // saw a limited view and found no answer wholly before its end, is asked
  // again within the own bytes of the file it was asked about
  // (OwnBytesEnd). False when the block is to be left (a cancel or a lost
  // drive).
  bool AskStart(std::size_t k, bool* found, std::int64_t* start, std::int64_t* end);
  // Handler k's answer (found, start, end) when the drive was given up
  // during its search: a file starting before where reading stopped is
  // kept for the scan's end (DeliverFoundAtStop). Without an answer, the
  // start its handler checked (checked >= 0) is that file. False: the block
  // is left.
  bool KeepFoundBeforeTheStop(std::size_t k, bool found, std::int64_t start, std::int64_t end,
                              std::int64_t checked);
  // Tells that handler k read on from the current block into where reading
  // stopped and gave no answer.
  void TellSearchCutByTheStop(std::size_t k);
  // Delivers that file, saved as far as it was read.
  void DeliverFoundAtStop();
  // With the drive given up: the length of h's file at start, sought in a
  // window reaching its "MaxSize" (the blocks behind where reading stopped
  // read as unreadable without a request), when that reaches past searched,
  // where the search before ended; -1: none. Its end may lie past the stop,
  // as its header declares it, so that the bytes missing are told.
  std::int64_t SearchEndPastTheStop(const ScanHandler& h, std::int64_t start,
                                    std::int64_t searched);
  // Where the own bytes of a file of handler k starting in the current block
  // end at most: the next block at which k would be asked for a start (the
  // next file of its kind; where k's start at this block is strong evidence,
  // the next block where it is again), no further than its "MaxSize" from
  // here nor past the medium. -1 when reading block heads saw a cancel or a
  // lost drive.
  std::int64_t OwnBytesEnd(std::size_t k);
  void ScanBlock();
  // Whether reading has stopped and the current block's first bytes are
  // among those the scan does not have (CZVDSStream::StopsMet).
  bool BlockLost();
  // Whether the current block lies inside a claim (and drops the claims it
  // has passed).
  bool InClaim();
  // Fills ask_ for the current block from its first bytes, inside a claim
  // with the strong starts only; false (the block is left) when that read saw
  // a cancel or a lost drive.
  bool SelectHandlers(bool inClaim);
  // Reads up to bytes of the current block's first bytes into head_; false
  // (the block is left) on a cancel or a lost drive.
  bool ReadBlockHead(std::int64_t bytes);
  // Whether handler k's start at the current block is strong evidence (it
  // would be asked there inside a claim); nullopt (the block is left) when
  // reading the block's first bytes saw a cancel or a lost drive.
  std::optional<bool> StrongStartAt(std::size_t k);
  // A weak start of h (start, end as it answered) while a file is open: the
  // open file is finished when its end lies before the current block (or is
  // found nowhere); otherwise h's file lies inside it and is not delivered.
  Weak WeakStartInOpenFile(const ScanHandler& h, std::int64_t start, std::int64_t end);
  // True (and logged) when h's full file [.., end) found inside a claim is
  // the rest of a claim h made itself: it is set aside.
  bool OwnRest(const ScanHandler& h, std::int64_t end);
  // The claim of h's whose file h read to its end and holds the current
  // block, or null. A start of h there is the file's own structure (a later
  // pack of a stream, a member's header): it makes a file of its own only
  // where its search reads past that file's end, as a search the share cut
  // or limited short of it never does; it is not asked again for a new one
  // (nor retried within its own bytes, which lie inside that file).
  Claim* OwnStructure(const ScanHandler& h);
  // A progress point: true (and logged) when the scan is cancelled.
  bool Cancelled(const char* where);
  // True once the stream has handed out zeros for a cancelled block (a
  // cancel that StreamSeek or DSSeek carried): the answer of the handler call
  // that read them is not acted on.
  bool StreamCancelled();
  // The lost-drive check: true (and logged) when the source is gone or has
  // answered no read for too long, no probe ahead reading up to its end; a
  // probe that read (a damaged area, scanned on) is logged once.
  bool LostDrive();
  // The drive was given up and the pass has reached the stretch it was
  // given up in: reading has stopped for the scan.
  bool PastTheStop() const { return gaveUp_ && block_ >= stream_->GaveUpAt(); }
  std::string SourcePath();
  // Tells the stream what the scan may still read for the pass or a save,
  // for it to hold what it read of that: the blocks from the pass's on
  // (what the pass goes through, what a search read ahead of it), and
  // behind them the bytes a file whose end is still open (or found as
  // reading stopped) may still take: its start up to its handler's
  // "MaxSize" (the found one: or up to an end past it that its search
  // read, as nothing is read again once reading stopped). Never more: a
  // file open from the medium's start whose end is sought only at the
  // scan's end would otherwise hold the whole medium.
  void HoldWhatMayBeRead();
  // The blocks from start up to end bytes (clamped).
  CHeldBlocks::Stretch BlocksOf(std::int64_t start, std::int64_t end) const {
    return {start / blockSize_, AddClamped(end, blockSize_ - 1) / blockSize_};
  }
  // Tells what was held of the blocks read ahead of the pass, where it went
  // past the memory.
  void TellHeld();
  // Tells, at a level the user sees, that h's file at start (what: how it
  // was found) is not saved for the scan was cancelled.
  void TellNotSavedAtCancel(const ScanHandler& h, std::int64_t start, const char* what) {
    Log(3, h.name + " file from byte " + Num(start) + ", " + what +
               ", not saved: the scan was cancelled");
  }
  // Delivers a file reported whole and claims the blocks up to its end (or
  // moves past its last block); the block is left afterwards. A file the
  // medium's end cut whose walk read less than the medium holds is held
  // instead (HoldCut).
  void ActOnFullFile(const ScanHandler& h, std::int64_t start, std::int64_t end, bool inClaim);
  // Claims [.., end) for h's file found at the current block (or moves past
  // its last block); fileEnd: the end h answered, when the claim stops
  // short of it.
  // read: h read the file up to its end.
  void ClaimUpTo(const ScanHandler& h, std::int64_t end, std::int64_t fileEnd = -1,
                 bool read = false);
  // h's file [start, end), end past the medium's end, whose search's walk
  // (answerWalked_) stopped short of the medium's end: it claims what the
  // walk read and waits in cuts_. False when its walk read to the medium's
  // end: nothing lies behind it, it is delivered at once.
  bool HoldCut(const ScanHandler& h, std::int64_t start, std::int64_t end, bool inClaim);
  // A file begins at at: every held cut file whose walk ended at or before
  // it is saved up to there, told cut.
  void SaveCutsEndedBy(std::int64_t at);
  // Saves every held cut file to the medium's end, told cut.
  void SaveHeldCuts();
  // Acts on handler k's answer at the current block (start, end as it
  // answered): kLeaveBlock when the block is done with.
  Next ActOnAnswer(std::size_t k, std::int64_t start, std::int64_t end, bool inClaim);
  // Finishes the open file at a start of another file; byItsHandler: that
  // start is of the open file's own handler.
  Next FinishOpenScanInLoop(bool byItsHandler);
  // The open file's length: FindEnd on [open start, firstEnd), and when that
  // finds none on the retry window reaching "MaxSize" past the current
  // block (-1: none in either). With atWindowEndIsNone an end at (or past) a
  // window's end counts as none: some handlers end a file whose last record
  // runs past the window there, which says only that the file goes on (but
  // for an end at the medium's last byte: no record runs on past it);
  // that is the search behind a weak start, whose MaxSize window, when the
  // first was not, may be asked again within the open file's own bytes.
  // nullopt when the block is to be left. With byItsHandler (the start that
  // finishes the file is of its own handler) the retry is left out inside a
  // window already searched in vain, and so it is where the current block
  // begins with the open file's own first bytes (a copy of its start: the
  // open file is finished here, as no end was found before it).
  std::optional<std::int64_t> SearchOpenEnd(std::int64_t firstEnd, bool atWindowEndIsNone = false,
                                            bool byItsHandler = false);
  // Whether the current block begins with the same kCopyBytes as the open
  // file (whatever the block size: a few bytes are a signature, not a
  // copy); nullopt when the block is to be left.
  std::optional<bool> RepeatsOpenStart();
  // Delivers the open file with that length (-1: up to the current block)
  // and clears it.
  Next DeliverOpenScan(std::int64_t length, bool atWeakStart = false);
  void ClearOpenScan();
  // Finishes the open file at the end of the scan (or of an island); stop:
  // where reading stopped (a byte offset; -1: it did not, or where the drive
  // was given up).
  void FinishOpenScanAtEnd(std::int64_t stop = -1);
  // Once the pass is done: goes back over the blocks it read as unreadable
  // for the readable islands among them (a source without rescue reads has
  // none to offer) and scans each island as the pass scans the medium.
  void ScanIslands();
  Next SearchMissingStart(const ScanHandler& h, std::int64_t end, bool inClaim);
  // FindEnd on the window [start, end); the length, or -1. With mayRetry
  // set, a search cut, or limited short of the window's end with no answer
  // before it, is asked again within the file's own bytes, and mayRetry
  // cleared: the window itself, or with toOwnEnd (a window reaching past
  // the current block) up to the next block where h would be asked for a
  // start (OwnBytesEnd), where the next file of its kind may begin.
  std::int64_t SearchEnd(const ScanHandler& h, std::int64_t start, std::int64_t end,
                         bool* mayRetry = nullptr, bool toOwnEnd = false);
  // Keeps start + length as endRead_ when h's FindEnd, just returned with
  // that length (-1: none), read up to it.
  void NoteEndRead(const ScanHandler& h, std::int64_t start, std::int64_t length) {
    const std::int64_t end = length >= 0 ? AddClamped(start, length) : -1;
    if (end > start && budget_->Asked() >= end) endRead_ = {&h, start, end};
  }
  // The end of an open scan: end, but no further than the handler's
  // "MaxSize" from the file's start, where the scan ends it where it stands
  // or its handler answered an end that its search did not read up to (a
  // length a header claims). An end its handler's search read up to (the
  // header behind a movie's last atom, an end marker) is the medium's and
  // stands past "MaxSize": that bound guards ends nobody read.
  std::int64_t LimitedEnd(const ScanHandler& h, std::int64_t start, std::int64_t end);
  // Delivers [start, end) cut at the end of the source and makes its end the
  // last file end; an empty window is not delivered and changes nothing. A
  // file found inside a claim never moves the last file end back. False
  // when the output bound sets the file aside. checked: h found where the
  // file ends (not the scan's position nor its "MaxSize"; for an open file
  // before the start that finished it), and the search that found it read
  // the medium up to there (Checked).
  // cut: the file ends where no end was found (its "MaxSize", the scan's
  // position, the medium's end before the end its handler found, an end
  // answered where the bytes ran out: EndUnread); told to the event handler
  // during the delivery (CZorvanta::FileRecoveredCut).
  bool Deliver(const ScanHandler& h, std::int64_t start, std::int64_t end, bool inClaim,
               bool checked, bool cut = false);
  // Whether the search that answered the end of the file [start, end)
  // asked for bytes past that end and did not get them (unread: the end of
  // the furthest such bytes, CZVDSStream::FurthestShortEnd): it looked on
  // for more of the file, or for what closes it, and met an unreadable
  // stretch, so the end it answered is where the bytes ran out, not one
  // the medium showed. Such a file is told cut.
  bool EndUnread(const ScanHandler& h, std::int64_t start, std::int64_t end,
                 std::int64_t unread);
  // Whether the search that answered h's file from start as running on
  // past the medium's end was handed blocks it could not read on its way
  // there (from answerNearShort_ on): it took their zeros for more of the
  // file, so the medium's end is no evidence of where the file ends. The
  // file's end is then unknown (the scan keeps it open from its start:
  // every start behind it is asked, the first file found there or the
  // scan's end ends it, and it is told cut and incomplete).
  bool CutThroughUnreadable(const ScanHandler& h, std::int64_t start, std::int64_t end);
  // Whether [start, end), which has bytes and lies inside the source, keeps
  // the output within its bound (see the top comment); counts it when so.
  bool WithinOutputBound(const ScanHandler& h, std::int64_t start, std::int64_t end,
                         bool checked);
  // What the medium shows of handler k's file [start, end) (see
  // core/output_bound.h): whether a block inside it, past its first byte,
  // begins with a strong start of a file (InnerEnd) that runs on past end.
  // read: h read the file to its end, so starts of its own kind behind the
  // first one that ends inside it are its own structure; without it any
  // start of its own kind counts. kNotOwn where no
  // handler has a strong start (nothing tells). The blocks read are
  // remembered (runFrom_ .. runTo_), so that files asked about in the
  // scan's order read each block once. nullopt: a cancel or a lost drive.
  std::optional<COutputBound::Bytes> BytesOf(std::size_t k, bool read, std::int64_t start,
                                             std::int64_t end, std::int64_t from);
  // Where the file that handler j finds at block ends, as its search from
  // there answers, inside handler k's file [.., within) the scan judges: -1
  // when it finds none there, or when its search tells nothing (cut, the
  // judged file's pool spent: the end is then sought inside the judged
  // file, and a walk reaching its end runs on); kPastAll when it finds no
  // end up to within. read: k read its file to its end; a start of another
  // kind whose search read on past within to its end only because no end of
  // it lies before within (its end marker is not inside) then tells nothing
  // either: a page cut short inside its archive. A length its header
  // declares past within still runs on, and so does a start of k's own kind
  // whose end lies past within. Remembered for the block. nullopt: a cancel
  // or a lost drive.
  std::optional<std::int64_t> InnerEnd(std::size_t j, std::int64_t block, std::int64_t within,
                                       std::size_t k, bool read);
  // Runs one inner search of handler j (InnerEnd) and takes what it read
  // from the pool; whether it was cut. viewEnd >= 0: its view of the
  // medium ends where its allowance would, not before viewEnd
  // (CSearchBudget::BeginInner).
  template <typename Ask>
  bool InnerSearch(const ScanHandler& h, std::int64_t from, std::int64_t viewEnd, Ask ask);
  // Tells, at a level the user sees, how many found files the output bound
  // set aside and why.
  void TellSetAside();
  // False (and logged) for a window without bytes.
  bool WindowHasBytes(const ScanHandler& h, std::int64_t start, std::int64_t end,
                      const char* what);

  CZorvanta& engine_;
  CDataSource& source_;
  const Registry& registry_;
  const std::string sourceName_;
  std::vector<ScanHandler> handlers_;
  // The handlers' start signatures. dispatchOn_: the start dispatch chooses
  // the handlers at every block (a handler declared a start and the engine
  // has it switched on); strongOn_: a handler declared a strong start, and
  // claims are looked into. ask_ holds the choice for the current block (one
  // entry per handler), head_ the block's first bytes.
  std::unique_ptr<CStartDispatch> starts_;
  bool dispatchOn_ = false;
  bool strongOn_ = false;
  std::vector<std::uint8_t> ask_;
  std::vector<std::uint8_t> head_;
  // The block whose first bytes head_ holds (headGot_ of them), and the one
  // strongAsk_ was chosen for from them (-1: none).
  std::int64_t headBlock_ = -1;
  std::int64_t headGot_ = 0;
  std::int64_t strongBlock_ = -1;
  std::vector<std::uint8_t> strongAsk_;
  // The files delivered whole whose claims the scan is in; claimEnd_ is the
  // furthest end among them (-1: none yet).
  std::vector<Claim> claims_;
  std::int64_t claimEnd_ = -1;
  bool locked_ = false;
  std::unique_ptr<CZVDSStream> stream_;
  // The folder of the temporary file holding blocks past the memory.
  std::string heldFolder_;
  std::int64_t count_ = 0;
  std::int64_t blockSize_ = 0;
  std::int64_t block_ = 0;
  bool cancel_ = false;
  // The drive answered no read for too long: the scan ends as for a lost drive.
  bool gaveUp_ = false;
  // The block behind a long unreadable stretch that the last probe ahead
  // read, as told in the log (-1: none).
  std::int64_t readAheadTold_ = -1;
  std::int64_t checkedFailedRuns_ = 0;
  // A file found as the drive was given up (see KeepFoundBeforeTheStop).
  struct Found {
    const ScanHandler* handler = nullptr;
    std::int64_t start = -1;
    std::int64_t end = -1;
    // How far the search that found it read, and the end of the furthest
    // bytes it asked for and did not get.
    std::int64_t read = -1;
    std::int64_t unread = -1;
  };
  Found foundAtStop_;
  // Where reading stopped in the island scanned, the one the drive died in
  // going back (a byte offset; -1: none).
  std::int64_t islandStop_ = -1;
  // The island being scanned ends before this block (-1: none is).
  std::int64_t islandEnd_ = -1;
  // islandStop_, or the end of the island being scanned once the drive
  // died while it was scanned (its reads, a save of what it holds).
  std::int64_t IslandStop() const {
    if (islandStop_ >= 0 || islandEnd_ < 0 || stream_->DiedGoingBack() < 0) return islandStop_;
    return islandEnd_ * blockSize_;
  }
  // The cut files held (HoldCut), in the order they were found.
  std::vector<HeldCut> cuts_;
  const ScanHandler* openHandler_ = nullptr;
  std::int64_t openStart_ = -1;
  // The end of the bytes the open file may take: its "MaxSize" from its
  // start.
  std::int64_t openMayTake_ = -1;
  bool openInClaim_ = false;
  // The open file's end as its handler found it behind a weak start (-1:
  // not searched yet); weak starts before it lie inside the open file.
  std::int64_t openKnownEnd_ = -1;
  // Whether a search for the open file's end may still be asked again
  // within its own bytes (once per file), and whether one was cut without
  // an end found.
  bool openMayRetry_ = false;
  bool openEndCut_ = false;
  // The last end a handler's FindEnd answered that its search read up to
  // (see LimitedEnd); handler null when none.
  Found endRead_;
  std::int64_t lastFileEnd_ = -1;
  // What the scan has written and may still write (see the top comment).
  std::unique_ptr<COutputBound> bound_;
  // Found files set aside: by the output bound, past its share holding a
  // file that runs on past its end, over kOwnDepth of their own kind,
  // holding other files past kHeld, or past its ceiling; and
  // by the search share (a start whose search was cut, asked again in vain).
  std::int64_t setAsideClaimed_ = 0;
  std::int64_t setAsideUnderOwn_ = 0;
  std::int64_t setAsideHeld_ = 0;
  std::int64_t setAsidePastCeiling_ = 0;
  std::int64_t setAsideBySearch_ = 0;
  // How far the last search read (CSearchBudget::Asked), the search that
  // gave the current block's answer, and the one that found the open file's
  // end.
  std::int64_t searchRead_ = -1;
  std::int64_t answerRead_ = -1;
  // How far the walk of the last search, and of the one that gave the
  // current block's answer, read the file it reported cut
  // (CSearchBudget::Walked).
  std::int64_t searchWalked_ = -1;
  std::int64_t answerWalked_ = -1;
  std::int64_t openEndRead_ = -1;
  // The same searches' furthest bytes asked for and not had
  // (CZVDSStream::FurthestShortEnd): an end such a search answered before
  // them is where the bytes ran out, not one the medium showed (EndUnread).
  std::int64_t searchShort_ = -1;
  std::int64_t answerShort_ = -1;
  std::int64_t openEndShort_ = -1;
  // The same of the last search and the one that gave the current block's
  // answer: the nearest block at or past where the search began that it
  // was handed short (CZVDSStream::NearestShortStart).
  std::int64_t searchNearShort_ = -1;
  std::int64_t answerNearShort_ = -1;
  // Blocks runFrom_ .. runTo_ - 1 begin with no strong start; runStrong_:
  // block runTo_ does, of the handlers runAsk_ holds (BytesOf).
  std::int64_t runFrom_ = -1;
  std::int64_t runTo_ = -1;
  bool runStrong_ = false;
  std::vector<std::uint8_t> runAsk_;
  // InnerEnd's answers, by block and handler: no file there; nothing told
  // (a search for its end inside the file judged was cut); the start's
  // search cut (its start taken at the block); the
  // start and end found (end -1: not found by the start's search) and
  // whether that search read up to the end; and the end of the file judged
  // when its end was last sought inside it (soughtTo) and what that search
  // found (soughtEnd, -1: none).
  struct Inner {
    bool none = false;
    bool unknown = false;
    bool cut = false;
    bool endRead = false;
    std::int64_t start = -1;
    std::int64_t end = -1;
    std::int64_t soughtTo = -1;
    std::int64_t soughtEnd = -1;
  };
  std::map<std::pair<std::int64_t, std::size_t>, Inner> inner_;
  // What the inner searches of the file being judged may still read: its
  // own pool (CSearchBudget::kInnerReadsPerByte times its bytes), no more
  // than what is left of the scan's (kCreditPerByte times the bytes scanned,
  // and kFirstCredit), which innerSpent_ of all of them have read.
  std::int64_t innerLeft_ = 0;
  std::int64_t innerSpent_ = 0;
  // Open files saved up to the scan's position after the search share cut
  // the search for their end.
  std::int64_t cutBySearch_ = 0;
  // What the handlers' searches read (see the top comment); null without
  // handlers.
  std::unique_ptr<CSearchBudget> budget_;
  // Per handler, the furthest end of a retry window in which no end of its
  // open file was found (-1: none).
  std::vector<std::int64_t> noEndBefore_;
};

bool ScanRun::Cancelled(const char* where) {
  // A cancel the stream saw is not taken back by a later progress answer.
  if (cancel_) return true;
  if (CEventHandler* events = engine_.EventHandler()) events->ScanProgress(block_, count_, &cancel_);
  if (!cancel_) return false;
  Log(3, "Scan of " + sourceName_ + where);
  return true;
}

bool ScanRun::StreamCancelled() {
  if (!stream_->CancelSeen()) return false;
  if (!cancel_) {
    cancel_ = true;
    Log(3, "Scan of " + sourceName_ + " cancelled in " +
               (stream_->CancelledInDSSeek() ? "DSSeek" : "StreamSeek"));
  }
  return true;
}

bool ScanRun::LostDrive() {
  const CUnreadableStretch& stretch = stream_->Stretch();
  if (stretch.ReadAhead() != readAheadTold_) {
    readAheadTold_ = stretch.ReadAhead();
    Log(3, "Drive " + sourceName_ + " (" + SourcePath() + ") read nothing for a long stretch after " +
               (stretch.LastGoodBlock() < 0 ? std::string("no sector")
                                            : "sector " + Num(stretch.LastGoodBlock())) +
               ", but sector " + Num(readAheadTold_) + " further on reads: a damaged area, scanned on");
  }
  if (stream_->GaveUp()) {
    if (!gaveUp_) {
      gaveUp_ = true;
      const CUnreadableStretch& s = stream_->Stretch();
      const std::int64_t last = stream_->LastDelivered();
      Log(4, "Drive " + sourceName_ + " (" + SourcePath() + ") answered no read for " + s.Told() +
                 " after " + (last < 0 ? std::string("no sector") : "sector " + Num(last)) +
                 " - scan aborted");
    }
    // What the drive delivered before the stretch is scanned on, up to the
    // stretch: a handler's search may have read far ahead of the pass.
    return PastTheStop();
  }
  if (source_.GetLastErrorCode() == 0) return false;
  // Each run of failed reads is learnt once: the blocks it spoilt read as
  // cached zeros for every other handler. (An error the stream did not see
  // fail is asked about at every check.)
  if (stream_->FailedRuns() > 0 && stream_->FailedRuns() == checkedFailedRuns_) return false;
  checkedFailedRuns_ = stream_->FailedRuns();
  source_.Refresh();
  if (source_.IsReady()) return false;
  Log(4, "Lost drive " + sourceName_ + " - scan aborted");
  return true;
}

std::string ScanRun::SourcePath() {
  std::string path(1024, '\0');
  source_.GetPath(path.data());
  path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
  return path;
}

bool ScanRun::WindowHasBytes(const ScanHandler& h, std::int64_t start, std::int64_t end,
                             const char* what) {
  if (end > start) return true;
  Log(4, "CH " + h.name + " window from " + Num(start) + " to " + Num(end) + " is empty - " + what);
  return false;
}

bool ScanRun::WithinOutputBound(const ScanHandler& h, std::int64_t start, std::int64_t end,
                                bool checked) {
  const std::size_t k = static_cast<std::size_t>(&h - handlers_.data());
  // No file offered later begins before the current block, nor before the
  // open file (a file found where a start is missing begins at the last
  // file's end, which may lie further back: the bound then knows less of
  // what lies under it).
  std::int64_t from = block_ * blockSize_;
  if (openHandler_) from = std::min(from, openStart_);
  for (const HeldCut& c : cuts_) from = std::min(from, c.start);
  // What its bytes are is asked only past the share.
  COutputBound::Verdict verdict = bound_->Offer(k, start, end, from, COutputBound::Bytes::kNotOwn);
  if (verdict == COutputBound::Verdict::kPastShare) {
    const std::optional<COutputBound::Bytes> bytes = BytesOf(k, checked, start, end, from);
    if (bytes && *bytes != COutputBound::Bytes::kNotOwn)
      verdict = bound_->Offer(k, start, end, from, *bytes);
  }
  if (verdict == COutputBound::Verdict::kDelivered) return true;
  const std::int64_t furthest = std::max(bound_->FurthestEnd(), end);
  const std::string with = "with it the files saved (" + Num(bound_->SavedBytes()) +
                           " bytes before it) would pass ";
  const std::string share = with + "twice the medium's first " + Num(furthest) + " bytes";
  std::string why;
  if (verdict == COutputBound::Verdict::kPastShare) {
    ++setAsideClaimed_;
    why = share + ", and another file begins inside it and runs on past its end" +
          (checked ? std::string()
                   : " (its end is only claimed: a length its first bytes declare, its size "
                     "limit or the medium's end)");
  } else if (verdict == COutputBound::Verdict::kUnderItsOwn) {
    ++setAsideUnderOwn_;
    why = share + ", and it would lay bytes under more than " + Num(COutputBound::kOwnDepth) +
          " saved " + h.name + " files";
  } else if (verdict == COutputBound::Verdict::kPastHeld) {
    ++setAsideHeld_;
    why = with + "three times the medium's first " + Num(furthest) +
          " bytes, and other files begin inside it";
  } else {
    ++setAsidePastCeiling_;
    why = with + "four times the medium's first " + Num(furthest) + " bytes";
  }
  // At a level the user sees: where the file lies, so that it can be found.
  Log(3, h.name + " file from byte " + Num(start) + " to byte " + Num(end) + " (" +
             Num(end - start) + " bytes): " + why + " - set aside, not saved");
  return false;
}

std::optional<COutputBound::Bytes> ScanRun::BytesOf(std::size_t k, bool read, std::int64_t start,
                                                    std::int64_t end, std::int64_t from) {
  if (!strongOn_) return COutputBound::Bytes::kNotOwn;
  // No file offered later begins before from: what was learnt of the blocks
  // before it is let go.
  const std::int64_t firstKept = from / blockSize_ + (from % blockSize_ != 0 ? 1 : 0);
  inner_.erase(inner_.begin(), inner_.lower_bound({firstKept, 0}));
  const std::int64_t reach = std::min(starts_->Reach(), blockSize_);
  std::vector<std::uint8_t> head(static_cast<std::size_t>(reach));
  const std::int64_t scanWide =
      MulAddClamped(CSearchBudget::kCreditPerByte, block_ * blockSize_,
                    CSearchBudget::kFirstCredit) -
      innerSpent_;
  innerLeft_ = std::max<std::int64_t>(
      0, std::min(MulAddClamped(CSearchBudget::kInnerReadsPerByte, end - start, 0), scanWide));
  const std::int64_t last = (std::min(end, stream_->GetSize()) - 1) / blockSize_;
  bool holds = false;
  bool ownSeen = false;
  for (std::int64_t block = start / blockSize_ + 1; block <= last;) {
    if (block < runFrom_ || block > runTo_) {
      runFrom_ = runTo_ = block;
      runStrong_ = false;
    }
    block = runTo_;
    if (block > last) break;
    if (!runStrong_) {
      stream_->SetPosition(block * blockSize_);
      const std::int64_t got = stream_->Read(reach, head.data());
      if (StreamCancelled() || LostDrive()) return std::nullopt;
      starts_->SelectStrong(head.data(), got, runAsk_);
      runStrong_ = std::any_of(runAsk_.begin(), runAsk_.end(), [](std::uint8_t a) { return a; });
      if (!runStrong_) {
        runTo_ = ++block;
        continue;
      }
    }
    // The handlers whose start is there (InnerEnd's searches may choose
    // for other blocks).
    const std::vector<std::uint8_t> ask = runAsk_;
    for (std::size_t j = 0; j < ask.size(); ++j) {
      if (!ask[j] || (j == k && read && ownSeen)) continue;
      // A start of its own kind inside an end only claimed is a copy of a
      // header claiming the files behind it (nested copies each end inside
      // the one before).
      if (j == k && !read) return COutputBound::Bytes::kNotOwn;
      const std::optional<std::int64_t> inner = InnerEnd(j, block, end, k, read);
      if (!inner) return std::nullopt;
      if (*inner < 0) continue;
      // An end at the medium's end shows none: the file runs on past it.
      if (*inner > end || *inner >= stream_->GetSize()) return COutputBound::Bytes::kNotOwn;
      holds = true;
      if (j == k) ownSeen = true;
    }
    ++block;
  }
  return holds ? COutputBound::Bytes::kHolds : COutputBound::Bytes::kOwn;
}

template <typename Ask>
bool ScanRun::InnerSearch(const ScanHandler& h, std::int64_t from, std::int64_t viewEnd, Ask ask) {
  bool cut = false;
  {
    // A search that read up to the end of a limited view was cut there.
    Search search(*this, h, from, viewEnd, Search::Inner{});
    ask();
    const bool toLimit = search.Limited() && budget_->Asked() >= search.Limit();
    cut = search.Cut() || toLimit;
  }
  const std::int64_t used = budget_->Used();
  innerLeft_ = std::max<std::int64_t>(0, innerLeft_ - used);
  innerSpent_ = AddClamped(innerSpent_, used);
  return cut;
}

std::optional<std::int64_t> ScanRun::InnerEnd(std::size_t j, std::int64_t block,
                                              std::int64_t within, std::size_t k, bool read) {
  Inner& known = inner_[{block, j}];
  const ScanHandler& h = handlers_[j];
  // The scan's own record of the searches it acts on stays as it was.
  const std::int64_t searchRead = searchRead_;
  const std::int64_t searchWalked = searchWalked_;
  const std::int64_t searchShort = searchShort_;
  const std::int64_t searchNearShort = searchNearShort_;
  const Found endRead = endRead_;
  const auto restore = [&] {
    searchRead_ = searchRead;
    searchWalked_ = searchWalked;
    searchShort_ = searchShort;
    searchNearShort_ = searchNearShort;
    endRead_ = endRead;
  };
  const bool asked = known.none || known.unknown || known.start >= 0;
  if (!asked) {
    const std::int64_t at = block * blockSize_;
    bool found = false;
    std::int64_t start = -1;
    std::int64_t end = -1;
    bool answered = false;
    stream_->SetPosition(at);
    const bool cut = InnerSearch(h, at, within, [&] {
      answered = h.handler->FindStart(budget_.get(), blockSize_, &found, &start, &end);
    });
    restore();
    if (StreamCancelled() || LostDrive()) return std::nullopt;
    // What a search cut answered is not acted on, either way: it may run
    // on, or end where the medium's bytes were withheld from it. Its start
    // is sought for an end inside the file judged, as one whose search
    // found none.
    if (cut) {
      known.start = at;
      known.cut = true;
    } else if (!answered || !found || start < 0) {
      known.none = true;
    } else {
      known.start = start;
      known.end = end >= start ? end : -1;
      known.endRead = known.end >= 0 && budget_->Asked() >= known.end;
    }
  }
  // Where an end inside the file judged is to be sought: none found by the
  // start's search, or, in a file read to its end, one of another kind
  // past it that the search read up to (an end marker found past it).
  const bool pastByReading = read && j != k && known.end > within && known.endRead;
  // A start of k's own kind whose search was cut found no end of its own
  // inside k's file: it runs on past it, as a copy of k's header would.
  const bool ownRunsOn = known.cut && j == k;
  const bool seek = !ownRunsOn && !known.none && !known.unknown &&
                    (known.end < 0 || pastByReading) && known.start < within;
  const std::int64_t to = std::min(within, stream_->GetSize());
  // An end sought inside a larger file tells where none lies inside this
  // one, or where one does; one sought inside a smaller file, where one does.
  const bool soughtHolds =
      known.soughtTo >= within
          ? known.soughtEnd < 0 || known.soughtEnd <= within
          : known.soughtTo >= 0 && known.soughtEnd >= 0 && known.soughtEnd < known.soughtTo;
  if (seek && !soughtHolds) {
    std::int64_t length = -1;
    bool answered = false;
    const bool cut = to > known.start && InnerSearch(h, known.start, -1, [&] {
      CSubsetStream window(budget_.get(), known.start, to);
      answered = h.handler->FindEnd(&window, blockSize_, &length);
    });
    restore();
    if (StreamCancelled() || LostDrive()) return std::nullopt;
    if (cut) {
      known.unknown = true;
    } else {
      known.soughtTo = within;
      known.soughtEnd = answered && length >= 0 ? AddClamped(known.start, length) : -1;
    }
  }
  std::int64_t answer;
  if (ownRunsOn) answer = kPastAll;
  else if (known.none || known.unknown) answer = -1;
  else if (known.end >= 0 && !pastByReading) answer = known.end;
  else if (known.start >= within) answer = known.end >= 0 ? known.end : kPastAll;
  // A walk that reached the window's end (packs, records going on) shows
  // the file going on past it, as its start's search found (or would have,
  // where it was cut).
  else if (known.soughtEnd >= to && known.end > within) answer = known.end;
  else if (known.soughtEnd >= to && known.cut) answer = kPastAll;
  else if (known.soughtEnd >= 0) answer = known.soughtEnd;
  // No end of it before within: in a file read to its end, that tells
  // nothing (the search ran on past it for want of its end marker); in a
  // file whose end is only claimed, it runs on.
  else answer = read ? -1 : kPastAll;
  Log(2, h.name + " start at block " + Num(block) + " inside a file ending at " + Num(within) +
             (known.unknown ? std::string(": its search was cut, it tells nothing")
              : answer < 0 && !known.none
                  ? std::string(": no end of it inside the file, it tells nothing")
              : answer < 0        ? std::string(": no file of its own")
              : answer == kPastAll ? std::string(": its file runs on past it")
                                   : ": its file ends at " + Num(answer)));
  return answer;
}

void ScanRun::TellHeld() {
  const CHeldBlocks* held = stream_->Held();
  if (held == nullptr) return;
  if (held->NotHeldBytes() > 0) {
    const std::string inFile =
        heldFolder_.empty() ? std::string(" and no temporary file")
                            : " and " + Num(held->PeakSpilledBytes()) +
                                  " in a temporary file in " + heldFolder_;
    const std::int64_t lost = held->LostBytes();
    Log(3, "Of the blocks read ahead of the scan " + Num(held->NotHeldBytes()) +
               " bytes could not be held past " + Num(held->PeakMemoryBytes()) +
               " bytes in memory" + inFile + " (" + held->SpillError() +
               ") - left to the system's cache" +
               (lost > 0 ? ", which did not give " + Num(lost) +
                               " of them again: the files there are lost"
                         : ""));
  } else if (held->PeakSpilledBytes() > 0) {
    Log(2, "Blocks read ahead of the scan held: at most " + Num(held->PeakMemoryBytes()) +
               " bytes in memory and " + Num(held->PeakSpilledBytes()) +
               " in a temporary file in " + heldFolder_);
  }
}

void ScanRun::TellSetAside() {
  const std::int64_t all =
      setAsideClaimed_ + setAsideUnderOwn_ + setAsideHeld_ + setAsidePastCeiling_ +
      setAsideBySearch_;
  if (all > 0)
    Log(3, Num(all) + (all == 1 ? " found file" : " found files") + " set aside, not saved: " +
             Num(setAsideClaimed_) + " past twice the medium holding another file's start, " +
             Num(setAsideUnderOwn_) + " past twice the medium over more than " +
             Num(COutputBound::kOwnDepth) + " saved files of their kind, " +
             Num(setAsideHeld_) + " past three times the medium holding other files, " +
             Num(setAsidePastCeiling_) + " past four times the medium, " +
             Num(setAsideBySearch_) +
             " found by searches cut for reading the same bytes over and over");
  if (cutBySearch_ > 0)
    Log(3, Num(cutBySearch_) + (cutBySearch_ == 1 ? " found file" : " found files") +
               " saved up to the scan's position, where the search share cut the search for "
               "its end");
}

bool ScanRun::Deliver(const ScanHandler& h, std::int64_t start, std::int64_t end, bool inClaim,
                      bool checked, bool cut) {
  SaveCutsEndedBy(start);
  // Bytes past the end of the medium do not exist (past the source's end,
  // or past the last byte of an image's data, which may end inside its last
  // block or before the size it claimed); a file reaching the medium's end
  // ran to it, whatever its handler said.
  const std::int64_t mediumEnd = stream_->DataEnd();
  if (end >= mediumEnd) {
    if (end > mediumEnd) cut = true;
    end = mediumEnd;
    checked = false;
  }
  if (!WindowHasBytes(h, start, end, "not delivered")) return true;
  if (!WithinOutputBound(h, start, end, checked)) return false;
  CSubsetStream window(stream_.get(), start, end);
  Log(2, "Delivering file recovered by " + h.name + " - Size " + Num(window.GetSize()));
  if (CEventHandler* events = engine_.EventHandler()) {
    engine_.SetFileRecoveredCut(cut);
    const std::int64_t notKeptBefore = stream_->NotKeptBytes();
    engine_.SetFileRecoveredNotKept([this, notKeptBefore](std::string* why) {
      const std::int64_t bytes = stream_->NotKeptBytes() - notKeptBefore;
      if (bytes > 0 && stream_->Held() != nullptr)
        *why = "the drive delivered them, but the scan could not hold them (" +
               stream_->Held()->SpillError() + ") and could not read them again";
      return bytes;
    });
    events->FileRecovered(h.handler, &window);
    engine_.SetFileRecoveredNotKept({});
    engine_.SetFileRecoveredCut(false);
  }
  // A file inside a claim leaves the search for a missing start behind the
  // claiming file, as if it had not been there.
  if (!inClaim || end > lastFileEnd_) lastFileEnd_ = end;
  // A cancel during the event handler's copy ends the scan after this file.
  StreamCancelled();
  return true;
}

bool ScanRun::EndUnread(const ScanHandler& h, std::int64_t start, std::int64_t end,
                        std::int64_t unread) {
  if (unread <= end) return false;
  Log(2, h.name + " file at " + Num(start) + " ending at " + Num(end) +
             ": its search met bytes it could not read past that end, up to " + Num(unread) +
             " - told cut");
  return true;
}

bool ScanRun::CutThroughUnreadable(const ScanHandler& h, std::int64_t start, std::int64_t end) {
  const std::int64_t unread = answerNearShort_;
  if (start < 0 || end <= stream_->DataEnd() || unread < 0 || AddClamped(unread, blockSize_) <= start)
    return false;
  Log(2, h.name + " file at " + Num(start) + " runs on past the medium's end, at " + Num(end) +
             ", but its search met bytes it could not read from " + Num(unread) +
             " - its end is not known: open");
  return true;
}

std::int64_t ScanRun::LimitedEnd(const ScanHandler& h, std::int64_t start, std::int64_t end) {
  const std::int64_t limit = AddClamped(start, MaxSizeBytes(*h.handler));
  if (end <= limit) return end;
  if (endRead_.handler == &h && endRead_.start == start && endRead_.end == end) {
    Log(2, h.name + " file at " + Num(start) + " ends past its MaxSize at " + Num(end) +
               ", an end its search read");
    return end;
  }
  Log(2, h.name + " file at " + Num(start) + " ends at its MaxSize, " + Num(limit));
  return limit;
}

std::int64_t ScanRun::SearchEnd(const ScanHandler& h, std::int64_t start, std::int64_t end,
                                bool* mayRetry, bool toOwnEnd) {
  // A window reaches no further than the medium's last byte: the zeros that
  // fill its last block up are no record of the file's.
  end = std::min(end, stream_->GetSize());
  if (!WindowHasBytes(h, start, end, "not searched")) return -1;
  std::int64_t length = -1;
  bool again = false;
  bool wasCut = false;
  {
    Search search(*this, h, start);
    const std::int64_t seen = std::min(end, search.Limit());
    if (seen > start) {
      CSubsetStream window(budget_.get(), start, seen);
      const bool answered = h.handler->FindEnd(&window, blockSize_, &length);
      NoteEndRead(h, start, answered ? length : -1);
      const bool cut = search.Cut();
      if (!answered || length < 0 || cut || (seen < end && length >= seen - start)) length = -1;
      again = cut || (seen < end && length < 0);
      wasCut = cut;
    }
  }
  // A search for the open file's end cut without an answer is told when the
  // file is saved short.
  const auto noteCut = [&] {
    if (wasCut && length < 0 && openHandler_ == &h && start == openStart_) openEndCut_ = true;
  };
  if (!again || mayRetry == nullptr || !*mayRetry || StreamCancelled() || LostDrive()) {
    noteCut();
    return length;
  }
  // The search is asked again within the file's own bytes, once for the
  // file.
  *mayRetry = false;
  if (toOwnEnd) {
    const std::int64_t own = OwnBytesEnd(Index(h));
    if (own < 0) return length;
    end = std::min(end, own);
    if (end <= start) {
      noteCut();
      return length;
    }
  }
  Search retry(*this, h, start, end);
  CSubsetStream window(budget_.get(), start, end);
  if (!h.handler->FindEnd(&window, blockSize_, &length) || length < 0) length = -1;
  NoteEndRead(h, start, length);
  if (retry.Cut()) {
    length = -1;
    wasCut = true;
  }
  noteCut();
  return length;
}

std::optional<std::int64_t> ScanRun::SearchOpenEnd(std::int64_t firstEnd, bool atWindowEndIsNone,
                                                    bool byItsHandler) {
  const ScanHandler& oh = *openHandler_;
  const std::int64_t ostart = openStart_;
  const std::int64_t here = block_ * blockSize_;
  // An end at or past a window's end that is the medium's last byte is the
  // file's: at the end, no record of it runs on past the medium; past it, the
  // handler's word that the medium's end cut the file, not that it goes on.
  const auto none = [&](std::int64_t length, std::int64_t windowEnd) {
    if (length < 0) return true;
    const std::int64_t end = AddClamped(ostart, length);
    return atWindowEndIsNone && end >= windowEnd &&
           !(windowEnd >= stream_->DataEnd() && end >= windowEnd);
  };
  std::int64_t length = SearchEnd(oh, ostart, firstEnd, &openMayRetry_);
  openEndRead_ = searchRead_;
  openEndShort_ = searchShort_;
  if (StreamCancelled() || LostDrive()) return std::nullopt;
  if (Cancelled(" cancelled in ScanProgress while finishing open scan")) return std::nullopt;
  if (!none(length, firstEnd)) return length;
  std::int64_t& searched = noEndBefore_[static_cast<std::size_t>(&oh - handlers_.data())];
  if (byItsHandler && ostart < searched) {
    Log(2, oh.name + " couldn't find end of file at " + Num(ostart) + " - its end was sought up to " +
               Num(searched) + " already");
    return -1;
  }
  if (byItsHandler) {
    const std::optional<bool> copy = RepeatsOpenStart();
    if (!copy) return std::nullopt;
    if (*copy) {
      Log(2, oh.name + " couldn't find end of file at " + Num(ostart) + " - block " + Num(block_) +
                 " begins with a copy of its first bytes");
      return -1;
    }
  }
  std::int64_t limit = AddClamped(here, MaxSizeBytes(*oh.handler));
  if (limit > stream_->GetSize()) limit = stream_->GetSize();
  Log(2, oh.name + " couldn't find end of file at " + Num(ostart) + " - trying with stream size " +
             Num(limit - ostart));
  // Behind a weak start (a text inside it), where the first window's search
  // was not asked again, this one may be, within the open file's own bytes:
  // identical files one behind another are each searched over the bytes
  // the searches before read. A start that finishes the open file ends its
  // own bytes: the first window was them.
  length = SearchEnd(oh, ostart, limit, atWindowEndIsNone ? &openMayRetry_ : nullptr, true);
  openEndRead_ = searchRead_;
  openEndShort_ = searchShort_;
  if (StreamCancelled() || LostDrive()) return std::nullopt;
  if (Cancelled(" cancelled in ScanProgress while retrying open scan completion"))
    return std::nullopt;
  if (!none(length, limit)) return length;
  searched = std::max(searched, limit);
  return -1;
}

std::optional<bool> ScanRun::RepeatsOpenStart() {
  const std::int64_t bytes = kCopyBytes;
  std::uint8_t open[kCopyBytes];
  std::uint8_t here[kCopyBytes];
  stream_->SetPosition(openStart_);
  const std::int64_t gotOpen = stream_->Read(bytes, open);
  stream_->SetPosition(block_ * blockSize_);
  const std::int64_t gotHere = stream_->Read(bytes, here);
  if (StreamCancelled() || LostDrive()) return std::nullopt;
  return gotOpen == bytes && gotHere == bytes &&
         std::equal(open, open + bytes, here);
}

ScanRun::Next ScanRun::FinishOpenScanInLoop(bool byItsHandler) {
  Log(2, "Finishing open scan at " + Num(openStart_) + " using " + openHandler_->name);
  // Its handler found its end behind a weak start, before this block: the
  // end stands, and is not sought again (a search the share now limits
  // would not see it).
  if (openKnownEnd_ > openStart_ && openKnownEnd_ <= block_ * blockSize_)
    return DeliverOpenScan(openKnownEnd_ - openStart_);
  const std::optional<std::int64_t> length =
      SearchOpenEnd(block_ * blockSize_, false, byItsHandler);
  if (!length) return Next::kLeaveBlock;
  return DeliverOpenScan(*length);
}

ScanRun::Next ScanRun::DeliverOpenScan(std::int64_t length, bool atWeakStart) {
  const ScanHandler& oh = *openHandler_;
  const std::int64_t ostart = openStart_;
  const std::int64_t here = block_ * blockSize_;
  const bool found = length >= 0;
  if (!found) {
    Log(2, oh.name + " still couldn't find end of file at " + Num(ostart) +
               " - using current position " + Num(here) + " as end of file");
    length = here - ostart;
    // The search share ended a search for its end: the file may be cut.
    if (openEndCut_) {
      ++cutBySearch_;
      Log(3, oh.name + " file at " + Num(ostart) + " saved as " + Num(length) +
                 " bytes, up to the current position: a search for its end read again more of "
                 "the medium than its share");
    }
  }
  std::int64_t end = LimitedEnd(oh, ostart, AddClamped(ostart, length));
  // An end past the medium's end is only declared: the file found here,
  // behind what the search read, ends it. One found inside what the search
  // read (a frame of a movie whose media data its handler read through to
  // the medium's end) lies inside the file and ends nothing.
  const bool cutHere = found && end > stream_->DataEnd() && end > here && here > ostart &&
                       (atWeakStart || here >= openEndRead_);
  if (cutHere) {
    Log(2, oh.name + " file at " + Num(ostart) + " runs on past the medium's end to " + Num(end) +
               " - cut where the file found at " + Num(here) + " begins");
    end = here;
  }
  const std::int64_t read = openEndRead_;
  const bool unread = found && EndUnread(oh, ostart, end, openEndShort_);
  // Cleared before the delivery, so that nothing can deliver it a second time.
  ClearOpenScan();
  // An end found past the start that finishes the file, over the files found
  // in between, is read as any other: the output bound asks whether those
  // files end inside it (an old copy of a file's first sector reads on over
  // the files behind it).
  Deliver(oh, ostart, end, openInClaim_, found && end == AddClamped(ostart, length) && end <= read,
          !found || end != AddClamped(ostart, length) || unread);
  if (LostDrive()) return Next::kLeaveBlock;
  if (Cancelled(" cancelled in ScanProgress after completing open scan")) return Next::kLeaveBlock;
  return Next::kNextHandler;
}

void ScanRun::ClearOpenScan() {
  openHandler_ = nullptr;
  openStart_ = -1;
  openKnownEnd_ = -1;
  openMayRetry_ = false;
  openEndCut_ = false;
  openEndRead_ = -1;
  openEndShort_ = -1;
}

bool ScanRun::ReadBlockHead(std::int64_t bytes) {
  stream_->SetPosition(block_ * blockSize_);
  headGot_ = stream_->Read(bytes, head_.data());
  if (StreamCancelled() || LostDrive()) return false;
  headBlock_ = block_;
  return true;
}

std::optional<bool> ScanRun::StrongStartAt(std::size_t k) {
  // Judged on the block's own bytes.
  const std::int64_t bytes = std::min(starts_->Reach(), blockSize_);
  if (headBlock_ != block_ && !ReadBlockHead(bytes)) return std::nullopt;
  if (strongBlock_ != block_) {
    starts_->SelectStrong(head_.data(), std::min(headGot_, bytes), strongAsk_);
    strongBlock_ = block_;
  }
  return strongAsk_[k] != 0;
}

ScanRun::Weak ScanRun::WeakStartInOpenFile(const ScanHandler& h, std::int64_t start,
                                           std::int64_t end) {
  const std::int64_t here = block_ * blockSize_;
  if (openKnownEnd_ <= here) {
    // Whether the open file ends before this block: its end is searched in a
    // window that takes in this block, so that what follows an end marker
    // just before it can be judged.
    Log(2, "Searching the end of the open file at " + Num(openStart_) + " of " +
               openHandler_->name + " behind block " + Num(block_));
    const std::optional<std::int64_t> length =
        SearchOpenEnd(std::min(AddClamped(here, blockSize_), stream_->GetSize()), true);
    if (!length) return Weak::kLeaveBlock;
    const std::int64_t end = *length < 0 ? -1 : AddClamped(openStart_, *length);
    // An end past the medium's end is only declared: a weak start behind
    // what the search read is asked as if the open file were not there.
    const bool declaredOnly = end > stream_->DataEnd() && here >= openEndRead_;
    if (end < 0 || end <= here || declaredOnly) {
      // Ended before it, nowhere, or only declared past the medium's end:
      // finished here, as at any start.
      Log(2, "Finishing open scan at " + Num(openStart_) + " using " + openHandler_->name);
      return DeliverOpenScan(*length, declaredOnly) == Next::kLeaveBlock ? Weak::kLeaveBlock
                                                           : Weak::kOpenFileFinished;
    }
    openKnownEnd_ = AddClamped(openStart_, *length);
  }
  Log(2, h.name + " found data at block " + Num(block_) + " inside the open file at " +
             Num(openStart_) + " of " + openHandler_->name + ", which ends at " +
             Num(openKnownEnd_) + " - not delivered");
  // Its blocks are the open file's: no weak start is asked there, up to the
  // open file's end at most.
  if (start >= 0 && end > here) {
    const std::int64_t claimed = std::min(end, openKnownEnd_);
    if (claimed > here) {
      claims_.push_back({&h, claimed});
      if (claimed > claimEnd_) claimEnd_ = claimed;
    }
  }
  return Weak::kInsideOpenFile;
}

void ScanRun::FinishOpenScanAtEnd(std::int64_t stop) {
  const ScanHandler& oh = *openHandler_;
  const std::int64_t ostart = openStart_;
  // A drive given up was read up to the stretch it answered no read in:
  // the open file ends where its handler says, or else with that stretch's
  // first block, which tells the file incomplete. So does a drive that
  // died going back over an island, at the island's end.
  std::int64_t here = block_ * blockSize_;
  if (gaveUp_) stop = stream_->GaveUpAt() * blockSize_;
  if (stop >= 0 && here >= stop) here = AddClamped(stop, blockSize_);
  here = std::max(ostart, here);
  // An end its handler finds where reading stopped is where the bytes
  // ran out, not the file's end (a photo's search ends at the zeros).
  const auto atTheStop = [&](std::int64_t length) {
    return stop >= 0 && length >= 0 && AddClamped(ostart, length) >= stop &&
           AddClamped(ostart, length) <= here;
  };
  bool mayRetry = openMayRetry_;
  ClearOpenScan();
  Log(2, "Finishing open scan at " + Num(ostart) + " using " + oh.name);
  std::int64_t length = SearchEnd(oh, ostart, here, &mayRetry);
  if (StreamCancelled()) return;
  if (atTheStop(length)) length = -1;
  if (length < 0 && stop >= 0) {
    length = SearchEndPastTheStop(oh, ostart, here);
    if (StreamCancelled()) return;
    if (atTheStop(length)) length = -1;
  }
  const bool found = length >= 0;
  if (!found) {
    Log(2, oh.name + " couldn't find end of file at " + Num(ostart) + " - Using current position " +
               Num(here));
    length = here - ostart;
  }
  const std::int64_t read = searchRead_;
  const std::int64_t unread = searchShort_;
  const std::int64_t end = LimitedEnd(oh, ostart, AddClamped(ostart, length));
  const bool whole = found && end == AddClamped(ostart, length);
  Deliver(oh, ostart, end, openInClaim_, whole && end <= read,
          !whole || EndUnread(oh, ostart, end, unread));
}

void ScanRun::ScanIslands() {
  auto* rescue = dynamic_cast<CRescueReads*>(&source_);
  if (rescue == nullptr) return;
  const std::int64_t before = stream_->UnreadableBlocks();
  const CIslands::Ranges islands = stream_->ReadIslands(*rescue);
  if (StreamCancelled()) return;
  if (stream_->DiedGoingBack() >= 0)
    Log(4, "Drive " + sourceName_ + " (" + SourcePath() + ") no longer reads sector " +
               Num(stream_->DiedGoingBack()) + " - going back over its damaged areas ended");
  // Told where it found something: a worn drive's lone bad sectors hold
  // no island.
  Log(islands.empty() ? 2 : 3, "Went back over the " + Num(before) + " blocks of " + sourceName_ +
             " read as unreadable: " + Num(before - stream_->UnreadableBlocks()) +
             " blocks read in " + Num(static_cast<std::int64_t>(islands.size())) +
             (islands.size() == 1 ? " island" : " islands"));
  for (const auto& [first, end] : islands) {
    // Nothing found in the pass claims an island's blocks, nor is a file
    // there missing its start behind the files before it.
    claims_.clear();
    claimEnd_ = -1;
    lastFileEnd_ = first * blockSize_;
    Log(2, "Scanning the island of blocks " + Num(first) + " to " + Num(end - 1));
    // The island the drive died in ends where reading stopped: a file open
    // there is kept with what was read and told incomplete.
    islandStop_ =
        stream_->DiedGoingBack() >= 0 && first == islands.rbegin()->first ? end * blockSize_ : -1;
    const bool diedBefore = stream_->DiedGoingBack() >= 0;
    islandEnd_ = end;
    for (block_ = first; block_ < end; ++block_) {
      ScanBlock();
      if (cancel_ || gaveUp_ || !source_.IsReady()) return;
    }
    SaveHeldCuts();
    if (openHandler_) FinishOpenScanAtEnd(IslandStop());
    islandEnd_ = -1;
    if (StreamCancelled()) return;
    if (!diedBefore && stream_->DiedGoingBack() >= 0)
      Log(4, "Drive " + sourceName_ + " (" + SourcePath() + ") no longer reads sector " +
                 Num(stream_->DiedGoingBack()) + " - nothing more is read of it");
  }
}

ScanRun::Next ScanRun::SearchMissingStart(const ScanHandler& h, std::int64_t end, bool inClaim) {
  Log(2, h.name + " didn't report start of file - retrying with last files end pos");
  const std::int64_t base = lastFileEnd_ < 0 ? 0 : lastFileEnd_;
  const std::int64_t blockEnd = (block_ + 1) * blockSize_;
  std::int64_t start = -1;
  if (WindowHasBytes(h, base, blockEnd, "not searched")) {
    Search search(*this, h, base);
    if (search.Limit() >= blockEnd) {
      CSubsetStream window(budget_.get(), base, blockEnd);
      if (!h.handler->FindMissingStart(&window, blockSize_, &start) || start < 0 || search.Cut())
        start = -1;
    }
  }
  if (StreamCancelled()) return Next::kLeaveBlock;
  if (Cancelled(" cancelled in ScanProgress after searching for start of file"))
    return Next::kLeaveBlock;
  std::int64_t fileStart;
  if (start >= 0) {
    fileStart = AddClamped(base, start);
  } else {
    Log(2, h.name + " couldn't find start of file ending at " + Num(end) +
               " - Using last files end position " + Num(base) + " aligned to next block");
    fileStart = base % blockSize_ == 0 ? base : AddClamped(base - base % blockSize_, blockSize_);
  }
  Deliver(h, fileStart, end, inClaim, start >= 0 && end <= answerRead_,
          EndUnread(h, fileStart, end, answerShort_));
  return Next::kNextHandler;
}

void ScanRun::ActOnFullFile(const ScanHandler& h, std::int64_t start, std::int64_t end,
                            bool inClaim) {
  if (end > stream_->DataEnd() && HoldCut(h, start, end, inClaim)) return;
  Log(2, h.name + " found full file - delivering immediately");
  // A file set aside claims nothing: the blocks it spans are looked at as if
  // it were not there.
  const bool read = end <= answerRead_;
  if (!Deliver(h, start, end, inClaim, read, EndUnread(h, start, end, answerShort_))) return;
  if (end <= block_ * blockSize_) {
    // The block index never moves back: that would ask about the same blocks
    // again and again.
    Log(4, "CH " + h.name + " reported end of file at " + Num(end) + " before block " +
               Num(block_) + " - going on with the next block");
  } else {
    ClaimUpTo(h, end, -1, read);
  }
}

void ScanRun::ClaimUpTo(const ScanHandler& h, std::int64_t end, std::int64_t fileEnd, bool read) {
  if (strongOn_) {
    // The scan goes on at the next block, inside the claim.
    claims_.push_back({&h, end, false, fileEnd, read});
    if (end > claimEnd_) claimEnd_ = end;
  } else {
    const std::int64_t last = (end - 1) / blockSize_;
    block_ = std::max(block_, last < count_ ? last : count_ - 1);
  }
}

bool ScanRun::HoldCut(const ScanHandler& h, std::int64_t start, std::int64_t end, bool inClaim) {
  // A header's size says only that the file goes on; what its handler read
  // of it is what it vouches for. The bytes behind are asked as if the file
  // were not there.
  const std::int64_t walked = std::max(answerWalked_, start);
  if (walked >= stream_->DataEnd()) return false;
  // A cut file found behind another's walk ends that one.
  SaveCutsEndedBy(start);
  Log(2, h.name + " found a file at " + Num(start) + " running on past the medium's end to " +
             Num(end) + ", read up to " + Num(walked) +
             " - saved up to the next file found behind that, or to the medium's end");
  cuts_.push_back({&h, start, end, walked, inClaim});
  // A file found behind it whose start is missing begins behind its walk.
  if (!inClaim || walked > lastFileEnd_) lastFileEnd_ = walked;
  if (walked > AddClamped(block_ * blockSize_, blockSize_)) ClaimUpTo(h, walked, end);
  return true;
}

void ScanRun::SaveCutsEndedBy(std::int64_t at) {
  for (;;) {
    const auto ended = std::find_if(cuts_.begin(), cuts_.end(), [at](const HeldCut& c) {
      return c.walked <= at && c.start < at;
    });
    if (ended == cuts_.end()) return;
    const HeldCut c = *ended;
    cuts_.erase(ended);
    Log(2, c.handler->name + " file at " + Num(c.start) + " cut by the medium's end ends at " +
               Num(at) + ", where a file found behind what its handler read begins");
    Deliver(*c.handler, c.start, at, c.inClaim, false, true);
  }
}

void ScanRun::SaveHeldCuts() {
  while (!cuts_.empty()) {
    const HeldCut c = cuts_.front();
    cuts_.erase(cuts_.begin());
    Deliver(*c.handler, c.start, c.end, c.inClaim, false, true);
  }
}

bool ScanRun::InClaim() {
  const std::int64_t here = block_ * blockSize_;
  if (here >= claimEnd_) {
    claims_.clear();
    return false;
  }
  std::erase_if(claims_, [here](const Claim& c) { return c.end <= here; });
  return true;
}

bool ScanRun::OwnRest(const ScanHandler& h, std::int64_t end) {
  for (Claim& c : claims_) {
    if (c.handler != &h || c.FileEnd() != end) continue;
    c.ownRestSeen = true;
    Log(2, h.name + " found the rest of its file ending at " + Num(end) + " at block " +
               Num(block_) + " - not delivered again");
    return true;
  }
  return false;
}

Claim* ScanRun::OwnStructure(const ScanHandler& h) {
  const std::int64_t here = block_ * blockSize_;
  for (Claim& c : claims_)
    if (c.handler == &h && c.read && c.answered < 0 && here < c.end) return &c;
  return nullptr;
}

bool ScanRun::SelectHandlers(bool inClaim) {
  const CStartDispatch& starts = *starts_;
  const std::int64_t reach = starts.Reach();
  if (!ReadBlockHead(reach)) return false;
  const std::int64_t got = headGot_;
  if (inClaim) {
    starts.SelectStrong(head_.data(), got, ask_);
    for (const Claim& c : claims_)
      if (c.ownRestSeen) ask_[static_cast<std::size_t>(c.handler - handlers_.data())] = 0;
  } else if (block_ == 0 || got < reach) {
    // Block 0 goes to every handler, so that a handler keeping a record
    // between calls sees each scan begin; so does a block too near the end
    // (or too damaged) to hold every byte the declarations look at.
    ask_.assign(handlers_.size(), 1);
  } else {
    starts.Select(head_.data(), ask_);
  }
  return true;
}

ScanRun::Next ScanRun::ActOnAnswer(std::size_t k, std::int64_t start, std::int64_t end,
                                   bool inClaim) {
  const ScanHandler& h = handlers_[k];
  Log(2, "Block " + Num(block_) + " recognized by " + h.name);
  if (openHandler_ && strongOn_ && (start >= 0 || end >= 0)) {
    const std::optional<bool> strong = StrongStartAt(k);
    if (!strong) return Next::kLeaveBlock;
    if (!*strong) {
      const Weak weak = WeakStartInOpenFile(h, start, end);
      if (weak == Weak::kLeaveBlock) return Next::kLeaveBlock;
      if (weak == Weak::kInsideOpenFile) return Next::kNextHandler;
    }
  }
  if (openHandler_ && FinishOpenScanInLoop(openHandler_ == &h) == Next::kLeaveBlock)
    return Next::kLeaveBlock;
  if (start >= 0 && end >= 0) {
    ActOnFullFile(h, start, end, inClaim);
    return Next::kLeaveBlock;
  }
  if (start >= 0) {
    Log(2, h.name + " didn't report end of file - creating open scan");
    SaveCutsEndedBy(start);
    openHandler_ = &h;
    openStart_ = start;
    openMayTake_ = AddClamped(start, MaxSizeBytes(*h.handler));
    openInClaim_ = inClaim;
    openKnownEnd_ = -1;
    openMayRetry_ = true;
    return Next::kLeaveBlock;
  }
  if (end >= 0) return SearchMissingStart(h, end, inClaim);
  Log(4, "CH " + h.name + " recognized data at " + Num(block_) +
             " but didn't indicate start or end");
  return Next::kNextHandler;
}

bool ScanRun::AskStart(std::size_t k, bool* found, std::int64_t* start, std::int64_t* end) {
  const ScanHandler& h = handlers_[k];
  const std::int64_t here = block_ * blockSize_;
  // Where the first search saw real bytes up to at least.
  std::int64_t seen = here;
  bool again = false;
  bool cutFirst = false;
  // What a search cut answered: a file found, set aside unless the search
  // asked again finds it (told then).
  std::int64_t cutStart = -1;
  std::int64_t cutEnd = -1;
  // A start the handler checked without finding the file's end (see
  // CContentHandler::FindStart), kept only when reading stopped during the
  // search; -1: none.
  std::int64_t checked = -1;
  const auto setAside = [&] {
    if (*found && *start >= 0) checked = *start;
    *found = false;
    *start = *end = -1;
  };
  const std::int64_t stopsMet = stream_->StopsMet();
  {
    Search search(*this, h, here);
    const bool answered = h.handler->FindStart(budget_.get(), blockSize_, found, start, end);
    const bool cut = search.Cut();
    if (answered && cut && *found && *start >= 0) {
      cutStart = *start;
      cutEnd = *end;
    }
    if (!answered || cut || (search.Limited() && *end >= search.Limit())) setAside();
    again = cut || (search.Limited() && !*found);
    cutFirst = cut;
    if (!cut) seen = search.Limit();
    Claim* outer = (cut || search.Limited()) ? OwnStructure(h) : nullptr;
    if (outer != nullptr && (cut || search.Limit() <= outer->end)) {
      // It read no further than the file holding it: its own structure.
      Log(2, h.name + " start at block " + Num(block_) + " inside its own file ending at " +
                 Num(outer->end) + ", its search " + (cut ? "cut" : "limited") +
                 " by the share: no file of its own, not asked again inside it");
      outer->ownRestSeen = true;
      *found = false;
      *start = *end = -1;
      cutStart = -1;
      again = false;
    }
  }
  answerRead_ = searchRead_;
  answerWalked_ = searchWalked_;
  answerShort_ = searchShort_;
  answerNearShort_ = searchNearShort_;
  if (StreamCancelled() || LostDrive())
    return KeepFoundBeforeTheStop(k, *found, *start, *end, checked);
  const std::int64_t stop = gaveUp_ ? stream_->GaveUpAt() * blockSize_ : IslandStop();
  if (!*found && stop >= 0 && stream_->StopsMet() != stopsMet) {
    // The search read on into where reading stopped, ahead of the pass: the
    // start its handler checked is a file open from here, finished by the
    // next start or where reading stopped; without one, told.
    if (checked < 0 || checked >= stop) {
      if (checked < 0) TellSearchCutByTheStop(k);
      return true;
    }
    Log(2, h.name + " found a file at " + Num(checked) +
               " while the drive was given up - open up to where reading stopped");
    *found = true;
    *start = checked;
    *end = -1;
    return true;
  }
  if (!again) return true;
  const std::int64_t own = OwnBytesEnd(k);
  if (own < 0) {
    // The scan's own look ahead may be what ran into where reading stopped:
    // only a start the handler checked is kept then.
    if (checked >= 0) KeepFoundBeforeTheStop(k, false, -1, -1, checked);
    return false;
  }
  // A window of one block the first search read whole (it was not cut); one
  // that ends where the first search saw bytes anyway tells nothing new. A
  // search cut where the dispatch chose its handler by the block's first
  // bytes read zeros where its block may hold a file of its kind whole
  // (identical small files one per block); without the dispatch every
  // handler is asked at every block, and its block is not asked twice.
  if (own > seen && ((cutFirst && dispatchOn_) || own - here > blockSize_)) {
    stream_->SetPosition(here);
    Search retry(*this, h, here, own);
    *found = false;
    *start = *end = -1;
    if (!h.handler->FindStart(budget_.get(), blockSize_, found, start, end) || retry.Cut() ||
        (retry.Limited() && *end >= retry.Limit()))
      setAside();
    retry.Cut();
    answerRead_ = searchRead_;
    answerWalked_ = searchWalked_;
    answerShort_ = searchShort_;
    answerNearShort_ = searchNearShort_;
  }
  if (cutStart >= 0 && !*found) {
    ++setAsideBySearch_;
    Log(3, h.name + " file at " + Num(cutStart) +
               (cutEnd > cutStart ? " of " + Num(cutEnd - cutStart) + " bytes" : std::string()) +
               " found by a search that read again more of the medium than its share - set "
               "aside, not saved");
  }
  if (StreamCancelled() || LostDrive())
    return KeepFoundBeforeTheStop(k, *found, *start, *end, checked);
  return true;
}

void ScanRun::TellSearchCutByTheStop(std::size_t k) {
  // A handler that read on from here into where reading stopped and gave
  // no answer may have been following a file whose end it needs: told, so
  // that no file is lost without a word.
  Log(3, "The drive " + sourceName_ + " was given up while " + handlers_[k].name +
             " read on from sector " + Num(block_) + ": a file of its kind that begins there " +
             "could not be told whole, and is not saved");
}

bool ScanRun::KeepFoundBeforeTheStop(std::size_t k, bool found, std::int64_t start,
                                     std::int64_t end, std::int64_t checked) {
  if (cancel_ || !stream_->GaveUp() || !source_.IsReady()) return false;
  if ((!found || start < 0) && checked >= 0) {
    // Its handler checked the file's start (its header) and read on into
    // where reading stopped for its end: the file is kept up to the stop.
    found = true;
    start = checked;
    end = -1;
  }
  if (!found || start < 0) {
    TellSearchCutByTheStop(k);
    return false;
  }
  if (start >= stream_->GaveUpAt() * blockSize_) return false;
  Log(2, handlers_[k].name + " found a file at " + Num(start) +
             " while the drive was given up - kept for the scan's end");
  foundAtStop_ = {&handlers_[k], start, end, searchRead_};
  return false;
}

std::int64_t ScanRun::SearchEndPastTheStop(const ScanHandler& h, std::int64_t start,
                                           std::int64_t searched) {
  const std::int64_t limit =
      std::min(stream_->GetSize(), AddClamped(start, MaxSizeBytes(*h.handler)));
  return limit > searched ? SearchEnd(h, start, limit) : -1;
}

void ScanRun::DeliverFoundAtStop() {
  const ScanHandler& h = *foundAtStop_.handler;
  const std::int64_t start = foundAtStop_.start;
  // Its handler's end, which may lie past where reading stopped (a length
  // its header declares: the bytes behind the stop are told missing);
  // else it ends with the stretch's first block, which tells it incomplete.
  std::int64_t declared = foundAtStop_.end;
  std::int64_t read = foundAtStop_.read;
  std::int64_t unread = foundAtStop_.unread;
  foundAtStop_ = {};
  const std::int64_t stop = AddClamped(stream_->GaveUpAt(), 1) * blockSize_;
  if (declared < 0) {
    const std::int64_t length = SearchEndPastTheStop(h, start, start);
    if (StreamCancelled()) return;
    if (length > 0) declared = AddClamped(start, length);
    read = searchRead_;
    unread = searchShort_;
  }
  const bool found = declared > start;
  const std::int64_t end = LimitedEnd(h, start, found ? declared : stop);
  Deliver(h, start, end, false, found && end == declared && end <= read,
          !found || end != declared || EndUnread(h, start, end, unread));
}

std::int64_t ScanRun::OwnBytesEnd(std::size_t k) {
  const std::int64_t size = stream_->GetSize();
  const std::int64_t here = block_ * blockSize_;
  const std::int64_t most = std::min(size, AddClamped(here, MaxSizeBytes(*handlers_[k].handler)));
  if (!dispatchOn_) return std::min(most, AddClamped(here, blockSize_));
  // A file whose start is strong evidence (its magic number at the block
  // start) goes on up to the next such start of its kind: a start further
  // into a block may be a picture inside it (a photo's preview). Those
  // stretches lie apart from one another, as do those from one block where
  // the handler is asked to the next.
  const std::optional<bool> strong = StrongStartAt(k);
  if (!strong) return -1;
  const std::int64_t reach = starts_->Reach();
  std::vector<std::uint8_t> head(static_cast<std::size_t>(reach));
  std::vector<std::uint8_t> ask;
  for (std::int64_t at = AddClamped(here, blockSize_); at < most; at = AddClamped(at, blockSize_)) {
    stream_->SetPosition(at);
    const std::int64_t got = stream_->Read(reach, head.data());
    if (StreamCancelled() || LostDrive()) return -1;
    // A block too near the end (or too damaged) to judge is asked of every
    // handler, as the scan asks it.
    if (got < reach) return at;
    if (*strong) {
      starts_->SelectStrong(head.data(), std::min(got, blockSize_), ask);
    } else {
      starts_->Select(head.data(), ask);
    }
    if (ask[k]) return at;
  }
  return most;
}

bool ScanRun::BlockLost() {
  if (!stream_->GaveUp() && stream_->DiedGoingBack() < 0) return false;
  const std::int64_t stops = stream_->StopsMet();
  std::uint8_t first = 0;
  stream_->SetPosition(block_ * blockSize_);
  stream_->Read(1, &first);
  return stream_->StopsMet() != stops;
}

void ScanRun::HoldWhatMayBeRead() {
  std::array<CHeldBlocks::Stretch, CHeldBlocks::kMostBelow> below{};
  std::size_t n = 0;
  if (openHandler_) below[n++] = BlocksOf(openStart_, openMayTake_);
  if (foundAtStop_.handler) {
    const Found& f = foundAtStop_;
    std::int64_t end = AddClamped(f.start, MaxSizeBytes(*f.handler->handler));
    if (f.end > end && f.end <= f.read) end = f.end;
    below[n++] = BlocksOf(f.start, end);
  }
  // A cut file waiting for the file that ends it is saved up to that file's
  // start or the medium's end: its declared end lies within its MaxSize. Past
  // the store's stretches, a cut file is read again when it is saved.
  for (const HeldCut& c : cuts_) {
    if (n == below.size()) break;
    below[n++] = BlocksOf(c.start, c.end);
  }
  stream_->HoldFrom(block_, std::span<const CHeldBlocks::Stretch>(below.data(), n));
}

void ScanRun::ScanBlock() {
  HoldWhatMayBeRead();
  // Once reading has stopped (the drive given up, or dead going back), a
  // block whose first bytes the scan does not have, where reading stopped
  // or where the drive is asked nothing more, holds no start to be found:
  // no handler is asked there. Each would read on into where reading
  // stopped and be told, block after block (a line for every handler and
  // sector).
  if (BlockLost()) return;
  // With the dispatch, and inside a claim, the block's progress point comes
  // first, before the read that chooses the handlers; each further handler
  // gets its own.
  const bool inClaim = InClaim();
  const bool selecting = inClaim || dispatchOn_;
  bool progressed = false;
  if (selecting) {
    if (Cancelled(" cancelled in ScanProgress while selecting next block")) return;
    progressed = true;
    if (!SelectHandlers(inClaim)) return;
  } else if (openHandler_ && strongOn_ &&
             !ReadBlockHead(std::min(starts_->Reach(), blockSize_))) {
    // While a file is open a start may have to be judged strong or weak: the
    // block's bytes are taken now, before a handler's search reads on and
    // the cache lets them go.
    return;
  }
  // Files that start past the block's first byte wait until every handler
  // has answered: the file that starts first in the block is the one found
  // there (a movie or a TIFF begins at the block start, its first JPEG frame
  // or strip a few bytes in), and what starts inside it follows the claim
  // and open-file rules. An answer without a start after them is not acted
  // on, as no handler after a file found was asked before.
  struct Later {
    std::size_t k;
    std::int64_t start;
    std::int64_t end;
    std::int64_t walked;
  };
  std::vector<Later> later;
  const std::int64_t here = block_ * blockSize_;
  for (std::size_t k = 0; k < handlers_.size(); ++k) {
    if (selecting && !ask_[k]) continue;
    const ScanHandler& h = handlers_[k];
    stream_->SetPosition(here);
    if (!progressed && Cancelled(" cancelled in ScanProgress while selecting next block")) return;
    progressed = false;
    bool found = false;
    std::int64_t start = -1;
    std::int64_t end = -1;
    if (!AskStart(k, &found, &start, &end)) return;
    if (!found) continue;
    if (CutThroughUnreadable(h, start, end)) end = -1;
    if (inClaim && start >= 0 && end >= 0 && OwnRest(h, end)) continue;
    if (start > here) {
      later.push_back({k, start, end, answerWalked_});
      continue;
    }
    if (!later.empty() && start < 0) continue;
    if (ActOnAnswer(k, start, end, inClaim) == Next::kLeaveBlock) return;
  }
  // Earliest start first; among equal starts the handlers' order.
  std::stable_sort(later.begin(), later.end(),
                   [](const Later& a, const Later& b) { return a.start < b.start; });
  for (const Later& w : later) {
    answerWalked_ = w.walked;
    if (ActOnAnswer(w.k, w.start, w.end, inClaim) == Next::kLeaveBlock) return;
  }
}

bool ScanRun::Run() {
  Log(3, "Starting scan of " + sourceName_);
  engine_.SetScanGaveUpDrive(false, -1);
  engine_.SetScanUnreadableBlocks(0);
  if (!source_.AcquireReadLock()) {
    Log(4, "Could not lock " + sourceName_ + " - scan aborted");
    return false;
  }
  locked_ = true;
  const ScanBuffers buffers = ScanBuffersFor(engine_, source_);
  stream_ =
      std::make_unique<CZVDSStream>(&engine_, &source_, buffers.cacheBytes, buffers.readAheadBytes);
  // What the searches read ahead of the pass stays with the scan, not with
  // the system's cache, which a dying drive or memory pressure empties:
  // in as much memory again as the cache, past it in a temporary file.
  stream_->HoldBlocks(
      buffers.cacheBytes,
      [this, path = SourcePath()](std::string* why) {
        return OpenHeldBlocksFile(path, &heldFolder_, why);
      },
      [this](const std::string& why) {
        Log(3, "Blocks read ahead of the scan are held no further in the temporary file in " +
                   heldFolder_ + ": " + why);
      });
  count_ = source_.GetBlockCount();
  blockSize_ = source_.GetBlockSize();
  // The handlers enabled now, in registry (name) order: fixed for the scan.
  for (const auto& [name, handler] : registry_)
    if (handler->IsEnabled()) handlers_.push_back({handler, handler->GetName()});
  if (!handlers_.empty()) {
    std::vector<CStartDeclaration*> list;
    for (const ScanHandler& h : handlers_) list.push_back(engine_.StartDeclaration(h.handler));
    starts_ = std::make_unique<CStartDispatch>(list);
    head_.resize(static_cast<std::size_t>(starts_->Reach()));
    dispatchOn_ = engine_.StartDispatch() && starts_->Reach() > 0;
    strongOn_ = starts_->HasStrongStarts();
  }
  noEndBefore_.assign(handlers_.size(), -1);
  bound_ = std::make_unique<COutputBound>(handlers_.size());

  budget_ = std::make_unique<CSearchBudget>(stream_.get(), handlers_.size(), blockSize_);
  // A geometry the stream cannot hold (no block size, a byte size beyond 64
  // bits) has no blocks to scan.
  const std::int64_t blocks = blockSize_ > 0 && stream_->GetSize() > 0 ? count_ : 0;

  for (block_ = 0; block_ < blocks; ++block_) {
    ScanBlock();
    if (cancel_ || PastTheStop() || !source_.IsReady()) break;
  }

  // A cancelled scan does not finish the file whose end was still sought,
  // nor the one found as reading stopped (below), but names them, so that no
  // file found is lost without a word: the user asked for no more reads,
  // and the drive may be failing.
  if (cancel_) {
    if (openHandler_)
      TellNotSavedAtCancel(*openHandler_, openStart_, "whose end was still to be sought");
    if (foundAtStop_.handler)
      TellNotSavedAtCancel(*foundAtStop_.handler, foundAtStop_.start,
                           "found as the drive was given up");
  }
  Log(2, "End of scan - cleaning up");
  // A scan that ended early on a drive given up still finishes the file it
  // had found and saves what was read of it; a cancelled one, or one whose
  // drive is gone, does not.
  if ((openHandler_ || !cuts_.empty()) && !cancel_ && source_.IsReady()) {
    SaveHeldCuts();
    if (openHandler_) FinishOpenScanAtEnd();
  }
  // So is the file a handler had found as reading stopped.
  if (foundAtStop_.handler && !cancel_ && source_.IsReady()) DeliverFoundAtStop();
  // A medium read whole asks nothing more.
  if (stream_->UnreadableBlocks() > 0 && !cancel_ && !gaveUp_ && source_.IsReady()) ScanIslands();
  TellSetAside();
  TellHeld();
  if (gaveUp_) engine_.SetScanGaveUpDrive(true, stream_->LastDelivered());
  engine_.SetScanUnreadableBlocks(stream_->UnreadableBlocks());
  if (CEventHandler* events = engine_.EventHandler()) {
    const bool completed = !stream_->HasReadError() && !cancel_ && !gaveUp_ && source_.IsReady();
    events->ScanFinished(completed, cancel_, 0);
  }
  budget_.reset();
  stream_.reset();
  source_.ReleaseReadLock();
  locked_ = false;
  Log(3, std::string("Scan completed - returning ") + (cancel_ ? "0" : "1"));
  return !cancel_ && !gaveUp_ && source_.IsReady();
}

}  // namespace

bool CZorvanta::Scan(CDataSource* source) {
  if (!source) return false;
  try {
    ScanRun run(*this, *source, ContentHandlers_);
    return run.Run();
  } catch (...) {
    return false;
  }
}

}  // namespace ZV
