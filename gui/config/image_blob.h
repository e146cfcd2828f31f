#pragma once
// Decoding of the picture files that the branding tree carries as blobs.

#include <QImage>
#include <cstdint>

#include "platform/handles.h"

// Decodes a whole image file (Windows bitmap, JPEG, PNG, TIFF or GIF) into a
// new bitmap that the caller owns, or null. The bytes are only read. Writes
// the decoder's messages to the debug output, each as one line: for a
// JPEG, PNG, TIFF or GIF file "<word> biCompression OK: <type>" first, then
// on failure "<word> decoder INIT failed: Status <n>" (header) or
// "<word> decoder EXEC failed: Status <n>" (pixels), the word being JPEG
// (JPG for a failed execution), PNG or MISC; for bytes of no known format
// "JPEG decoder query failed: Status <n>". Windows bitmaps write nothing.
HBITMAP DecodeImageBlob(const std::uint8_t* bytes, std::uint32_t length);

// A copy of a bitmap as a Qt image (32-bit ARGB); null for a null bitmap.
QImage ImageFromBitmap(const ZvBitmap* bitmap);
