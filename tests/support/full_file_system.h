#pragma once
// A file system with no room left, for tests of what refuses a save folder
// on a full disk: a tmpfs of a few pages, filled to its last byte, mounted
// over an existing folder in a mount namespace of the caller's own, so that
// the mount is gone when the caller is (a forked child before it runs the
// program under test, or the thread of a test process).
//
// Mounting needs root; without it a user namespace of the caller's own is
// tried (the caller must then be single-threaded, as a forked child is, and
// the system must allow user namespaces). Where neither works, the reason
// is returned and the test skips with it.

#include <string>

namespace zvtest {

// Mounts the full file system at folder (an existing folder); "" on
// success, else why not. Only system calls and a few small strings: a
// forked child of a threaded test may call it.
std::string MountFullFileSystem(const std::string& folder);

// Mounts an empty file system of bytes (rounded up to whole pages) at
// folder, on the same terms.
std::string MountSmallFileSystem(const std::string& folder, long long bytes);

// Makes folder reachable at at too (an existing folder), in the caller's own
// mount namespace, on the same terms: a program under test lying under a
// folder that a full file system is then mounted over is still reached
// there. "" on success, else why not.
std::string MountBind(const std::string& folder, const std::string& at);

}  // namespace zvtest
