// Claims and block transfers of a drive source on a fake system root.
#include <cerrno>
#include <cstring>

#include "nt_drive_test_fixture.h"

namespace ntdrive_test {
namespace {

// A 64-block card with a known pattern, refreshed and ready.
class Access : public DriveFixture {
 protected:
  // The pattern byte i/3 repeats each value only three times, so a block read from the wrong
  // offset differs from the expected bytes and the memcmp checks below catch it.
  void SetUp() override {
    root.AddDisk(
        {.name = "sdb", .minor = 16, .diskseq = 3, .sizeBytes = 64 * 512, .removable = true});
    image.resize(64 * 512);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i / 3);
    root.WriteImage("sdb", 0, image);
    s = Make("sdb");
    s->Refresh();
    ASSERT_TRUE(s->IsReady());
    // Cleared so that each test's Lines() and Seeks() show only what the test itself caused, not
    // the setup's refresh.
    events.Clear();
  }
  // "r" closed, "R" read-only, "W" read-write.
  char HandleState() const { return !s->HandleOpen() ? 'c' : s->HandleWritable() ? 'W' : 'R'; }
  // Collects the position argument of each DSSeek event in order: a run reports where it starts
  // and where it ends.
  std::vector<std::int64_t> Seeks() const {
    std::vector<std::int64_t> out;
    for (const auto& r : events.Of("DSSeek")) out.push_back(r.a);
    return out;
  }

  std::vector<std::uint8_t> image;
  CNTDriveLetterDataSource* s = nullptr;
};

// Read claims alone keep a read-only handle, any write claim makes it read-write, and dropping the
// last write claim with reads left reopens it read-only. The handle closes only when both counts
// reach zero.
TEST_F(Access, ClaimsAreCountedAndMoveTheHandleBetweenModes) {
  struct Step {
    const char* op;
    int reads, writes;
    char handle;
  } steps[] = {
      {"+r", 1, 0, 'R'}, {"+r", 2, 0, 'R'}, {"+w", 2, 1, 'W'}, {"+w", 2, 2, 'W'},
      {"-w", 2, 1, 'W'}, {"-w", 2, 0, 'R'}, {"-r", 1, 0, 'R'}, {"-r", 0, 0, 'c'},
      {"+w", 0, 1, 'W'}, {"+r", 1, 1, 'W'}, {"-r", 0, 1, 'W'}, {"-w", 0, 0, 'c'},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.op);
    std::string op = step.op;
    if (op == "+r") {
      EXPECT_TRUE(s->AcquireReadLock());
    } else if (op == "+w") {
      EXPECT_TRUE(s->AcquireWriteLock());
    }
    if (op == "-r") s->ReleaseReadLock();
    if (op == "-w") s->ReleaseWriteLock();
    EXPECT_EQ(s->ReadLockCount, step.reads);
    EXPECT_EQ(s->WriteLockCount, step.writes);
    EXPECT_EQ(HandleState(), step.handle);
  }
  EXPECT_TRUE(Lines(4).empty());

  // Releasing a claim whose count is already zero logs a line and leaves the count at 0 rather
  // than letting it go negative.
  s->ReleaseReadLock();
  s->ReleaseWriteLock();
  EXPECT_EQ(Lines(4),
            (std::vector<std::string>{"Attempt to release read lock when ReadLockCount<=0",
                                      "Attempt to release write lock with WriteLockCount<=0"}));
  EXPECT_EQ(s->ReadLockCount, 0);
  EXPECT_EQ(s->WriteLockCount, 0);
}

// When the device has vanished, dropping the write claim cannot reopen it read-only, so the open
// read-write descriptor is kept and reads still reach the old image through it.
TEST_F(Access, ReadClaimsKeepTheReadWriteHandleWhenTheDeviceCannotBeReopened) {
  ASSERT_TRUE(s->AcquireReadLock());
  ASSERT_TRUE(s->AcquireWriteLock());
  root.Remove("sdb");  // the reopen for reading alone fails: nothing logged
  events.Clear();
  s->ReleaseWriteLock();
  EXPECT_EQ(HandleState(), 'W');
  EXPECT_EQ(s->ReadLockCount, 1);
  EXPECT_TRUE(Lines(4).empty());
  std::vector<std::uint8_t> block(512);
  EXPECT_TRUE(s->ReadBlocks(3, 1, block.data()));
  EXPECT_EQ(0, std::memcmp(block.data(), image.data() + 3 * 512, 512));
  s->ReleaseReadLock();
  EXPECT_EQ(HandleState(), 'c');
}

