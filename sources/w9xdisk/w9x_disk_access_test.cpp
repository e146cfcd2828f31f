// Claims, volume locks and block-run transfers of the disk source on the
// emulated Windows 9x machine.
#include "platform/last_error.h"
#include "tests/support/scripted_handler.h"
#include "w9x_disk_test_fixture.h"

namespace w9xdisk_test {
namespace {

using DiskAccess = DiskFixture;

// Copies count bytes starting at from; the caller keeps from + count within bytes, as every call
// here does.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  return Bytes(bytes.begin() + from, bytes.begin() + from + count);
}

// An idle source takes a level-0 lock just for the read and gives it back before returning, so the
// count ends at 0 and the volume holds no lock.
TEST_F(DiskAccess, AReadOnAnIdleSourceLocksTheVolumeForTheCall) {
  C9XDiskDataSource* source = Ready();
  Bytes buffer(3 * 512);
  ASSERT_TRUE(source->ReadBlocks(4, 3, buffer.data()));
  EXPECT_EQ(buffer, Slice(image.Bytes(), 4 * 512, 3 * 512));
  EXPECT_EQ(emulator.lockEvents, (Lines{"lock C L0P0", "unlock C"}));
  EXPECT_EQ(Texts(), (Lines{
                         "Trying for a level 0 lock on C_9XDisk with current RLC 0 and WLC 0",
                         "Level 0 lock on C_9XDisk succeeded",
                         "Read of C_9XDisk succeeded - Index 4, Count 3, ByteOffset 2048",
                         "Unlock of C_9XDisk succeeded",
                     }));
  // The two seeks are the run's byte bounds: 4 * 512 = 2048 before the transfer and (4 + 3) * 512
  // = 3584 after it.
  EXPECT_EQ(Seeks(), (std::vector<std::int64_t>{2048, 3584}));
  auto transfers = Calls(w9x::kVwin32DriveInfo);
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].in.eax, 0x7305u);
  EXPECT_EQ(transfers[0].in.ecx, 0xFFFFFFFFu);
  // EDX 3 is DriveNumber('C'): 'C' (67) minus 64.
  EXPECT_EQ(transfers[0].in.edx, 3u);
  EXPECT_EQ(transfers[0].in.esi, 0u);
  // The packet carries the first sector as a 32-bit little-endian value at offset 0 and the sector
  // count as 16 bits at offset 4.
  EXPECT_EQ(w9x::GetU32LE(transfers[0].packet.data() + 0), 4u);
  EXPECT_EQ(w9x::GetU16LE(transfers[0].packet.data() + 4), 3u);
  EXPECT_EQ(source->ReadLockCount, 0);
  EXPECT_TRUE(emulator.HeldLocks('C').empty());
}

// A write takes the level-0 lock first, then the level-4 lock, and the two unlocks undo them
// last-taken first.
TEST_F(DiskAccess, AWriteTakesBothLocksAndGivesThemBackInReverse) {
  C9XDiskDataSource* source = Ready();
  Bytes ones(2 * 512, 0x11);
  ASSERT_TRUE(source->WriteBlocks(10, 2, ones.data()));
  Bytes written = image.Bytes();
  EXPECT_EQ(Slice(written, 10 * 512, 1024), ones);
  // The ten blocks before the run keep the fixture's pattern, so the write touched only blocks 10
  // and 11.
  EXPECT_EQ(Slice(written, 0, 10 * 512), Slice(w9x::PatternBytes(64 * 512), 0, 10 * 512));
  EXPECT_EQ(emulator.lockEvents, (Lines{"lock C L0P0", "lock C L0P4", "unlock C", "unlock C"}));
  EXPECT_EQ(Texts(), (Lines{
                         "Trying for a level 0 lock on C_9XDisk with current RLC 0 and WLC 0",
                         "Level 0 lock on C_9XDisk succeeded",
                         "Trying for a level 4 lock on C_9XDisk with current RLC 1 and WLC 0",
                         "Level 4 lock on C_9XDisk succeeded",
                         "Write to C_9XDisk succeeded - Index 10, Count 2, ByteOffset 5120",
                         "Unlock of C_9XDisk succeeded",
                         "Unlock of C_9XDisk succeeded",
                     }));
  auto locks = Calls(w9x::kVwin32DosIoctl);
  ASSERT_EQ(locks.size(), 4u);
  // locks[1] is the level-4 lock: LockVolume puts (4 % 4) * 256 + 3 = 3 in EBX and permission word
  // 4 in EDX.
  EXPECT_EQ(locks[1].in.ebx, 0x0003u);
  EXPECT_EQ(locks[1].in.edx, 4u);
  // Lock and unlock carry different ECX function codes; locks[2] is the first of the two unlocks.
  EXPECT_EQ(locks[1].in.ecx, 0x084Au);
  EXPECT_EQ(locks[2].in.ecx, 0x086Au);
  // ESI gives the direction: 1 for this write, against 0 for the read in the test above.
  EXPECT_EQ(Calls(w9x::kVwin32DriveInfo)[0].in.esi, 1u);
  EXPECT_EQ(source->ReadLockCount, 0);
  EXPECT_EQ(source->WriteLockCount, 0);
}

