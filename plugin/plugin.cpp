/*
 * Implements CPlugin's property store. Two ordered maps keyed by name hold the integer and string
 * properties: AddIntProp and AddStrProp fill them, and the Get, Set, Has and Name operations that
 * the plugin base classes forward to read or change them. Each setter checks the value first,
 * stores it, and only then calls the matching Changed hook, so the hook sees the stored value.
 * Text answers are copied into the caller's buffer through CopyToTextBuffer. LogIgnored reports an
 * exception caught by Withdrawing through the owner's log.
 */
#include "plugin/plugin.h"

#include <iterator>

#include "plugin/no_throw.h"
#include "plugin/text_buffer.h"
#include "plugin/zorvanta.h"

namespace {

// The index-th key of an ordered map, walking from the first entry; negative
// indexes walk to the end.
template <typename Map>
const std::string* KeyAt(const Map& map, int index) {
  // Negative indexes are refused before the cast, so they cannot wrap to a huge size_t. std::next
  // then walks index steps from the first entry. For example, with 3 keys, index 3 gives null and
  // index 2 gives the third name in order.
  if (index < 0 || static_cast<std::size_t>(index) >= map.size()) return nullptr;
  return &std::next(map.begin(), index)->first;
}

}  // namespace

CPlugin::CPlugin(CZorvanta* owner) : Owner(owner) {}

CPlugin::~CPlugin() = default;

bool CPlugin::CheckStrPropValue(const char*, const char*) { return true; }
void CPlugin::StrPropChanged(const char*) {}
void CPlugin::IntPropChanged(const char*) {}
const char* CPlugin::GetName() { return Name.c_str(); }

void CPlugin::LogIgnored(const char* what) noexcept {
  // With no owner there is nowhere to log, so nothing is written.
  if (Owner == nullptr) return;
  // NoThrow keeps the noexcept promise: a throw while building the text or inside Log would
  // otherwise end the program.
  NoThrow([&] {
    // The plugin's own name serves as the category. For example, the name "Foo" and the text
    // "removing" log "Foo: an exception was thrown while removing - ignored".
    Owner->Log(Name.c_str(), 5,
               (Name + ": an exception was thrown while " + what + " - ignored").c_str());
  });
}

void CPlugin::AddIntProp(const char* name, int defaultValue, int min, int max, int step) {
  // operator[] creates the entry when it is absent and otherwise overwrites all five fields, which
  // makes a second call a redefinition that also resets the current value.
  CIntProp& p = IntProps[name];
  p.Default = defaultValue;
  p.Min = min;
  p.Max = max;
  p.Step = step;
  p.Value = defaultValue;
}

void CPlugin::AddStrProp(const char* name, const char* defaultValue) {
  CStrProp& p = StrProps[name];
  // A null default is stored as "", the same as SetStrProp does with a null value.
  p.Default = defaultValue ? defaultValue : "";
  p.Value = p.Default;
}

bool CPlugin::SetIntProp(const char* name, int value) {
  auto it = IntProps.find(name);
  if (it == IntProps.end()) return false;
  // Both bounds are inclusive. With Min 0 and Max 10, the value 10 is stored, while 11 is refused
  // without calling the hook.
  if (value < it->second.Min || value > it->second.Max) return false;
  it->second.Value = value;
  IntPropChanged(name);
  return true;
}

// One lookup serves all five integer getters. field is a pointer to the CIntProp member to copy,
// and *value is left untouched on every false answer.
bool CPlugin::GetIntField(const char* name, int* value, int CIntProp::*field) {
  if (value == nullptr) return false;
  auto it = IntProps.find(name);
  if (it == IntProps.end()) return false;
  *value = it->second.*field;
  return true;
}

bool CPlugin::GetIntProp(const char* n, int* v) { return GetIntField(n, v, &CIntProp::Value); }
bool CPlugin::GetIntPropDefault(const char* n, int* v) {
  return GetIntField(n, v, &CIntProp::Default);
}
bool CPlugin::GetIntPropMin(const char* n, int* v) { return GetIntField(n, v, &CIntProp::Min); }
bool CPlugin::GetIntPropMax(const char* n, int* v) { return GetIntField(n, v, &CIntProp::Max); }
bool CPlugin::GetIntPropStep(const char* n, int* v) { return GetIntField(n, v, &CIntProp::Step); }

bool CPlugin::HasIntProp(const char* name) { return IntProps.count(name) != 0; }

bool CPlugin::GetIntPropName(int index, char* name) {
  const std::string* key = KeyAt(IntProps, index);
  if (key == nullptr) return false;
  CopyToTextBuffer(name, *key);
  return true;
}

bool CPlugin::SetStrProp(const char* name, const char* value) {
  if (value == nullptr) value = "";
  // Validation runs before the name lookup, so CheckStrPropValue may be asked about a name that is
  // not defined; the lookup afterwards still refuses it.
  if (!IsValidStrProp(name, value)) return false;
  auto it = StrProps.find(name);
  if (it == StrProps.end()) return false;
  it->second.Value = value;
  StrPropChanged(name);
  return true;
}

bool CPlugin::GetStrProp(const char* name, char* value) {
  if (value == nullptr) return false;
  auto it = StrProps.find(name);
  if (it == StrProps.end()) return false;
  CopyToTextBuffer(value, it->second.Value);
  return true;
}

bool CPlugin::GetStrPropDefault(const char* name, char* value) {
  if (value == nullptr) return false;
  auto it = StrProps.find(name);
  if (it == StrProps.end()) return false;
  CopyToTextBuffer(value, it->second.Default);
  return true;
}

bool CPlugin::IsValidStrProp(const char* name, const char* value) {
  if (value == nullptr) value = "";
  // When no string property is defined, every value is invalid and the hook is not asked.
  if (StrProps.empty()) return false;
  return CheckStrPropValue(name, value);
}

bool CPlugin::HasStrProp(const char* name) { return StrProps.count(name) != 0; }

bool CPlugin::GetStrPropName(int index, char* name) {
  const std::string* key = KeyAt(StrProps, index);
  if (key == nullptr) return false;
  CopyToTextBuffer(name, *key);
  return true;
}