// A mount makes the write claim fail with code 32 while the existing read claim and its read-only
// handle stay.
TEST_F(Access, WriteClaimOnAMountedDriveIsRefusedAndReadingGoesOn) {
  ASSERT_TRUE(s->AcquireReadLock());
  root.Mount("sdb", "/media/card");
  EXPECT_FALSE(s->AcquireWriteLock());
  EXPECT_EQ(Lines(4), (std::vector<std::string>{"Error opening /dev/sdb: 32"}));
  EXPECT_EQ(s->WriteLockCount, 0);
  EXPECT_EQ(HandleState(), 'R');
  std::vector<std::uint8_t> zeros(512, 0);
  // Without a write claim a write fails with last error 0 and the image is unchanged.
  EXPECT_FALSE(s->WriteBlocks(0, 1, zeros.data()));
  EXPECT_EQ(s->GetLastErrorCode(), 0);
  EXPECT_EQ(root.ReadImage("sdb"), image);
  std::vector<std::uint8_t> block(512);
  EXPECT_TRUE(s->ReadBlocks(1, 1, block.data()));
  s->ReleaseReadLock();
  EXPECT_EQ(HandleState(), 'c');
}

// With no claim held, a run opens the device for the call and closes it after, leaving the count
// at 0.
TEST_F(Access, ReadRunReportsItsPositionsAndOpensOnlyForTheCall) {
  std::vector<std::uint8_t> buf(4 * 512);
  ASSERT_TRUE(s->ReadBlocks(10, 4, buf.data()));
  EXPECT_EQ(0, std::memcmp(buf.data(), image.data() + 10 * 512, buf.size()));
  // Start and end offsets of the run: 10*512=5120 and (10+4)*512=7168.
  EXPECT_EQ(Seeks(), (std::vector<std::int64_t>{5120, 7168}));
  EXPECT_EQ(Lines(1),
            (std::vector<std::string>{
                "Read of NTDriveLetter_sdb succeeded - Index 10, Count 4, ByteOffset 5120"}));
  EXPECT_EQ(HandleState(), 'c');
  EXPECT_EQ(s->ReadLockCount, 0);

  events.Clear();
  ASSERT_TRUE(s->ReadBlocks(3, 0, buf.data()));
  // A zero-count run still seeks, to 3*512=1536 at both start and end.
  EXPECT_EQ(Seeks(), (std::vector<std::int64_t>{1536, 1536}));
}

TEST_F(Access, CancelBeforeOrAfterTheTransferFailsWithoutAnErrorCode) {
  for (int cancelAt : {0, 1}) {
    SCOPED_TRACE(cancelAt);
    int seen = 0;
    // Cancels at DSSeek number cancelAt: 0 is the seek before the transfer, 1 the seek after it.
    events.cancelWhen = [&](const zvtest::EventRecord& r) {
      return r.op == "DSSeek" && seen++ == cancelAt;
    };
    io.calls.clear();
    std::vector<std::uint8_t> ones(512, 1);
    EXPECT_FALSE(s->WriteBlocks(2, 1, ones.data()));
    EXPECT_EQ(s->GetLastErrorCode(), 0);
    EXPECT_EQ(s->WriteLockCount, 0);
    EXPECT_EQ(HandleState(), 'c');
    // Cancelled first: nothing written; cancelled after: written and flushed.
    EXPECT_EQ(io.calls.size(), cancelAt == 0 ? 0u : 2u);
    EXPECT_EQ(root.ReadImage("sdb")[2 * 512], cancelAt == 0 ? image[2 * 512] : 1);
  }
}

