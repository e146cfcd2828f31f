/*
 * Implements the machine, file-type and MIME queries declared in the header by handing each one to
 * the platform layer, the icon helpers or Qt's MIME database. The memory class is worked out from
 * the total physical memory.
 */
#include "gui/config/system_queries.h"

#include <unistd.h>

#include <QMimeDatabase>

#include "gui/config/file_type_icons.h"
#include "gui/config/mime_aliases.h"
#include "platform/memory.h"

unsigned MemoryClassForBytes(std::uint64_t total) { return plat::MemoryClassForBytes(total); }

std::uint64_t GetTotalPhysicalMemory() { return plat::TotalPhysicalMemory(); }

unsigned GetMemoryClass() { return MemoryClassForBytes(GetTotalPhysicalMemory()); }

HICON GetIconForExtension(const std::string& extension) {
  if (extension.empty()) return nullptr;
  // Callers give the extension with its leading dot, and the dot is removed before the icon
  // lookup; an extension given without one is passed on unchanged.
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
