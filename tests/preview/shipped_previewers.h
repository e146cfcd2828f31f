#pragma once
// The preview libraries of the program folder, loaded as the program loads
// them: the shipped ZVCORE.so into the global scope, and PV_PICTURE.so and
// PV_TEXTVIEW.so through its engine's LoadPVPlugin. Loaded once per process;
// the libraries stay loaded until it ends.

#include <string>
#include <vector>

class CPreviewHandler;
class CZorvanta;

namespace zvtest {

struct ShippedPreviewers {
  CZorvanta* engine = nullptr;      // the shipped core's engine
  CPreviewHandler* picture = nullptr;  // PV_QUENNL_IMAGE, or null when it did not load
  CPreviewHandler* text = nullptr;     // PV_QUENNL_ASCII, or null
  std::vector<std::string> loadLines;  // "[category] level text" logged while loading
  std::string error;                   // why the core could not be loaded
};

// The program folder that the build writes into.
std::string ProgramFolder();
const ShippedPreviewers& LoadShippedPreviewers();

}  // namespace zvtest
