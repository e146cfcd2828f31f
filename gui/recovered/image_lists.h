#pragma once
// The image lists of the file list (thumbnails 64 x 64, large icons 32 x 32,
// small icons 16 x 16), kept in step: every listed file adds one image to
// each, so one index serves every view mode. The icons of an extension are
// looked up once per scan and their pixmaps shared by every file of it.

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TImageList {
 public:
  explicit TImageList(QSize size) : size_(size) {}
  QSize Size() const { return size_; }
  // Appends the image (shared, not copied); its index.
  int Add(const QPixmap& image);
  // Replaces the image at index (a thumbnail made after its row was listed);
  // an index outside the list changes nothing.
  void Set(int index, const QPixmap& image);
  void Clear() { images_.clear(); }
  int Count() const { return static_cast<int>(images_.size()); }
  // Null for an index outside the list.
  QPixmap At(int index) const;

 private:
  QSize size_;
  std::vector<QPixmap> images_;
};

// The desktop's icons of one extension, in both sizes, with the icon drawn
// centred on a thumbnail for files that have no picture of their own.
struct FileTypeImages {
  QPixmap large;
  QPixmap small;
  QPixmap iconThumbnail;
};

class CFileTypeImageCache {
 public:
  // extension without its dot; the thumbnail's field has the background colour.
  const FileTypeImages& Get(const std::string& extension, QSize thumbnailSize,
                            const QColor& background);
  // Forgets the icons: called at the start of each scan, so that icons the
  // desktop changed in between show.
  void Clear() {
    images_.clear();
    plainFile_.clear();
  }

 private:
  QPixmap IconPixmap(const std::string& extension, std::uint32_t flags, int pixels);

  std::map<std::string, FileTypeImages> images_;
  std::map<int, QPixmap> plainFile_;  // by size in pixels
};
