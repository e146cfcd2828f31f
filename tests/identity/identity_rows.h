#pragma once
// What every content-handler library must be: its plugin id, its type lists
// exactly as handed to SetTypes, and its integer properties with default,
// minimum, maximum and step, in the order the constructor defines them.

#include <vector>

namespace zvtest {

struct PropRow {
  const char* name;
  int defaultValue, min, max, step;
};

struct IdentityRow {
  const char* library;  // file name without ".so"
  const char* pluginId;
  const char* mimeTypes;
  const char* extensions;
  PropRow minSize;
  PropRow maxSize;
  std::vector<PropRow> further;
};

const std::vector<IdentityRow>& IdentityRows();

}  // namespace zvtest
