/*
 * Turns blob values of the branding tree into Qt pictures. FindBlob screens each value so that
 * only a non-empty blob with real bytes reaches a decoder. CreateIconFromValue reads such a blob
 * with Qt's icon reader. LoadOEMBitmap passes the blob to DecodeImageBlob and converts the
 * resulting bitmap into a QImage. LoadOEMGlyph and LoadOEMPicture apply that image only when it is
 * not null.
 */
#include "gui/config/branding_images.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <algorithm>
#include <memory>

#include "gui/config/image_blob.h"
#include "gui/config/util.h"

namespace {

// Returns the value itself when it is a blob with a non-zero size and a non-null pointer, and null
// otherwise, so each caller needs only one check.
const COEMConfigValue* FindBlob(const COEMConfigValue* value) {
  if (value == nullptr || value->GetType() != COEMConfigValue::kBlob || value->GetBlobSize() == 0 ||
      value->GetBlob() == nullptr) {
    return nullptr;
  }
  return value;
}

}  // namespace

QIcon CreateIconFromValue(const COEMConfigValue* value) {
  if (FindBlob(value) == nullptr) return {};
  // fromRawData wraps the blob's bytes without copying them, so the buffer, reader and array must
  // not outlive the value; they are used only within this call.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(value->GetBlob()),
                                             static_cast<qsizetype>(value->GetBlobSize()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  QIcon icon;
  // An icon file holds one picture per size; the icon keeps them all.
  const int count = std::max(reader.imageCount(), 1);
  for (int index = 0; index < count; ++index) {
    // Image 0 is read from where the reader already stands, and each later image needs a jump. A
    // failed jump or a null read ends the loop, and the icon keeps the sizes read so far.
    if (index > 0 && !reader.jumpToImage(index)) break;
    const QImage image = reader.read();
    if (image.isNull()) break;
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

QImage LoadOEMBitmap(const char* path) {
  const COEMConfigValue* value = FindBlob(OEMConfig->FindValueByPath(path));
  if (value == nullptr) return {};
  // The unique_ptr frees the decoded bitmap with plat::DeleteObject once ImageFromBitmap has
  // produced its QImage.
  std::unique_ptr<ZvBitmap, void (*)(HBITMAP)> bitmap(
      DecodeImageBlob(value->GetBlob(), value->GetBlobSize()), plat::DeleteObject);
  return ImageFromBitmap(bitmap.get());
}

void LoadOEMGlyph(QAbstractButton* button, const char* path) {
  const QImage image = LoadOEMBitmap(path);
  if (image.isNull()) return;
  button->setIcon(QIcon(QPixmap::fromImage(image)));
  // The icon size follows the picture, so the glyph is shown at its own size rather than the
  // button's default.
  button->setIconSize(image.size());
}

void LoadOEMPicture(QLabel* label, const char* path) {
  const QImage image = LoadOEMBitmap(path);
  if (image.isNull()) return;
  label->setPixmap(QPixmap::fromImage(image));
}
