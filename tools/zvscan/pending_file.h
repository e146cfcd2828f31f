#pragma once
// CPendingFile: a file of zvscan's output folder that takes its name only
// once it is whole. It is made unnamed (O_TMPFILE) and linked under the
// first free FOLDER/<n>.<extension> when it is published, so that nothing
// that ends the process, not even SIGKILL, leaves part of a file under a
// name. A file system without unnamed files (FAT, exFAT, some network file
// systems) gets it under its name at once instead; then it is removed
// unless published, and the stop signals' last resort removes it too.
//
// A name is never taken from anything that exists (file, folder, link, even
// a dangling one): the number moves on. A number is used only by a
// published file; the file after a discarded one gets its number.

#include <string>

namespace zvscan {

class CPendingFile {
 public:
  // A file to come in folder; *next is the first number to try, and is
  // moved past the numbers used.
  CPendingFile(std::string folder, std::string extension, int* next);
  ~CPendingFile();  // discards a file that was not published
  CPendingFile(const CPendingFile&) = delete;
  CPendingFile& operator=(const CPendingFile&) = delete;

  // Makes the file, open for writing. False with errno.
  bool Create();
  int Descriptor() const { return fd_; }

  // Gives the whole file its name and closes it. False with errno (a name
  // taken by nothing else, or a close that reports a lost write); then
  // nothing of it is left.
  bool Publish();
  // Closes the file and removes it, if it was made and not published.
  void Discard();

  // The number the file has, or the one it is next to try.
  int Number() const { return named_ ? number_ : *next_; }

 private:
  bool CreateNamed();
  std::string PathOf(int number) const;

  std::string folder_;
  std::string extension_;
  int* next_;
  int fd_ = -1;
  bool named_ = false;  // it has a name in the folder
  bool published_ = false;
  int number_ = 0;
  std::string path_;
};

}  // namespace zvscan
