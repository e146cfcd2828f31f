#pragma once
// The opening of a text file as the kind tests of the text handlers look at
// it: the first count bytes from the stream's position, up to the first NUL,
// in upper case.

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/stream_cursor.h"

namespace zv {

// False, with text untouched, when fewer than count bytes follow the
// stream's position.
inline bool ReadUpperTextHead(CDataStream* file, int count, std::string* text) {
  std::vector<char> head(static_cast<std::size_t>(count));
  StreamCursor cursor(file, file->GetPosition());
  if (!cursor.ReadBytes(head.data(), count)) return false;
  text->assign(head.data(), strnlen(head.data(), head.size()));
  for (char& c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return true;
}

}  // namespace zv
