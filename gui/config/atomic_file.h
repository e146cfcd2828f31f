#pragma once
// Replacing a settings file without ever leaving a half-written one behind.

#include <cstddef>
#include <string>
#include <string_view>

// Writes bytes to path by way of a temporary file in the same folder: the
// temporary file is written in full, synced to the disk, then renamed over
// path, and the folder is synced. On any failure the temporary file is
// removed, the file at path is left exactly as it was, *error (when given)
// receives a line naming the step and the system's reason, and the result is
// false. The new file gets the permission bits mode; settings stay readable
// and writable by their owner only.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* error = nullptr, unsigned mode = 0600);

// Reads a whole regular file of at most maxBytes bytes. False when it cannot
// be opened or read, is not a regular file (EINVAL), or is larger (EFBIG);
// errno tells why. Never waits: a FIFO, a device or a folder at path is
// refused at once, without being read.
bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string* out);

// Why ReadWholeFile failed with error, in words that follow "could not be
// read:": the size limit, "not a regular file", or the system's text.
std::string ReadFailureReason(int error, std::size_t maxBytes);
