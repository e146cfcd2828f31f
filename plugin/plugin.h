#pragma once
// CPlugin: the name and property sets that every plugin object carries. Each
// plugin base class (CDSBase, CContentHandlerBase, CPreviewBase) derives from
// its interface first and from CPlugin second, and forwards the fifteen named
// CPluginBase operations to the CPlugin operations of the same name.
//
// Property sets are ordered by comparing names byte by byte as unsigned values
// (a prefix first, case-sensitive), which is std::string's order. Refusals are
// a false answer only: no log line, nothing changed.

#include <map>
#include <string>

class CZorvanta;

class CPlugin {
 public:
  struct CIntProp {
    int Value = 0;
    int Default = 0;
    int Min = 0;
    int Max = 0;
    int Step = 0;
  };
  struct CStrProp {
    std::string Value;
    std::string Default;
  };

  explicit CPlugin(CZorvanta* owner);
  ~CPlugin();
  CPlugin(const CPlugin&) = delete;
  CPlugin& operator=(const CPlugin&) = delete;

  // Hooks for plugin classes; the defaults accept everything and do nothing.
  virtual bool CheckStrPropValue(const char* name, const char* value);
  virtual void StrPropChanged(const char* name);
  virtual void IntPropChanged(const char* name);
  virtual const char* GetName();

  // Defines (or redefines) an integer property; Value becomes the default. No
  // relation between the numbers is checked. Called by content-handler
  // constructors after they set the name.
  void AddIntProp(const char* name, int defaultValue, int min, int max, int step);
  // Defines (or redefines) a string property; the framework offers it although
  // no plugin of this system has one.
  void AddStrProp(const char* name, const char* defaultValue);

  bool SetIntProp(const char* name, int value);
  bool GetIntProp(const char* name, int* value);
  bool GetIntPropDefault(const char* name, int* value);
  bool GetIntPropMin(const char* name, int* value);
  bool GetIntPropMax(const char* name, int* value);
  bool GetIntPropStep(const char* name, int* value);
  bool HasIntProp(const char* name);
  bool GetIntPropName(int index, char* name);
  bool SetStrProp(const char* name, const char* value);
  bool GetStrProp(const char* name, char* value);
  bool GetStrPropDefault(const char* name, char* value);
  bool IsValidStrProp(const char* name, const char* value);
  bool HasStrProp(const char* name);
  bool GetStrPropName(int index, char* name);

  // Runs step, a call into the engine made while the object is withdrawn
  // from it (in a destructor): what it throws (the engine, or the program's
  // event handler behind it) is logged at level 5 as happening while what,
  // and never let out.
  template <typename F>
  void Withdrawing(const char* what, F&& step) noexcept {
    try {
      step();
    } catch (...) {
      LogIgnored(what);
    }
  }
  void LogIgnored(const char* what) noexcept;

  // Looked up by plain name without building a string: handlers read their
  // properties in every FindStart, at every block of a scan.
  std::map<std::string, CStrProp, std::less<>> StrProps;
  std::map<std::string, CIntProp, std::less<>> IntProps;
  CZorvanta* Owner;
  std::string Name;

 private:
  bool GetIntField(const char* name, int* value, int CIntProp::*field);
};

// Forwards the fifteen named CPluginBase operations of CLASS (which derives
// from a CPluginBase interface and from CPlugin) to its CPlugin part.
#define ZV_FORWARD_PLUGIN_OPERATIONS                                                         \
  const char* GetName() override { return CPlugin::Name.c_str(); }                           \
  bool SetIntProp(const char* n, int v) override { return CPlugin::SetIntProp(n, v); }       \
  bool GetIntProp(const char* n, int* v) override { return CPlugin::GetIntProp(n, v); }      \
  bool GetIntPropDefault(const char* n, int* v) override {                                   \
    return CPlugin::GetIntPropDefault(n, v);                                                 \
  }                                                                                          \
  bool GetIntPropMin(const char* n, int* v) override { return CPlugin::GetIntPropMin(n, v); } \
  bool GetIntPropMax(const char* n, int* v) override { return CPlugin::GetIntPropMax(n, v); } \
  bool GetIntPropStep(const char* n, int* v) override {                                      \
    return CPlugin::GetIntPropStep(n, v);                                                    \
  }                                                                                          \
  bool HasIntProp(const char* n) override { return CPlugin::HasIntProp(n); }                 \
  bool GetIntPropName(int i, char* n) override { return CPlugin::GetIntPropName(i, n); }     \
  bool SetStrProp(const char* n, const char* v) override { return CPlugin::SetStrProp(n, v); } \
  bool GetStrProp(const char* n, char* v) override { return CPlugin::GetStrProp(n, v); }     \
  bool GetStrPropDefault(const char* n, char* v) override {                                  \
    return CPlugin::GetStrPropDefault(n, v);                                                 \
  }                                                                                          \
  bool IsValidStrProp(const char* n, const char* v) override {                               \
    return CPlugin::IsValidStrProp(n, v);                                                    \
  }                                                                                          \
  bool HasStrProp(const char* n) override { return CPlugin::HasStrProp(n); }                 \
  bool GetStrPropName(int i, char* n) override { return CPlugin::GetStrPropName(i, n); }
