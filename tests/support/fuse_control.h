#pragma once
// The kernel's control of FUSE connections, for the failing test device
// (failing_device.h) and its tests: a connection that no server answers any
// more is aborted through the fusectl file system, so that every request
// waiting on it, and every later one, fails with an I/O error instead of
// waiting for ever; and the test devices' mounts that their processes left
// behind are taken down.

#include <cstdint>
#include <string>

namespace zvtest {

// The mount source of a test device mounted by this process
// ("zvtest-<pid>"): a later device tells by it whether the mount's owner is
// gone.
std::string TestMountSource();

// The connection of the FUSE file system mounted at mountPoint (its number
// under /sys/fs/fuse/connections), read from /proc/self/mountinfo without
// asking its server; 0 when no FUSE file system is mounted there.
std::uint32_t FuseConnectionAt(const std::string& mountPoint);

// Aborts the connection, mounting fusectl first where it is not mounted.
// Only system calls, so that a server process forked from a threaded test
// may call it. false where it could not (no such connection, no right).
bool AbortFuseConnection(std::uint32_t connection);

// Aborts and unmounts the test devices' file systems whose mounting process
// has ended (killed before it could take them down).
void RemoveOrphanedTestMounts();

}  // namespace zvtest
