#include "gui/config/system_queries.h"

#include <unistd.h>

#include <QMimeDatabase>

#include "gui/config/file_type_icons.h"
#include "gui/config/mime_aliases.h"

unsigned MemoryClassForBytes(std::uint64_t total) {
  constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
  unsigned memoryClass = 0;
  for (std::uint64_t bound : {64 * kMegabyte, 128 * kMegabyte, 256 * kMegabyte, 512 * kMegabyte}) {
    if (total < bound) return memoryClass;
    ++memoryClass;
  }
  return memoryClass;
}

std::uint64_t GetTotalPhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // 64-bit: a machine with more than 4 GB must not wrap round to class 0.
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

unsigned GetMemoryClass() { return MemoryClassForBytes(GetTotalPhysicalMemory()); }

HICON GetIconForExtension(const std::string& extension) {
  if (extension.empty()) return nullptr;
  const bool dotted = extension.front() == '.';
  return CreateFileTypeIcon(dotted ? extension.substr(1) : extension, kSmallIconPixels);
}

HICON GetShellDefaultIcon() { return plat::CreateIconHandle("drive-harddisk"); }

std::string GetExtensionForMimeType(const std::string& mimeType) {
  // Handlers name some types as the database does not; the alias table
  // gives the database's name.
  const QMimeType type =
      QMimeDatabase().mimeTypeForName(QString::fromStdString(FreedesktopMimeType(mimeType)));
  if (!type.isValid() || type.preferredSuffix().isEmpty()) return {};
  return "." + type.preferredSuffix().toStdString();
}
