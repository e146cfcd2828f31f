/*
 * Moves plugin properties between a plugin and its group "Plugins/<id>" in UserConfig. PluginGroup
 * finds or creates that group, or logs and answers null when a value already takes the name. Both
 * operations walk the integer names and then the string names by index until the name getter
 * answers false. Apply hands stored values to the plugin's setters, while Store copies the
 * getters' answers into the group.
 */
#include "gui/options/plugin_properties.h"

#include <string>

#include "gui/config/util.h"
#include "gui/options/main_engine.h"
#include "plugin/plugin_base.h"
#include "plugin/text_buffer.h"

namespace {

constexpr char kPluginsGroup[] = "Plugins";

// A text buffer of the size the property operations expect, emptied.
struct TextBuffer {
  // The "= {}" zeroes every byte, so the buffer starts as an empty, terminated text.
  char text[kTextBufferSize] = {};
};

// The plugin's group in the user settings, created when missing; null when
// "Plugins" holds a value under the plugin's identifier, which is logged.
COEMConfigGroup* PluginGroup(CPluginBase* plugin) {
  const std::string id = plugin->GetName();
  const std::string path = std::string(kPluginsGroup) + "/" + id;
  // FindNode is used so that a value and a group under the same path can be told apart.
  const COEMConfigNode* node = UserConfig->FindNode(path);
  if (node != nullptr && !node->IsGroup()) {
    LogToMainEngine(kOptionsLogCategory, kStrayValueLogLevel,
                    path + " is a value, not a group: settings of " + id +
                        " neither applied nor stored");
    return nullptr;
  }
  // A group is created only when nothing is there, so GetGroupByPath finds either the new group or
  // the existing one.
  if (node == nullptr) UserConfig->GetGroup(kPluginsGroup)->CreateGroup(id);
  return UserConfig->GetGroupByPath(path);
}

void ReportRefusal(const std::string& id, const char* kind, const char* name,
                   const std::string& value) {
  LogToMainEngine(kOptionsLogCategory, kRefusalLogLevel,
                  "Couldn't set " + id + " " + kind + " property " + name + " to " + value);
}

}  // namespace

void ApplyStoredPluginProperties(CPluginBase* plugin, bool reportRefusals) {
  COEMConfigGroup* group = PluginGroup(plugin);
  if (group == nullptr) return;
  const std::string id = plugin->GetName();

  TextBuffer name;
  // The one name buffer is overwritten at every index, and the loop stops at the first index whose
  // name the plugin does not give.
  for (int index = 0; plugin->GetIntPropName(index, name.text); ++index) {
    const COEMConfigValue* stored = group->FindValue(name.text);
    if (stored == nullptr) continue;
    const int value = stored->GetInt();
    // The setter runs before reportRefusals is tested, so the value is offered whether or not
    // refusals are reported.
    if (!plugin->SetIntProp(name.text, value) && reportRefusals) {
      ReportRefusal(id, "integer", name.text, std::to_string(value));
    }
  }
  for (int index = 0; plugin->GetStrPropName(index, name.text); ++index) {
    const COEMConfigValue* stored = group->FindValue(name.text);
    if (stored == nullptr) continue;
    const std::string& value = stored->GetString();
    // With a 1024-byte buffer, a 1023-byte text fits together with its terminator but 1024 bytes
    // do not; the || then skips SetStrProp altogether.
    const bool fits = value.size() < kTextBufferSize;
    if ((!fits || !plugin->SetStrProp(name.text, value.c_str())) && reportRefusals) {
      ReportRefusal(id, "string", name.text, value);
    }
  }
}

void StorePluginProperties(CPluginBase* plugin) {
  COEMConfigGroup* group = PluginGroup(plugin);
  if (group == nullptr) return;

  auto valueNamed = [group](const char* name) {
    COEMConfigValue* value = group->FindValue(name);
    // An existing value is reused and overwritten by SetInt or SetString below, whatever type it
    // held before.
    return value != nullptr ? value : group->CreateValue(name);
  };
  TextBuffer name;
  for (int index = 0; plugin->GetIntPropName(index, name.text); ++index) {
    int value = 0;
    if (plugin->GetIntProp(name.text, &value)) valueNamed(name.text)->SetInt(value);
  }
  for (int index = 0; plugin->GetStrPropName(index, name.text); ++index) {
    // A fresh zeroed buffer for each property means a getter's text never mixes with the previous
    // property's text.
    TextBuffer value;
    if (plugin->GetStrProp(name.text, value.text)) valueNamed(name.text)->SetString(value.text);
  }
}
