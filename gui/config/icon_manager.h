#pragma once
// CIconManager: the icon that the desktop shows for files of an extension,
// in the size and state that Flags selects. It keeps no icons: every
// request makes a new handle that the caller owns and destroys.

#include <cstdint>
#include <string>

#include "platform/handles.h"

class CIconManager {
 public:
  // Bit 0 set: large icon, clear: small icon; bit 1: selected state; bit 2:
  // link emblem; bit 3: open state. Other bits mean nothing.
  std::uint32_t Flags = 0;

  // Options that the Windows shell takes for the flags (small icon 0x1 when
  // bit 0 is clear, selected 0x10000, link overlay 0x8000, open 0x2).
  static std::uint32_t ToShellFlags(std::uint8_t flags);

  // The icon of files named "." + extension; the extension is used as it
  // stands (no dot removed, no case change). Never null.
  HICON GetIcon(const std::string& extension) const;
};
