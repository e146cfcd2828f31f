#pragma once
// The configuration tree: groups and typed values addressed by name or by a
// "/"-separated path. One class family holds both of the program's trees:
// the branding tree read from the branding file and the user settings tree.
//
// Names and texts are byte strings. Names compare byte by byte as unsigned
// values, a name sorting before every longer name that begins with it, and
// case counts. A group keeps three indexes (all children, child groups, child
// values) in that order; where an index already holds a name it keeps the
// node that took the name first, so every lookup, path and iteration finds
// that first node. A later node of a taken name is still owned by the group
// and destroyed with it, and its destruction never touches the entries of
// the node that holds the name.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class COEMConfigGroup;

class COEMConfigNode {
 public:
  static constexpr std::uint8_t kValueKind = 0;
  static constexpr std::uint8_t kGroupKind = 1;

  virtual ~COEMConfigNode();
  COEMConfigNode(const COEMConfigNode&) = delete;
  COEMConfigNode& operator=(const COEMConfigNode&) = delete;

  const std::string& GetName() const { return name_; }
  COEMConfigGroup* GetParent() const { return parent_; }
  std::uint8_t GetKind() const { return kind_; }
  bool IsGroup() const { return kind_ == kGroupKind; }

  // "/" + name for a node without parent (so "/" for a root), else the
  // parent's path, "/" and the name: //Settings/ButtonHeight.
  std::string GetPath() const;

 protected:
  // Registers the node with parent (when there is one).
  COEMConfigNode(COEMConfigGroup* parent, std::string_view name, std::uint8_t kind);

 private:
  std::string name_;
  COEMConfigGroup* parent_;
  std::uint8_t kind_;
};

class COEMConfigValue : public COEMConfigNode {
 public:
  // Value type codes, as the branding file and the stores know them.
  enum Type : std::uint32_t { kString = 1, kInteger = 2, kFlag = 3, kBlob = 4 };

  std::uint32_t GetType() const { return type_; }

  // Each getter answers its neutral result (empty, 0, false, null) when the
  // value is of another type; nothing is converted.
  const std::string& GetString() const { return text_; }
  std::int32_t GetInt() const { return type_ == kInteger ? number_ : 0; }
  bool GetBool() const { return type_ == kFlag && number_ != 0; }
  // The blob's bytes, owned by the value; null unless a blob of length > 0.
  const std::uint8_t* GetBlob() const;
  std::uint32_t GetBlobSize() const;

  // Each setter sets the type together with the whole content.
  void SetString(std::string_view text);
  void SetInt(std::int32_t number);
  void SetBool(int flag);  // any non-zero argument stores 1
  void SetBlob(const void* bytes, std::uint32_t length);

 private:
  friend class COEMConfigGroup;
  // A new value is the integer 0.
  COEMConfigValue(COEMConfigGroup* parent, std::string_view name);

  std::uint32_t type_ = kInteger;
  std::string text_;
  std::int32_t number_ = 0;
  std::vector<std::uint8_t> blob_;
};

class COEMConfigGroup : public COEMConfigNode {
 public:
  ~COEMConfigGroup() override;

  // Always make a new node, also under a taken name (see the file comment);
  // callers that want one node of a name look it up first. The tree owns it.
  COEMConfigGroup* CreateGroup(std::string_view name);
  COEMConfigValue* CreateValue(std::string_view name);

  // Lenient lookups: null when missing.
  COEMConfigValue* FindValue(std::string_view name) const;
  COEMConfigGroup* FindGroup(std::string_view name) const;
  // A path is split at "/"; leading, trailing and repeated slashes count
  // as none. Each part is looked up among all children; an empty path names
  // this group itself.
  COEMConfigNode* FindNode(std::string_view path) const;
  COEMConfigGroup* FindGroupByPath(std::string_view path) const;
  COEMConfigValue* FindValueByPath(std::string_view path) const;

  // Strict lookups for entries that the program requires: never null. A
  // miss reports "Missing OEM value : " or "Missing OEM group : ", this
  // group's path, "/" and the argument as passed (ShowOEMError), then ends
  // the process at once with exit code 1, saving nothing.
  COEMConfigValue* GetValue(std::string_view name) const;
  COEMConfigGroup* GetGroup(std::string_view name) const;
  COEMConfigGroup* GetGroupByPath(std::string_view path) const;
  COEMConfigValue* GetValueByPath(std::string_view path) const;

  // Iteration in name order: null gives the first, else the entry after the
  // one of the given node's name; null after the last, and null when the
  // index holds no entry of that name.
  COEMConfigValue* NextValue(const COEMConfigValue* previous) const;
  COEMConfigGroup* NextGroup(const COEMConfigGroup* previous) const;

  // Destroys every child with its subtree.
  void Clear();

  // Node registration; called only from node construction and destruction.
  void AddChild(COEMConfigNode* node);
  void RemoveChild(COEMConfigNode* node);

 protected:
  COEMConfigGroup(COEMConfigGroup* parent, std::string_view name);

 private:
  using Index = std::map<std::string, COEMConfigNode*, std::less<>>;

  Index children_;
  Index groups_;
  Index values_;
  // Every child in creation order, those that no index holds included.
  std::vector<COEMConfigNode*> owned_;
};

// A root: empty name, no parent.
class COEMConfig : public COEMConfigGroup {
 public:
  // Branding files larger than this are refused unread.
  static constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;

  COEMConfig();
  ~COEMConfig() override;

  // Reads a whole branding file (format in oem_file.h) into this tree. A
  // file whose header is wrong leaves the tree as it was; any other fault
  // (a record cut short, a length past the end, a kind above 4, groups
  // nested too deep, the trailer missing) leaves the tree empty. True when
  // the whole file was read.
  bool Load(std::span<const std::uint8_t> bytes);
  // The same for the file at path; false, the tree unchanged, when it cannot
  // be read or is larger than kMaxFileBytes.
  bool LoadFile(const std::string& path);
};

// Reports a fatal branding error: the text goes to the debugger output, then
// to a modal error box captioned "OEM Error" with an OK button; returns when
// the box is closed.
void ShowOEMError(const std::string& text);

// Replaces what shows the error box (tests install one that records the text
// and never blocks); an empty function restores the default. Returns the
// previous one. The default shows a Qt message box through RunMessageBox
// (message_box_runner.h) when a QApplication runs, else writes "OEM Error: "
// and the text to standard error.
using OEMErrorBox = std::function<void(const std::string& text)>;
OEMErrorBox SetOEMErrorBox(OEMErrorBox box);
