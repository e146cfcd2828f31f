/*
 * Answers path, icon and display name from the fields a test sets, falling back to the source name
 * or to no icon, and ties engine registration to the object's lifetime.
 */
#include "tests/support/fake_drive_source.h"

#include "plugin/text_buffer.h"
#include "plugin/zorvanta.h"

namespace zvtest {

FakeDriveSource::FakeDriveSource(CZorvanta* engine, std::string name) : CDSBase(engine) {
  Name = std::move(name);
  if (engine != nullptr) {
    engine->AddDataSource(this);
    registered_ = true;
  }
}

FakeDriveSource::~FakeDriveSource() {
  // Only a source built with an engine was registered, so a standalone one never calls
  // RemoveDataSource.
  if (registered_) Owner->RemoveDataSource(this);
}

void FakeDriveSource::GetPath(char* buffer) { CopyToTextBuffer(buffer, path.empty() ? Name : path); }

bool FakeDriveSource::GetIcon(HICON* icon) {
  *icon = iconName.empty() ? nullptr : plat::CreateIconHandle(iconName);
  return *icon != nullptr;
}

bool FakeDriveSource::GetDisplayName(char* buffer) {
  if (displayNameFails) return false;
  CopyToTextBuffer(buffer, displayName.empty() ? Name : displayName);
  return true;
}

}  // namespace zvtest