// Drive A gives EBX (0 % 4) * 256 + ('A' - 64) = 1, with permission word 0 for level 0.
TEST_F(DiskAccess, ALevelZeroLockOnDriveASendsDriveNumberOne) {
  emulator.SetDrive('A', {.type = w9x::kDriveRemovable, .imagePath = image.Path()});
  C9XDiskDataSource* source = Ready('A');
  ASSERT_TRUE(source->AcquireReadLock());
  auto locks = Calls(w9x::kVwin32DosIoctl);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].in.ebx, 0x0001u);
  EXPECT_EQ(locks[0].in.edx, 0u);
  source->ReleaseReadLock();
}

// Claim operations in sequence: counts and the locks the volume holds after
// each step.
TEST_F(DiskAccess, ClaimsFollowTheirCountsAndLocks) {
  C9XDiskDataSource* s = Ready();
  // Each row is one operation with its expected return, counts and held locks; rows run in order
  // on one source, so each starts from what the previous row left.
  struct Step {
    const char* what;
    std::function<bool()> op;
    bool result;
    int reads, writes;
    Lines held;
  } steps[] = {
      {"read claim", [&] { return s->AcquireReadLock(); }, true, 1, 0, {"L0P0"}},
      {"second read claim", [&] { return s->AcquireReadLock(); }, true, 2, 0, {"L0P0"}},
      {"write claim", [&] { return s->AcquireWriteLock(); }, true, 3, 1, {"L0P0", "L0P4"}},
      {"second write claim", [&] { return s->AcquireWriteLock(); }, true, 4, 2, {"L0P0", "L0P4"}},
      {"release write", [&] { s->ReleaseWriteLock(); return true; }, true, 3, 1, {"L0P0", "L0P4"}},
      {"release write", [&] { s->ReleaseWriteLock(); return true; }, true, 2, 0, {"L0P0"}},
      {"release read", [&] { s->ReleaseReadLock(); return true; }, true, 1, 0, {"L0P0"}},
      {"release read", [&] { s->ReleaseReadLock(); return true; }, true, 0, 0, {}},
      {"write claim alone", [&] { return s->AcquireWriteLock(); }, true, 1, 1, {"L0P0", "L0P4"}},
      {"its read claim stays", [&] { s->ReleaseReadLock(); return true; }, true, 1, 1,
       {"L0P0", "L0P4"}},
      {"release write", [&] { s->ReleaseWriteLock(); return true; }, true, 0, 0, {}},
      {"release nothing", [&] { s->ReleaseWriteLock(); s->ReleaseReadLock(); return true; }, true,
       0, 0, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.op(), step.result);
    EXPECT_EQ(s->ReadLockCount, step.reads);
    EXPECT_EQ(s->WriteLockCount, step.writes);
    EXPECT_EQ(emulator.HeldLocks('C'), step.held);
  }
  // A write claim also counts as a read claim: the level-4 attempt logs RLC 3 after two read
  // claims, and RLC 1 when it came alone and took the level-0 lock itself. Releases that would
  // break that order or go below zero log a line and change nothing.
  EXPECT_EQ(Texts(1), (Lines{
      "Trying for a level 0 lock on C_9XDisk with current RLC 0 and WLC 0",
      "Level 0 lock on C_9XDisk succeeded",
      "Trying for a level 4 lock on C_9XDisk with current RLC 3 and WLC 0",
      "Level 4 lock on C_9XDisk succeeded",
      "Unlock of C_9XDisk succeeded",
      "Unlock of C_9XDisk succeeded",
      "Trying for a level 0 lock on C_9XDisk with current RLC 0 and WLC 0",
      "Level 0 lock on C_9XDisk succeeded",
      "Trying for a level 4 lock on C_9XDisk with current RLC 1 and WLC 0",
      "Level 4 lock on C_9XDisk succeeded",
      "Attempt to release read lock when the last lock is held by a write lock",
      "Unlock of C_9XDisk succeeded",
      "Unlock of C_9XDisk succeeded",
      "Attempt to release write lock with WriteLockCount<=0",
      "Attempt to release read lock with ReadLockCount<=0",
  }));
}

