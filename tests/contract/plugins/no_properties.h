#pragma once
// The property operations of an object that defines no property, over any
// interface that carries them: every query answers false, as the design asks.

namespace contract {

template <typename Interface>
class NoProperties : public Interface {
 public:
  bool SetIntProp(const char*, int) override { return false; }
  bool GetIntProp(const char*, int*) override { return false; }
  bool GetIntPropDefault(const char*, int*) override { return false; }
  bool GetIntPropMin(const char*, int*) override { return false; }
  bool GetIntPropMax(const char*, int*) override { return false; }
  bool GetIntPropStep(const char*, int*) override { return false; }
  bool HasIntProp(const char*) override { return false; }
  bool GetIntPropName(int, char*) override { return false; }
  bool SetStrProp(const char*, const char*) override { return false; }
  bool GetStrProp(const char*, char*) override { return false; }
  bool GetStrPropDefault(const char*, char*) override { return false; }
  bool IsValidStrProp(const char*, const char*) override { return false; }
  bool HasStrProp(const char*) override { return false; }
  bool GetStrPropName(int, char*) override { return false; }
};

}  // namespace contract
