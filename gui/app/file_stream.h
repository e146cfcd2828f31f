#pragma once
// CFileStream: the program's read-only CDataStream over a file on disk, for
// the previewers that read a saved file. A file that cannot be opened, or is
// not a regular file (a folder, a FIFO or a device put where a saved file
// was), reads as an empty file: every operation answers 0 and moves nothing.
//
// Unlike the engine's streams it does not clamp: the position is the open
// file's offset, may lie past the end (reads there give 0 bytes), and a seek
// to a negative position fails, answering 0 and leaving the position.

#include <cstdint>
#include <string>

#include "gui/app/unique_fd.h"
#include "plugin/data_stream.h"

class CFileStream : public CDataStream {
 public:
  // Opens the file read-only, without blocking and without being inherited.
  explicit CFileStream(const std::string& path);
  ~CFileStream() override;

  std::int64_t GetPosition() override;
  // Seek(position, 1) with the result dropped.
  void SetPosition(std::int64_t position) override;
  // origin 1 (or 0) from the beginning, 2 from the current position, 3 from
  // the end; any other origin, and a target before 0, fails with 0.
  std::int64_t Seek(std::int64_t offset, int origin) override;
  // The file's size now.
  std::int64_t GetSize() override;
  // Reads count modulo 2^32 bytes (a negative count reads nothing) from the
  // position, fewer at the end of the file; 0 on failure.
  std::int64_t Read(std::int64_t count, void* buffer) override;

  bool IsOpen() const { return Handle.valid(); }

 private:
  UniqueFd Handle;
};
