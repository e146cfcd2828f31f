/*
 * Holds the two configuration trees and portable mode, which a counted Initialize and Finalize
 * pair create and destroy, and builds the user tree from defaults, then the branding tree, then
 * the stored settings of whichever mode IsU3Environment chose at Initialize.
 */
#include "gui/config/util.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "gui/config/settings_store.h"

COEMConfig* OEMConfig = nullptr;
COEMConfig* UserConfig = nullptr;
bool U3Mode = false;

namespace {

constexpr const char kU3Variable[] = "U3_APP_DATA_PATH";
// Number of Initialize calls not yet matched by Finalize; a Finalize with none open does nothing.
int initCount = 0;

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable /proc/self/exe link the current folder "." is used, which GetDataDir turns
  // into "./".
  if (ec || exe.empty()) return ".";
  return exe.parent_path().string();
}

}  // namespace

void Util::Initialize() {
  if (initCount++ != 0) return;
  OEMConfig = new COEMConfig();
  UserConfig = new COEMConfig();
  U3Mode = IsU3Environment();
  ForgetSettingsFileState();
}

void Util::Finalize() {
  if (initCount == 0 || --initCount != 0) return;
  delete UserConfig;
  UserConfig = nullptr;
  delete OEMConfig;
  OEMConfig = nullptr;
}

bool IsU3Environment() {
  const char* value = std::getenv(kU3Variable);
  return value != nullptr && value[0] != '\0';
}

std::string GetDataDir() {
  const char* value = std::getenv(kU3Variable);
  std::string folder = (value != nullptr && value[0] != '\0') ? value : ProgramFolder();
  // For example "/opt/zv" becomes "/opt/zv/", while a value already ending in "/" is kept as it
  // is.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

bool LoadOEMConfig() { return OEMConfig->LoadFile(GetDataDir() + "ZV.OEM"); }

void CopyConfigGroup(COEMConfigGroup* destination, const COEMConfigGroup* source) {
  for (const COEMConfigValue* v = source->NextValue(nullptr); v != nullptr;
       v = source->NextValue(v)) {
    switch (v->GetType()) {
      case COEMConfigValue::kString:
        destination->CreateValue(v->GetName())->SetString(v->GetString());
        break;
      case COEMConfigValue::kInteger:
        destination->CreateValue(v->GetName())->SetInt(v->GetInt());
        break;
      case COEMConfigValue::kFlag:
        destination->CreateValue(v->GetName())->SetBool(v->GetBool());
        break;
      default:
        break;  // images stay in the branding tree
    }
  }
  for (const COEMConfigGroup* g = source->NextGroup(nullptr); g != nullptr;
       g = source->NextGroup(g)) {
    // Each source group gets a newly created group, so the copy recurses to any depth.
    CopyConfigGroup(destination->CreateGroup(g->GetName()), g);
  }
}

bool LoadUserConfig() {
  UserConfig->Clear();
  UserConfig->CreateGroup("Plugins");
  // The empty defaults make sure "UIState/DiskImageDir" has a node, which DiskImageDir and
  // StoreDiskImageDir reach through GetValueByPath.
  COEMConfigGroup* uiState = UserConfig->CreateGroup("UIState");
  for (const char* name : {"SearchForSelection", "SelectedPlugin", "DiskImageDir"}) {
    uiState->CreateValue(name)->SetString("");
  }
  CopyConfigGroup(UserConfig, OEMConfig);
  return U3Mode ? LoadUserConfigIni() : LoadUserConfigRegistry();
}

bool SaveUserConfig() { return U3Mode ? SaveUserConfigIni() : SaveUserConfigRegistry(); }
