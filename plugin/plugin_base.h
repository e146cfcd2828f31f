#pragma once
// CPluginBase: the first sixteen virtual operations of every plugin object
// (data sources, content handlers, preview handlers). Their order is the
// contract between separately built libraries: never reorder or insert.
//
// Every text is NUL-terminated. Buffers that an operation fills carry no size:
// callers pass at least 1024 bytes, and the framework never writes more than
// 1023 characters and the terminator. Query operations write their
// out-parameter only when they answer true.

class CPluginBase {
 public:
  // Plugin objects are deleted through this by whoever created them.
  virtual ~CPluginBase() {}

  // The object's identifier; the key of the engine's registries. Valid while
  // the object lives.
  virtual const char* GetName() = 0;

  // Sets an integer property. False when it is not defined or value lies
  // outside [Min, Max]; nothing changes then.
  virtual bool SetIntProp(const char* name, int value) = 0;
  // Current value / default / lower bound / upper bound / editor step. False
  // when value is null or the property is not defined.
  virtual bool GetIntProp(const char* name, int* value) = 0;
  virtual bool GetIntPropDefault(const char* name, int* value) = 0;
  virtual bool GetIntPropMin(const char* name, int* value) = 0;
  virtual bool GetIntPropMax(const char* name, int* value) = 0;
  virtual bool GetIntPropStep(const char* name, int* value) = 0;
  virtual bool HasIntProp(const char* name) = 0;
  // The index-th integer property name in name order (from 0) into a buffer
  // of 1024 bytes; false for any index outside the set.
  virtual bool GetIntPropName(int index, char* name) = 0;

  // String properties; a null value counts as "".
  virtual bool SetStrProp(const char* name, const char* value) = 0;
  virtual bool GetStrProp(const char* name, char* value) = 0;
  virtual bool GetStrPropDefault(const char* name, char* value) = 0;
  virtual bool IsValidStrProp(const char* name, const char* value) = 0;
  virtual bool HasStrProp(const char* name) = 0;
  virtual bool GetStrPropName(int index, char* name) = 0;
};
