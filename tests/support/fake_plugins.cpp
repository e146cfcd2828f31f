/*
 * The constructors name the fake plugins without registering them; the data source answers path
 * and display name with that name and has no icon.
 */
#include "tests/support/fake_plugins.h"

#include "plugin/text_buffer.h"

namespace zvtest {

FakeDataSource::FakeDataSource(CZorvanta* engine, std::string name) : CDSBase(engine) {
  Name = std::move(name);
}

void FakeDataSource::GetPath(char* buffer) { CopyToTextBuffer(buffer, Name); }

bool FakeDataSource::GetIcon(HICON* icon) {
  *icon = nullptr;
  return false;
}

bool FakeDataSource::GetDisplayName(char* buffer) {
  CopyToTextBuffer(buffer, Name);
  return true;
}

FakeContentHandler::FakeContentHandler(CZorvanta* engine, std::string name,
                                       const std::string& mimeTypes, const std::string& extensions)
    : CContentHandlerBase(engine) {
  Name = std::move(name);
  SetTypes(mimeTypes, extensions);
  // Every fake content handler carries the same MinSize and MaxSize integer properties, whatever
  // types it was given.
  AddIntProp("MinSize", 0, 0, 4096, 512);
  AddIntProp("MaxSize", 131072, 2048, 524288, 512);
}

FakePreviewHandler::FakePreviewHandler(CZorvanta* engine, std::string name) : CPlugin(engine) {
  Name = std::move(name);
}

}  // namespace zvtest
