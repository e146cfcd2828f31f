/*
 * Allocates icon handles with new and deletes them; a bitmap is freed by its own release function
 * when set, else by delete.
 */
#include "platform/handles.h"

namespace plat {

HICON CreateIconHandle(const std::string& themeName) {
  return new ZvIcon{themeName};
}

void DestroyIcon(HICON icon) { delete icon; }

void DeleteObject(HBITMAP bitmap) {
  if (bitmap == nullptr) return;
  if (bitmap->release != nullptr) {
    bitmap->release(bitmap);
  } else {
    delete bitmap;
  }
}

}  // namespace plat
