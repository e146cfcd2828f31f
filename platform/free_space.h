#pragma once
// Whether a folder's file system has room for a file now.
//
// A folder in which a file can be created may still take none of its bytes:
// a full file system makes the file and refuses its first block. A scan
// into such a folder read the whole medium and saved nothing. So the room
// is asked before a scan begins, in two ways: what the file system says of
// its free blocks and files (statvfs; the part kept for the administrator
// counts for a privileged user only, as the file system itself counts it),
// and, where the file system makes unnamed files, by writing one byte into
// one that is dropped again: that meets the user's quota and every other
// reason the file system has, as the saving will. Nothing is left behind.

#include <sys/statvfs.h>

#include <string>

namespace plat {

// Whether the file system that fs describes has no room left for a file of
// the user (privileged: the blocks and files kept for the administrator are
// the user's too). One that does not tell its size (no blocks, as some
// network and user-space file systems answer) is not judged full; nor is
// one mounted read-only (its refusal is another).
bool NoRoomBy(const struct statvfs& fs, bool privileged);

// 0 when folder's file system has room for a file of this process's user;
// else why not: ENOSPC (no free block or file), EDQUOT (the user's quota),
// or the errno of the write that the file system refused. A folder that
// cannot be looked at, or in which no file can be created, is judged by
// those who create files there (0 here).
int NoRoomIn(const std::string& folder);

}  // namespace plat
