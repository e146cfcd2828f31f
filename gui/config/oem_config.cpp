/*
 * Implements the configuration tree. Each node registers with its parent when it is constructed
 * and unregisters when it is destroyed, so the parent's owned_ list and its three name indexes
 * follow node lifetimes. Lookups walk the indexes by name or by slash-separated path: the Find
 * variants answer null on a miss, while the Get variants report the miss through ShowOEMError and
 * end the process. A value holds one typed content at a time, and each setter clears the others.
 * Error reports go to the debug output, then to an installed handler or the default box.
 */
#include "gui/config/oem_config.h"

#include <unistd.h>

#include <QApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "gui/config/message_box_runner.h"
#include "platform/debug_output.h"

// ---------------------------------------------------------------- nodes

COEMConfigNode::COEMConfigNode(COEMConfigGroup* parent, std::string_view name, std::uint8_t kind)
    : name_(name), parent_(parent), kind_(kind) {
  // The parent takes ownership here: it records the node in owned_ and deletes it in Clear.
  if (parent_ != nullptr) parent_->AddChild(this);
}

COEMConfigNode::~COEMConfigNode() {
  if (parent_ != nullptr) parent_->RemoveChild(this);
}

std::string COEMConfigNode::GetPath() const {
  // The root's name is empty, so the root gives "/", its child Settings gives "//Settings" and a
  // value under that gives "//Settings/ButtonHeight".
  if (parent_ == nullptr) return "/" + name_;
  return parent_->GetPath() + "/" + name_;
}

// ---------------------------------------------------------------- values

COEMConfigValue::COEMConfigValue(COEMConfigGroup* parent, std::string_view name)
    : COEMConfigNode(parent, name, kValueKind) {}

const std::uint8_t* COEMConfigValue::GetBlob() const {
  return (type_ == kBlob && !blob_.empty()) ? blob_.data() : nullptr;
}

std::uint32_t COEMConfigValue::GetBlobSize() const {
  return type_ == kBlob ? static_cast<std::uint32_t>(blob_.size()) : 0;
}

void COEMConfigValue::SetString(std::string_view text) {
  blob_ = {};
  number_ = 0;
  text_.assign(text);
  type_ = kString;
}

void COEMConfigValue::SetInt(std::int32_t number) {
  blob_ = {};
  number_ = number;
  text_.clear();
  type_ = kInteger;
}

void COEMConfigValue::SetBool(int flag) {
  blob_ = {};
  number_ = flag != 0 ? 1 : 0;
  text_.clear();
  type_ = kFlag;
}

void COEMConfigValue::SetBlob(const void* bytes, std::uint32_t length) {
  text_.clear();
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // A null pointer or a zero length stores an empty blob, which GetBlob reports as null; number_
  // keeps the byte count.
  blob_ = (length != 0 && p != nullptr) ? std::vector<std::uint8_t>(p, p + length)
                                        : std::vector<std::uint8_t>{};
  number_ = static_cast<std::int32_t>(blob_.size());
  type_ = kBlob;
}

// ---------------------------------------------------------------- groups

COEMConfigGroup::COEMConfigGroup(COEMConfigGroup* parent, std::string_view name)
    : COEMConfigNode(parent, name, kGroupKind) {}

COEMConfigGroup::~COEMConfigGroup() { Clear(); }

COEMConfigGroup* COEMConfigGroup::CreateGroup(std::string_view name) {
  return new COEMConfigGroup(this, name);
}

COEMConfigValue* COEMConfigGroup::CreateValue(std::string_view name) {
  return new COEMConfigValue(this, name);
}

// owned_ takes every node, but each index takes a name only once: a second value "A" sits in
// owned_ alone, while lookups of "A" keep finding the first.
void COEMConfigGroup::AddChild(COEMConfigNode* node) {
  owned_.push_back(node);
  const std::string& name = node->GetName();
  children_.emplace(name, node);  // emplace keeps an existing entry
  (node->IsGroup() ? groups_ : values_).emplace(name, node);
}

void COEMConfigGroup::RemoveChild(COEMConfigNode* node) {
  auto it = std::find(owned_.rbegin(), owned_.rend(), node);
  // Clear deletes the last child each time, so searching from the back finds it at once; base() of
  // the following reverse iterator is the found element.
  if (it != owned_.rend()) owned_.erase(std::next(it).base());
  auto drop = [&](Index& index) {
    auto found = index.find(node->GetName());
    // Comparing found->second with node is what lets a later node of a taken name be removed
    // without unlinking the node that holds the name.
    if (found != index.end() && found->second == node) index.erase(found);
  };
  drop(children_);
  drop(node->IsGroup() ? groups_ : values_);
}

void COEMConfigGroup::Clear() {
  // Each child's destructor takes it out of owned_, so the loop advances.
  while (!owned_.empty()) delete owned_.back();
}

COEMConfigValue* COEMConfigGroup::FindValue(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : static_cast<COEMConfigValue*>(it->second);
}

COEMConfigGroup* COEMConfigGroup::FindGroup(std::string_view name) const {
  auto it = groups_.find(name);
  return it == groups_.end() ? nullptr : static_cast<COEMConfigGroup*>(it->second);
}

