#pragma once
// One scan of one medium with every content handler the engine has loaded:
// what it delivered, how long the engine took and how long saving the
// files took.

#include <cstdint>
#include <string>

#include "shapes.h"

class CZorvanta;

namespace rhbench {

struct ScanFigures {
  std::int64_t files = 0;
  std::int64_t bytes = 0;     // the delivered files' sizes
  double scanSeconds = 0;     // the scan without the saving of files
  double writeSeconds = 0;    // saving the files (create, copy, close, remove)
  bool completed = false;     // the scan read every block
  bool cut = false;           // cancelled at the time limit
};

// Scans medium, written to image, with engine. With a folder, every file
// delivered is saved there as the program saves it (a new file, the
// stream's bytes copied) and then removed, so that a medium writing many
// times its size never fills the disk; without one only its size is
// counted. The scan is cancelled once it has run limitSeconds (0: no
// limit).
ScanFigures ScanMedium(CZorvanta& engine, const Bytes& medium, const std::string& image,
                       const std::string& folder, double limitSeconds);

}  // namespace rhbench
