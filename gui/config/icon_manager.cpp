/*
 * Maps the viewer's icon bits onto shell-style options and builds a file-type icon from them.
 * GetIcon reads Flags on each call, so changing Flags affects only later requests.
 */
#include "gui/config/icon_manager.h"

#include "gui/config/file_type_icons.h"

namespace {
constexpr std::uint32_t kShellSmallIcon = 0x1;
constexpr std::uint32_t kShellOpenIcon = 0x2;
constexpr std::uint32_t kShellLinkOverlay = 0x8000;
constexpr std::uint32_t kShellSelected = 0x10000;
}  // namespace

std::uint32_t CIconManager::ToShellFlags(std::uint8_t flags) {
  std::uint32_t shell = 0;
  // Bit 0 is inverted: a clear bit asks for the small icon. Example: flags 0x9 set no small bit,
  // so the icon is large, and add the open option 0x2.
  if ((flags & 0x1) == 0) shell |= kShellSmallIcon;
  if ((flags & 0x2) != 0) shell |= kShellSelected;
  if ((flags & 0x4) != 0) shell |= kShellLinkOverlay;
  if ((flags & 0x8) != 0) shell |= kShellOpenIcon;
  return shell;
}

HICON CIconManager::GetIcon(const std::string& extension) const {
  const std::uint32_t shell = ToShellFlags(static_cast<std::uint8_t>(Flags));
  HICON icon = CreateFileTypeIcon(
      extension, (shell & kShellSmallIcon) != 0 ? kSmallIconPixels : kLargeIconPixels);
  icon->selected = (shell & kShellSelected) != 0;
  icon->linkOverlay = (shell & kShellLinkOverlay) != 0;
  // Only folders have an open state; a file extension's icon stays as it is.
  if ((shell & kShellOpenIcon) != 0 && icon->themeName == "folder") icon->themeName = "folder-open";
  return icon;
}
