#pragma once
// Stand-ins for the Windows icon and bitmap handles that cross the library
// interfaces. A handle is owned by whoever receives it and is released with
// DestroyIcon / DeleteObject.

#include <cstdint>
#include <string>
#include <vector>

// An icon: a freedesktop icon-theme name, which the GUI turns into a
// picture. It names no file: a drive's or an image's icon comes from its
// kind, never from reading the medium.
struct ZvIcon {
  std::string themeName;
  int pixelSize = 0;         // size asked for; 0: the theme's default
  bool selected = false;     // drawn in the selected state
  bool linkOverlay = false;  // drawn with the link emblem
};
using HICON = ZvIcon*;

// A 32-bit bitmap: width × height pixels, 0xAARRGGBB, rows top-down, with the
// bit depth and resolution of the picture it was decoded from. No palette and
// no bottom-up rows ever cross a library boundary.
struct ZvBitmap {
  int width = 0;
  int height = 0;
  int sourceBitsPerPixel = 0;
  int xDpi = 0;
  int yDpi = 0;
  std::vector<std::uint32_t> pixels;
  // Frees the bitmap in the library that made it, which set this where it
  // allocated the bitmap; null: it was made with plain new in the caller's
  // own library.
  void (*release)(ZvBitmap* bitmap) = nullptr;
};
using HBITMAP = ZvBitmap*;

namespace plat {

// A new icon handle for a theme name; never null.
HICON CreateIconHandle(const std::string& themeName);
void DestroyIcon(HICON icon);
// Frees a bitmap through its maker's release function; null is ignored.
void DeleteObject(HBITMAP bitmap);

}  // namespace plat
