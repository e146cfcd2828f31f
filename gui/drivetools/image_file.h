#pragma once
// The disk-image file a backup writes, and where it may be written.
//
// The image is always a new file of this run: created with O_EXCL and
// O_NOFOLLOW relative to a descriptor of its folder, so that a link, device
// node, FIFO or folder put at the chosen name is refused and nothing is
// written through it. It gets mode 0600: it holds the whole drive. The file's device and inode numbers are kept: the
// name is removed (Discard) or renamed (KeepAsPartial) only while it still
// names that file, never another one put there meanwhile.
//
// Results are 0 or an errno value; ErrorText gives the system's text of one.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/volume_system.h"

class CImageSink {
 public:
  virtual ~CImageSink() = default;
  // Removes a regular file of that name (never anything else), then
  // creates the image new and empty.
  virtual int Create(const std::string& path) = 0;
  // Writes every byte at the end of the image (looping over short writes).
  virtual int Write(const void* bytes, std::size_t count) = 0;
  // Writes every byte at offset, over what the image holds there.
  virtual int WriteAt(std::int64_t offset, const void* bytes, std::size_t count) = 0;
  // Brings what was written to the medium (fsync).
  virtual int Sync() = 0;
  // Closes the image; later calls other than Discard and KeepAsPartial fail.
  virtual int Close() = 0;
  // Removes the image's name while it still names the image's file.
  virtual void Discard() = 0;
  // Renames the image to its name + ".partial", or ".partial-2", ... when
  // that exists, never replacing a file; the new path, or empty when the
  // name no longer names the image or no rename succeeded.
  virtual std::string KeepAsPartial() = 0;
};

class CImageFile : public CImageSink {
 public:
  CImageFile() = default;
  ~CImageFile() override;
  CImageFile(const CImageFile&) = delete;
  CImageFile& operator=(const CImageFile&) = delete;

  int Create(const std::string& path) override;
  int Write(const void* bytes, std::size_t count) override;
  int WriteAt(std::int64_t offset, const void* bytes, std::size_t count) override;
  int Sync() override;
  int Close() override;
  void Discard() override;
  std::string KeepAsPartial() override;

  // Most ".partial" names tried.
  static constexpr int kMaxPartialNames = 100;

 private:
  // Whether the name still names the file this run created.
  bool NameIsOurs() const;

  std::string folder_;
  std::string name_;
  int folderFd_ = -1;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool created_ = false;
};

// The system's text of an errno value.
std::string ErrorText(int error);

// The part of a path after its last "/" (the whole path without one).
std::string FileNameOf(const std::string& path);

// Whether an image at imagePath would lie on the disk of the drive whose
// node is sourcePath (the drive itself, its whole disk or any partition of
// that disk, through stacked devices too): the file system of the image's
// folder, or of its nearest existing parent, compared through the volume
// layer. False when the source is no drive (an image file) or the folder
// cannot be examined (creating the image then tells why).
bool ImageOnSourceDisk(const plat::VolumeSystem& system, const std::string& imagePath,
                       const std::string& sourcePath);
