#pragma once
// The pictures of the branding tree: tool-button glyphs ("Buttons/..."),
// splash, about and placeholder pictures ("Graphics/..."), and the icons of
// file types and search groups. Nothing is cached: each call looks the
// value up and decodes its bytes again.

#include <QIcon>
#include <QImage>

class COEMConfigValue;
class QAbstractButton;
class QLabel;

// The icon in a blob value holding a Windows icon file (every size in it);
// a null icon when the value is null, not a blob, empty or no icon file.
QIcon CreateIconFromValue(const COEMConfigValue* value);

// The picture of the blob at the "/"-separated path in the branding tree;
// a null image when the path is missing, not a blob, empty, or the bytes
// cannot be decoded.
QImage LoadOEMBitmap(const char* path);

// Put the picture on a tool button or an image label; a missing or broken
// picture leaves the control as it was.
void LoadOEMGlyph(QAbstractButton* button, const char* path);
void LoadOEMPicture(QLabel* image, const char* path);