TEST_F(DiskAccess, RefusedLocksLeaveNoClaim) {
  C9XDiskDataSource* s = Ready();
  // The level-4 lock refused on an idle source: the level-0 lock goes back.
  emulator.inject = [](const w9x::DeviceCall& c) {
    // Only the level-4 lock carries 4 in EDX, so this fails that call alone, with carry set and AX
    // 5.
    return c.in.edx == 4 ? w9x::Failure::Carry(5) : w9x::Failure{};
  };
  EXPECT_FALSE(s->AcquireWriteLock());
  EXPECT_EQ(s->ReadLockCount, 0);
  EXPECT_EQ(s->WriteLockCount, 0);
  // The level-0 lock taken for the write claim is given back, so the refusal leaves no lock and no
  // count.
  EXPECT_EQ(emulator.lockEvents, (Lines{"lock C L0P0", "unlock C"}));
  // Index 3 follows the level-0 attempt, its success and the level-4 attempt.
  EXPECT_EQ(Texts()[3], "Level 4 lock on C_9XDisk failed: AX=5");

  // While reading, the refused write claim leaves the read claim.
  ASSERT_TRUE(s->AcquireReadLock());
  // An existing read claim survives the refused write claim with its count and lock unchanged.
  EXPECT_FALSE(s->AcquireWriteLock());
  EXPECT_EQ(s->ReadLockCount, 1);
  EXPECT_EQ(emulator.HeldLocks('C'), Lines{"L0P0"});
  s->ReleaseReadLock();

  // Another program holds the volume; the device call itself fails.
  emulator.inject = nullptr;
  // A volume held by another program makes the function refuse with carry set, logged as AX; the
  // failing device call below is logged as LE with the Windows error.
  emulator.Drive('C').lockedByOther = true;
  events.Clear();
  EXPECT_FALSE(s->AcquireReadLock());
  EXPECT_EQ(Texts().back(), "Level 0 lock on C_9XDisk failed: AX=5");
  emulator.Drive('C').lockedByOther = false;
  emulator.inject = [](const w9x::DeviceCall&) { return w9x::Failure::CallFails(31); };
  // The write claim stops at its first step, the level-0 lock, so the counts stay 0.
  EXPECT_FALSE(s->AcquireWriteLock());
  EXPECT_EQ(Texts().back(), "Level 0 lock on C_9XDisk failed: LE=31");
  EXPECT_EQ(s->ReadLockCount, 0);
}

TEST_F(DiskAccess, RefusedUnlocksAreLoggedAsFailures) {
  C9XDiskDataSource* s = Ready();
  ASSERT_TRUE(s->AcquireReadLock());
  // From here every call is refused with carry set, so the release's unlock logs AX=158.
  emulator.inject = [](const w9x::DeviceCall&) { return w9x::Failure::Carry(158); };
  s->ReleaseReadLock();
  ASSERT_TRUE(s->AcquireReadLock() == false);  // every call refused now
  emulator.inject = [](const w9x::DeviceCall&) { return w9x::Failure::CallFails(31); };
  // A direct UnlockVolume whose device call fails logs the LE form.
  s->UnlockVolume();
  Lines texts = Texts();
  EXPECT_EQ(texts[2], "Unlock of C_9XDisk failed: AX=158");
  EXPECT_EQ(texts.back(), "Unlock of C_9XDisk failed: LE=31");
}