// Trace for "//Settings/ButtonHeight/": the leading slashes are skipped and "Settings" is looked
// up. Since more parts follow, it must be a group. The remaining "/ButtonHeight/" loses its slash
// and "ButtonHeight" is found. Only a slash follows, so that node is returned.
COEMConfigNode* COEMConfigGroup::FindNode(std::string_view path) const {
  const COEMConfigGroup* group = this;
  for (;;) {
    std::size_t first = path.find_first_not_of('/');
    if (first == std::string_view::npos) return const_cast<COEMConfigGroup*>(group);
    path.remove_prefix(first);
    std::size_t slash = path.find('/');
    auto it = group->children_.find(path.substr(0, slash));
    if (it == group->children_.end()) return nullptr;
    // Only trailing slashes left: this part was the last one.
    if (slash == std::string_view::npos ||
        path.find_first_not_of('/', slash) == std::string_view::npos) {
      return it->second;
    }
    // A value in the middle of a path cannot hold further parts, so the path names nothing.
    if (!it->second->IsGroup()) return nullptr;
    group = static_cast<const COEMConfigGroup*>(it->second);
    path.remove_prefix(slash);
  }
}

COEMConfigGroup* COEMConfigGroup::FindGroupByPath(std::string_view path) const {
  COEMConfigNode* node = FindNode(path);
  return (node != nullptr && node->IsGroup()) ? static_cast<COEMConfigGroup*>(node) : nullptr;
}

COEMConfigValue* COEMConfigGroup::FindValueByPath(std::string_view path) const {
  COEMConfigNode* node = FindNode(path);
  return (node != nullptr && !node->IsGroup()) ? static_cast<COEMConfigValue*>(node) : nullptr;
}

namespace {

[[noreturn]] void FailLookup(const COEMConfigGroup* group, const char* what,
                             std::string_view asked) {
  // For a miss of "Settings/Width" at the root, the text is "Missing OEM value :
  // //Settings/Width", because the root's path is "/".
  ShowOEMError(std::string(what) + group->GetPath() + "/" + std::string(asked));
  // Nothing may be saved or flushed on the way out: end at once.
  ::_exit(1);
}

template <typename T>
T* Strict(T* found, const COEMConfigGroup* group, const char* what, std::string_view asked) {
  if (found == nullptr) FailLookup(group, what, asked);
  return found;
}

constexpr const char kMissingValue[] = "Missing OEM value : ";
constexpr const char kMissingGroup[] = "Missing OEM group : ";

// Finds the previous node's place by name. For a later node of a taken name, iteration continues
// after the first node of that name. A node whose name this index lacks ends iteration with null.
template <typename T>
T* NextIn(const std::map<std::string, COEMConfigNode*, std::less<>>& index, const T* previous) {
  auto it = index.begin();
  if (previous != nullptr) {
    it = index.find(previous->GetName());
    if (it == index.end()) return nullptr;
    ++it;
  }
  return it == index.end() ? nullptr : static_cast<T*>(it->second);
}

}  // namespace

COEMConfigValue* COEMConfigGroup::GetValue(std::string_view name) const {
  return Strict(FindValue(name), this, kMissingValue, name);
}

COEMConfigGroup* COEMConfigGroup::GetGroup(std::string_view name) const {
  return Strict(FindGroup(name), this, kMissingGroup, name);
}

COEMConfigGroup* COEMConfigGroup::GetGroupByPath(std::string_view path) const {
  return Strict(FindGroupByPath(path), this, kMissingGroup, path);
}

COEMConfigValue* COEMConfigGroup::GetValueByPath(std::string_view path) const {
  return Strict(FindValueByPath(path), this, kMissingValue, path);
}

COEMConfigValue* COEMConfigGroup::NextValue(const COEMConfigValue* previous) const {
  return NextIn(values_, previous);
}

COEMConfigGroup* COEMConfigGroup::NextGroup(const COEMConfigGroup* previous) const {
  return NextIn(groups_, previous);
}

// ---------------------------------------------------------------- root

COEMConfig::COEMConfig() : COEMConfigGroup(nullptr, "") {}

COEMConfig::~COEMConfig() { Clear(); }

// ---------------------------------------------------------------- error box

namespace {

// A function-local static, so the handler exists before its first use whatever the initialisation
// order across files.
OEMErrorBox& InstalledBox() {
  static OEMErrorBox box;
  return box;
}

void DefaultBox(const std::string& text) {
  // qobject_cast succeeds only for a widget application; with a core-only application or none at
  // all, the text goes to standard error instead.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("OEM Error"),
                    QString::fromLocal8Bit(text.data(), static_cast<int>(text.size())),
                    QMessageBox::Ok);
    // The plain text format keeps path parts like "<b>" from being read as markup; the text itself
    // was decoded as local 8-bit.
    box.setTextFormat(Qt::PlainText);
    RunMessageBox(box);
    return;
  }
  std::fprintf(stderr, "OEM Error: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

OEMErrorBox SetOEMErrorBox(OEMErrorBox box) {
  return std::exchange(InstalledBox(), std::move(box));
}

void ShowOEMError(const std::string& text) {
  // The debug output is written first, whatever shows the box.
  plat::OutputDebugString(text);
  if (InstalledBox()) {
    InstalledBox()(text);
  } else {
    DefaultBox(text);
  }
}
