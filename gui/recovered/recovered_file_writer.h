#pragma once
// CRecoveredFileWriter: puts a recovered file's bytes into a new file of the
// save folder, never onto a file that is there.
//
// Names are prefix + number + "." + extension, the number the first free one
// from 1. The file is created with O_EXCL: a name that is taken by anything
// (file, folder, link, even a dangling one) moves on to the next number, so
// nothing that exists is ever replaced or truncated. For the length of a scan
// (until Reset) the writer remembers the next number to try per folder,
// prefix and extension, so k files of one kind cost k creations, not k^2
// probes; numbers free at the start of a scan are used in order, one freed
// during a scan from the next scan on.
//
// Folders it makes get mode 0700: recovered data may be private (mail
// stores, other people's photos). A write that fails removes the file that
// this call created, and only that one: no partial file is left behind.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "gui/app/unique_fd.h"
#include "plugin/save_stream.h"

class CDataStream;

class CRecoveredFileWriter {
 public:
  // The highest number tried; beyond it a kind of file finds no free name.
  static constexpr std::int64_t kMaxNumber = 2147483647;

  // Forgets the numbers; called at the start of every scan.
  void Reset() { next_.clear(); }

  // The save folder of the files to come: folders below it are used only
  // when they are the user's own (see save_folder.h). None set: every
  // folder given is taken as a save folder.
  void SetSaveFolder(const std::string& folder) { saveFolder_ = folder; }

  // Makes folder and its missing parents (those it makes get mode 0700) and
  // creates the first free name in it. The open file and its path in
  // *path; or an invalid one with *reason, and in *path the file that
  // could not be made or the folder that could not be made or used.
  UniqueFd Create(const std::string& folder, const std::string& prefix,
                  const std::string& extension, std::int64_t padding, std::string* path,
                  std::string* reason);

  // Create, then the whole window into the file. True with *path and *size
  // (the bytes written). False with *reason (the system's text, or the rule
  // of the user's own folders that a folder breaks) and *path (the file, or
  // the folder, as Create); a file created here is then removed again. A
  // window of which not one byte could be read is not saved either
  // (LastSaveReport().nothingRead, zv::SaveStream).
  bool Save(CDataStream* window, const std::string& folder, const std::string& prefix,
            const std::string& extension, std::int64_t padding, std::string* path,
            std::int64_t* size, std::string* reason);

  // The write call of Save; tests put one in that fails or writes little.
  void SetWriteFunction(zv::WriteFunction write) { write_ = write; }
  // The caller's note that it has handed a cancel to the engine during the
  // copy (null: never): a short read then cuts the file, which Save removes.
  void SetCancelledFlag(const bool* cancelled) { cancelled_ = cancelled; }
  // Whether the last Save failed because a cancel cut its copy.
  bool LastSaveCancelled() const { return lastCancelled_; }
  // What the last Save's copy met: the bytes of the window that could not
  // be read (zeros in the file), or that none could.
  const zv::SaveReport& LastSaveReport() const { return lastReport_; }

 private:
  std::map<std::tuple<std::string, std::string, std::string>, std::int64_t> next_;
  std::vector<char> buffer_;  // the copy buffer, made once
  std::string saveFolder_;
  zv::WriteFunction write_ = ::write;
  const bool* cancelled_ = nullptr;
  bool lastCancelled_ = false;
  zv::SaveReport lastReport_;
};

// Makes folder with its missing parents; the ones it made get mode 0700.
// False, errno set, when folder cannot be made or is no folder.
bool MakePrivateFolders(const std::string& folder);