// Destroying a source gives back each lock its claims hold and closes its device handle.
TEST_F(DiskAccess, ASourceDestroyedWithClaimsGivesItsLocksBack) {
  C9XDiskDataSource* s = Ready();
  ASSERT_TRUE(s->AcquireReadLock());
  ASSERT_TRUE(s->AcquireWriteLock());
  emulator.lockEvents.clear();
  events.Clear();
  delete s;
  // Two unlocks: one for the write claim's level-4 lock, then one for the level-0 lock.
  EXPECT_EQ(emulator.lockEvents, (Lines{"unlock C", "unlock C"}));
  EXPECT_TRUE(emulator.HeldLocks('C').empty());
  EXPECT_EQ(Texts(), (Lines{"Unlock of C_9XDisk succeeded", "Unlock of C_9XDisk succeeded"}));
  EXPECT_EQ(emulator.OpenHandleCount(), 0);

  // Two read claims share one level-0 lock, so destruction unlocks only once.
  s = Ready();
  ASSERT_TRUE(s->AcquireReadLock());
  ASSERT_TRUE(s->AcquireReadLock());
  delete s;
  EXPECT_EQ(emulator.lockEvents, (Lines{"lock C L0P0", "unlock C"}));
}

TEST_F(DiskAccess, CancelBeforeOrAfterTheTransfer) {
  C9XDiskDataSource* s = Ready();
  Bytes buffer(512, 0xEE);
  Bytes ones(512, 0x11);
  // Each case cancels at the first or second event: cancelAt 1 stops before the transfer, 2 after
  // it.
  struct Case {
    const char* what;
    bool write;
    int cancelAt;  // 1 or 2: the DSSeek call that cancels
    bool transferred;
    Lines problems;
  } cases[] = {
      {"read, first", false, 1, false, {}},
      {"read, second", false, 2, true, {}},
      {"write, first", true, 1, false, {"WB: DSSeek set the Fail flag"}},
      {"write, second", true, 2, true, {"WB: DSSeek(#2) set the Fail flag"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.Clear();
    emulator.calls.clear();
    int seen = 0;
    // seen counts the event records offered to cancelWhen in this case, and the one numbered
    // cancelAt is cancelled.
    events.cancelWhen = [&](const zvtest::EventRecord&) { return ++seen == c.cancelAt; };
    bool ok = c.write ? s->WriteBlocks(1, 1, ones.data()) : s->ReadBlocks(1, 1, buffer.data());
    EXPECT_FALSE(ok);
    // A cancel is not an error: the failed call leaves the code 0, and only writes log a problem.
    EXPECT_EQ(s->GetLastErrorCode(), 0);
    EXPECT_EQ(Calls(w9x::kVwin32DriveInfo).size(), c.transferred ? 1u : 0u);
    EXPECT_EQ(Texts(4), c.problems);
    EXPECT_EQ(s->ReadLockCount, 0);
    EXPECT_TRUE(emulator.HeldLocks('C').empty());
  }
  // Only the "read, second" case filled the buffer, with block 1 of the pattern, bytes 512 to
  // 1023.
  EXPECT_EQ(buffer, Slice(w9x::PatternBytes(1024), 512, 512));
  // The "write, second" case reached the disk before its cancel.
  EXPECT_EQ(Slice(image.Bytes(), 512, 512), ones);
}

TEST_F(DiskAccess, FailedTransfersKeepTheirCode) {
  C9XDiskDataSource* s = Ready();
  Bytes buffer(2 * 512);
  // Each case breaks the drive in one way; the run is always blocks 2 and 3, at byte offset 2 *
  // 512 = 1024.
  struct Case {
    const char* what;
    bool write;
    std::function<void()> setUp;
    int code;
    std::string line;
  } cases[] = {
      {"device call fails", false,
       [&] {
         emulator.inject = [](const w9x::DeviceCall& c) {
           return c.code == w9x::kVwin32DriveInfo ? w9x::Failure::CallFails(31) : w9x::Failure{};
         };
       },
       31, "Error reading 2 blocks from C_9XDisk at offset 1024: 31"},
      {"write-protected medium", true, [&] { emulator.Drive('C').writeProtected = true; }, 19,
       "VWIN32 Error writing 2 blocks to C_9XDisk at offset 1024: 19"},
      {"medium gone", false, [&] { emulator.Drive('C').mediumPresent = false; }, 21,
       "VWIN32 Error reading 2 blocks from C_9XDisk at offset 1024: 21"},
      {"bad sector", false, [&] { emulator.Drive('C').badSectors[3] = plat::ERROR_CRC; }, 23,
       "VWIN32 Error reading 2 blocks from C_9XDisk at offset 1024: 23"},
      {"past the end", false, [&] { emulator.Drive('C').sectorCount = 2; }, 27,
       "VWIN32 Error reading 2 blocks from C_9XDisk at offset 1024: 27"},
      // The medium changed to larger sectors since the last Refresh: the
      // device would write past the buffer, and refuses.
      {"medium changed", false, [&] { emulator.Drive('C').bytesPerSector = 1024; }, 998,
       "VWIN32 Error reading 2 blocks from C_9XDisk at offset 1024: 998"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The drive is copied before setUp and restored after, so each case starts from the unchanged
    // drive.
    w9x::EmulatedDrive saved = emulator.Drive('C');
    c.setUp();
    events.Clear();
    bool ok = c.write ? s->WriteBlocks(2, 2, buffer.data()) : s->ReadBlocks(2, 2, buffer.data());
    EXPECT_FALSE(ok);
    // A failing device call keeps the Windows error and logs without the VWIN32 prefix; a refused
    // function keeps its own code and logs with that prefix.
    EXPECT_EQ(s->GetLastErrorCode(), c.code);
    EXPECT_EQ(Texts(4), Lines{c.line});
    EXPECT_TRUE(emulator.HeldLocks('C').empty());
    emulator.inject = nullptr;
    emulator.Drive('C') = saved;
    // The next transfer starts with the code cleared.
    ASSERT_TRUE(s->ReadBlocks(0, 1, buffer.data()));
    EXPECT_EQ(s->GetLastErrorCode(), 0);
  }
  // The write-protected case left the image unchanged.
  EXPECT_EQ(image.Bytes(), w9x::PatternBytes(64 * 512));

  // Claims refused: no transfer, the code stays 0.
  emulator.Drive('C').lockedByOther = true;
  events.Clear();
  // With the volume held elsewhere, both calls fail at the claim, before any seek, and leave the
  // code 0; only the write logs a line.
  EXPECT_FALSE(s->ReadBlocks(0, 1, buffer.data()));
  EXPECT_FALSE(s->WriteBlocks(0, 1, buffer.data()));
  EXPECT_EQ(s->GetLastErrorCode(), 0);
  EXPECT_EQ(Texts(4), Lines{"WB: AWL failed"});
  EXPECT_TRUE(events.Of("DSSeek").empty());
}

TEST_F(DiskAccess, RunsOfNoBlocksAndRunsBeyondOnePacket) {
  // 128-byte sectors keep the 70000-sector run below to a buffer of 8,960,000 bytes.
  emulator.Drive('C').bytesPerSector = 128;
  emulator.Drive('C').sectorCount = 140000;
  C9XDiskDataSource* s = Ready();
  ASSERT_EQ(s->GetBlockSize(), 128);

  // A zero-length run at block 7 still seeks to 7 * 128 = 896 on both sides and sends one packet
  // with count 0; here the null buffer is accepted.
  ASSERT_TRUE(s->ReadBlocks(7, 0, nullptr));
  EXPECT_EQ(Seeks(), (std::vector<std::int64_t>{896, 896}));
  ASSERT_EQ(Calls(w9x::kVwin32DriveInfo).size(), 1u);
  EXPECT_EQ(w9x::GetU16LE(Calls(w9x::kVwin32DriveInfo)[0].packet.data() + 4), 0u);

  // 70000 sectors: one transfer of 65535 and one of the rest, in one claim.
  emulator.calls.clear();
  emulator.lockEvents.clear();
  events.Clear();
  const std::int64_t count = 70000;
  Bytes buffer(static_cast<std::size_t>(count) * 128, 0xEE);
  // 70000 = 65535 + 4465: the second packet starts at sector 10 + 65535 = 65545, and its buffer
  // address at packet offset 6 lies 65535 * 128 = 8,388,480 bytes further on.
  ASSERT_TRUE(s->ReadBlocks(10, count, buffer.data()));
  auto transfers = Calls(w9x::kVwin32DriveInfo);
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(w9x::GetU32LE(transfers[0].packet.data()), 10u);
  EXPECT_EQ(w9x::GetU16LE(transfers[0].packet.data() + 4), 65535u);
  EXPECT_EQ(w9x::GetU32LE(transfers[1].packet.data()), 10u + 65535u);
  EXPECT_EQ(w9x::GetU16LE(transfers[1].packet.data() + 4), 70000u - 65535u);
  EXPECT_EQ(w9x::GetU32LE(transfers[1].packet.data() + 6),
            w9x::GetU32LE(transfers[0].packet.data() + 6) + 65535u * 128u);
  Bytes disk = image.Bytes();  // 64 * 512 bytes of pattern, then zeros
  // The image is 64 * 512 = 32768 bytes; from byte 10 * 128 = 1280 its last 31488 bytes match the
  // buffer's start, and sectors past the file come back as zeros, replacing the 0xEE fill.
  EXPECT_EQ(Slice(buffer, 0, disk.size() - 1280), Slice(disk, 1280, disk.size() - 1280));
  EXPECT_EQ(buffer.back(), 0);
  // The seeks bracket the run at 1280 and (10 + 70000) * 128 = 8,961,280, and both packets go out
  // under one lock.
  EXPECT_EQ(Seeks(), (std::vector<std::int64_t>{1280, (10 + count) * 128}));
  EXPECT_EQ(emulator.lockEvents, (Lines{"lock C L0P0", "unlock C"}));
}

TEST_F(DiskAccess, RunsThePacketCannotAddressAreRefused) {
  C9XDiskDataSource* s = Ready();
  Bytes buffer(512);
  struct Case {
    // Each case puts the first or last sector outside 0 to 2^32 - 1 or has a negative count; for
    // example, the second ends at (2^32 - 1) + 2 - 1 = 2^32.
    std::int64_t first, count;
  } cases[] = {
      {std::int64_t{1} << 32, 1},
      {(std::int64_t{1} << 32) - 1, 2},
      {-1, 1},
      {0, -1},
      {INT64_MAX, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // Reads and writes alike fail with code 87 before any device call or seek.
    EXPECT_FALSE(s->ReadBlocks(c.first, c.count, buffer.data()));
    EXPECT_EQ(s->GetLastErrorCode(), 87);
    EXPECT_FALSE(s->WriteBlocks(c.first, c.count, buffer.data()));
    EXPECT_EQ(s->GetLastErrorCode(), 87);
  }
  // A null buffer with a nonzero count is refused as well.
  EXPECT_FALSE(s->ReadBlocks(0, 1, nullptr));
  EXPECT_TRUE(emulator.calls.empty());
  EXPECT_TRUE(events.Of("DSSeek").empty());
  // This refusal logs the block number, not a byte offset.
  EXPECT_EQ(Texts(4)[0], "Error reading 1 blocks from C_9XDisk at block 4294967296: 87");
}

TEST_F(DiskAccess, AnOuterClaimKeepsTheVolumeLockedBetweenRuns) {
  C9XDiskDataSource* s = Ready();
  // The outer read claim holds the level-0 lock, so neither the three reads nor the write takes a
  // lock of its own.
  ASSERT_TRUE(s->AcquireReadLock());
  Bytes buffer(512);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->ReadBlocks(i, 1, buffer.data()));
  // A wipe's write claim on top: writes need no further lock.
  ASSERT_TRUE(s->AcquireWriteLock());
  Bytes zeros(512, 0);
  ASSERT_TRUE(s->WriteBlocks(5, 1, zeros.data()));
  s->ReleaseWriteLock();
  s->ReleaseReadLock();
  // One lock of each level covers the whole sequence.
  EXPECT_EQ(emulator.lockEvents, (Lines{"lock C L0P0", "lock C L0P4", "unlock C", "unlock C"}));
  EXPECT_EQ(Slice(image.Bytes(), 5 * 512, 512), zeros);
}

// A scan runs under a single level-0 lock, and the scripted handler's find at block 10 comes back
// as bytes 10 * 512 + 7 = 5127 up to 13 * 512 = 6656.
TEST_F(DiskAccess, AScanReadsTheDiskUnderOneLockAndRecoversAFile) {
  C9XDiskDataSource* s = Ready();
  zvtest::ScriptedContentHandler handler(&engine, "CH_SCRIPTED");
  handler.starts[10] = {true, true, 10 * 512 + 7, 13 * 512};
  ASSERT_TRUE(engine.Scan(s));
  ASSERT_EQ(events.recoveredBytes.size(), 1u);
  Bytes disk = image.Bytes();
  EXPECT_EQ(events.recoveredBytes[0], std::string(disk.begin() + 10 * 512 + 7,
                                                  disk.begin() + 13 * 512));
  EXPECT_EQ(emulator.lockEvents, (Lines{"lock C L0P0", "unlock C"}));
  EXPECT_FALSE(Calls(w9x::kVwin32DriveInfo).empty());
  EXPECT_EQ(s->ReadLockCount, 0);
}

}  // namespace
}  // namespace w9xdisk_test
