#pragma once
// The pictures of the default branding file, drawn by code at build time:
// tool-button glyphs (PNG with transparency), the splash, about and logo
// pictures (PNG), the preview placeholders (Windows bitmaps) and the icons of
// file types and search groups (Windows icon files with 16 and 32 pixel
// images). Nothing is taken from elsewhere.

#include <string>
#include <vector>

// Names of the files that WriteBrandingImages writes.
std::vector<std::string> BrandingImageNames();

// Writes every picture into folder (which must exist). False with *error on
// the first file that cannot be written.
bool WriteBrandingImages(const std::string& folder, std::string* error);
