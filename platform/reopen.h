#pragma once
// A second open of the node behind a descriptor, as opposed to a duplicate.
//
// A duplicate (dup, F_DUPFD) shares the open file with its original: its
// file position, the kernel's read-ahead state, and the access advice given
// with posix_fadvise. A reader on the duplicate that advises random access
// (libblkid does so on every descriptor it probes) thus takes the read-ahead
// from every read of the original. An open through /proc/self/fd is an open
// file of its own on the same node, and cannot name another one: the path
// is the descriptor's, and the result is checked to be the same node.

namespace plat {

// Opens the node of fd anew with flags (O_CLOEXEC is added). The new
// descriptor, the caller's to close; -1 when the open fails (no /proc, the
// node is gone, the flags are refused) or does not give the same node (the
// same file, or for a device node the same device).
int ReopenSameNode(int fd, int flags);

}  // namespace plat