TEST_F(Access, ShortTransfersAreContinuedAndFailuresLeaveTheirCode) {
  // With at most 100 bytes per call and 1024 per request, the 4096-byte run needs
  // ceil(4096/100)=41 calls, each continued after a short transfer.
  io.shortCap = 100;
  io.maxTransfer = 1024;
  std::vector<std::uint8_t> buf(8 * 512);
  ASSERT_TRUE(s->ReadBlocks(0, 8, buf.data()));
  EXPECT_EQ(0, std::memcmp(buf.data(), image.data(), buf.size()));
  for (const auto& c : io.calls) EXPECT_LE(c.count, 1024u);
  EXPECT_EQ(io.calls.size(), 41u);  // 4096 bytes, at most 100 per call

  struct Case {
    const char* what;
    off_t failAt;
    int err;
    std::int64_t first, count;
    int code;
    const char* line;
  } cases[] = {
      {"read error", 5 * 512 + 10, EIO, 4, 2, 1117,
       "Error reading 2 blocks from NTDriveLetter_sdb at offset 2048: 1117"},
      {"medium gone", 0, ENOMEDIUM, 0, 1, 21,
       "Error reading 1 blocks from NTDriveLetter_sdb at offset 0: 21"},
      {"past the end", -1, 0, 63, 2, 38,
       "Error reading 2 blocks from NTDriveLetter_sdb at offset 32256: 38"},
      {"negative first block", -1, 0, -1, 1, 131,
       "Error seeking to offset -512 of NTDriveLetter_sdb for read of 1 blocks: 131"},
      {"negative count", -1, 0, 0, -1, 87,
       "Error seeking to offset 0 of NTDriveLetter_sdb for read of -1 blocks: 87"},
      {"offset overflows", -1, 0, INT64_MAX / 256, 1, 87, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    io.failAt = c.failAt;
    io.failErrno = c.err;
    events.Clear();
    std::vector<std::uint8_t> out(2 * 512, 0xCC);
    EXPECT_FALSE(s->ReadBlocks(c.first, c.count, out.data()));
    EXPECT_EQ(s->GetLastErrorCode(), c.code);
    if (c.line) {
      EXPECT_EQ(Lines(4), std::vector<std::string>{c.line});
    }
    // Every failure path closes the handle the run opened for itself.
    EXPECT_EQ(HandleState(), 'c');
  }
  // The bytes before a failure arrive; the rest of the run is zeros.
  io.failAt = 5 * 512 + 10;
  io.failErrno = EIO;
  std::vector<std::uint8_t> out(2 * 512, 0xCC);
  EXPECT_FALSE(s->ReadBlocks(4, 2, out.data()));
  EXPECT_EQ(0, std::memcmp(out.data(), image.data() + 4 * 512, 512 + 10));
  EXPECT_EQ(out[512 + 10], 0);
  EXPECT_EQ(out.back(), 0);

  // A later successful run clears the code.
  io.failAt = -1;
  EXPECT_TRUE(s->ReadBlocks(0, 1, out.data()));
  EXPECT_EQ(s->GetLastErrorCode(), 0);
}

TEST_F(Access, WritesReachTheMediumAndFlushFailuresCount) {
  // Short writes of at most 200 bytes must also be continued; the last call is the sync ('s').
  io.shortCap = 200;
  std::vector<std::uint8_t> data(3 * 512, 0x5A);
  ASSERT_TRUE(s->WriteBlocks(5, 3, data.data()));
  std::vector<std::uint8_t> now = root.ReadImage("sdb");
  EXPECT_EQ(std::vector<std::uint8_t>(now.begin() + 5 * 512, now.begin() + 8 * 512), data);
  // A write succeeds only after its data is synced to the medium.
  EXPECT_EQ(io.calls.back().op, 's');
  EXPECT_EQ(Lines(1).back(),
            "Write of NTDriveLetter_sdb succeeded - Index 5, Count 3, ByteOffset 2560");

  // A failing sync fails the write with the same code, 1117, as a read error from EIO, and the
  // claim taken for the call is still dropped.
  io.syncErrno = EIO;
  events.Clear();
  EXPECT_FALSE(s->WriteBlocks(0, 1, data.data()));
  EXPECT_EQ(s->GetLastErrorCode(), 1117);
  EXPECT_EQ(Lines(4), (std::vector<std::string>{
                          "Error writing 1 blocks from NTDriveLetter_sdb at offset 0: 1117"}));
  EXPECT_EQ(s->WriteLockCount, 0);
}

// A read-only medium refuses the write claim with code 19 but grants a read claim.
TEST_F(Access, ReadOnlyMediumRefusesTheWriteClaim) {
  root.AddDisk(
      {.name = "sdc", .minor = 32, .sizeBytes = 4096, .removable = true, .readOnly = true});
  CNTDriveLetterDataSource* ro = Make("sdc");
  EXPECT_FALSE(ro->AcquireWriteLock());
  EXPECT_EQ(Lines(4), (std::vector<std::string>{"Error opening /dev/sdc: 19"}));
  EXPECT_TRUE(ro->AcquireReadLock());
  ro->ReleaseReadLock();
}

// A run on a drive that is not ready refreshes it first. When that refresh finds a medium the run
// goes on; otherwise it is refused with a log line, error code 0, no seek and no open handle.
TEST_F(Access, NotReadyDriveIsRefreshedOnceThenRefused) {
  root.SetMedium("sdb", 0);
  s->Refresh();
  ASSERT_FALSE(s->IsReady());
  root.SetMedium("sdb", 64 * 512);  // a card goes in: the run's refresh finds it
  std::vector<std::uint8_t> buf(512);
  EXPECT_TRUE(s->ReadBlocks(0, 1, buf.data()));
  root.SetMedium("sdb", 0);
  s->Refresh();
  events.Clear();
  EXPECT_FALSE(s->ReadBlocks(7, 1, buf.data()));
  EXPECT_EQ(
      Lines(4),
      (std::vector<std::string>{"Drive NTDriveLetter_sdb not ready - Can't read 1 starting at 7"}));
  EXPECT_EQ(s->GetLastErrorCode(), 0);
  EXPECT_TRUE(Seeks().empty());
  EXPECT_EQ(HandleState(), 'c');
}

}  // namespace
}  // namespace ntdrive_test
