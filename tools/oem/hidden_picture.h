#pragma once
// The about box's hidden picture: drawn here, encoded as JPEG, and written
// as a C++ source that the program embeds with every byte inverted.

#include <string>

// The picture as a JPEG file.
std::string HiddenPictureJpeg();

// A C++ source defining kHiddenPictureInverted (the JPEG bytes, each
// inverted) and kHiddenPictureSize; false with *error when it cannot be
// written.
bool WriteHiddenPictureSource(const std::string& path, std::string* error);
