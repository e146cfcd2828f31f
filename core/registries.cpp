// The engine's registries of plugin objects, keyed by their names.
#include <iterator>
#include <string>

#include "core/zorvanta.h"
#include "plugin/content_handler.h"
#include "plugin/data_source.h"
#include "plugin/event_handler.h"
#include "plugin/preview_handler.h"

namespace ZV {
namespace {

// The index-th value in name order, walking from the first entry; null past
// the end and for negative indexes.
template <typename T>
T* ValueAt(const std::map<std::string, T*>& registry, int index) {
  // Both bounds are checked before std::next, since advancing a map iterator past end() is
  // undefined. For example, with a size of 3, an index of 3 or -1 gives null. The cast comes after
  // the negative check, so it cannot wrap.
  if (index < 0 || static_cast<std::size_t>(index) >= registry.size()) return nullptr;
  // std::next walks the map node by node, so fetching index i costs i steps. A caller looping over
  // every index walks the map quadratically.
  return std::next(registry.begin(), index)->second;
}

// Keeps value under key, or forgets key for a null value.
template <typename K, typename V>
void Announce(std::map<K*, V*>& announced, K* key, V* value) {
  if (value != nullptr)
    announced[key] = value;
  else
    announced.erase(key);
}

// Returns the value Announce kept under key, or null when none is kept. It uses find, so a lookup
// never inserts an entry the way operator[] would.
template <typename K, typename V>
V* Announced(const std::map<K*, V*>& announced, K* key) {
  auto it = announced.find(key);
  return it == announced.end() ? nullptr : it->second;
}

}  // namespace

CZorvanta::CZorvanta() = default;
CZorvanta::~CZorvanta() = default;

// Every notification in this file checks EventHandler_ first, so setting null silences all
// registry events.
void CZorvanta::SetEventHandler(CEventHandler* handler) { EventHandler_ = handler; }

// The count and index getters follow each map's key order, so index 0 is the lowest name in
// std::string comparison.
int CZorvanta::GetContentHandlerCount() { return static_cast<int>(ContentHandlers_.size()); }
CContentHandler* CZorvanta::GetContentHandler(int index) { return ValueAt(ContentHandlers_, index); }
int CZorvanta::GetPreviewHandlerCount() { return static_cast<int>(PreviewHandlers_.size()); }
CPreviewHandler* CZorvanta::GetPreviewHandler(int index) { return ValueAt(PreviewHandlers_, index); }
int CZorvanta::GetDataSourceCount() { return static_cast<int>(DataSources_.size()); }
CDataSource* CZorvanta::GetDataSource(int index) { return ValueAt(DataSources_, index); }

// Looks up an exact match on the name converted to std::string. Returns null when no source has
// that name.
CDataSource* CZorvanta::FindDataSource(const char* name) {
  auto it = DataSources_.find(name);
  return it == DataSources_.end() ? nullptr : it->second;
}

// The key is the name GetName returns now. A second source with a name already present is logged
// at level 4 and dropped. The event handler hears only of sources actually inserted.
void CZorvanta::AddDataSource(CDataSource* source) {
  std::string name = source->GetName();
  if (!DataSources_.emplace(name, source).second) {
    Log(kCoreCategory, 4, ("DataSource " + name + " already added - can't reregister").c_str());
    return;
  }
  if (EventHandler_) EventHandler_->DataSourceAdded(source);
}

void CZorvanta::DataSourceChanged(CDataSource* source) {
  // Unlike ContentHandlerChanged, this forwards any source without checking that it is registered.
  if (EventHandler_) EventHandler_->DataSourceChanged(source);
}

void CZorvanta::RemoveDataSource(CDataSource* source) {
  std::string name = source->GetName();
  // Removal goes by name, not pointer: a different object reporting a registered name erases that
  // entry. The event then receives the pointer passed in.
  if (DataSources_.erase(name) == 0) {
    Log(kCoreCategory, 4, ("DataSource " + name + " not registered - can't unregister").c_str());
    return;
  }
  if (EventHandler_) EventHandler_->DataSourceRemoved(source);
}

void CZorvanta::RegisterContentHandler(CContentHandler* handler) {
  std::string name = handler->GetName();
  if (!ContentHandlers_.emplace(name, handler).second) {
    Log(kCoreCategory, 4,
        ("Content Handler " + name + " already registered - can't reregister").c_str());
    return;
  }
  if (EventHandler_) EventHandler_->ContentHandlerAdded(handler);
}

void CZorvanta::ContentHandlerChanged(CContentHandler* handler) {
  std::string name = handler->GetName();
  // Change events reach the event handler only for a registered name. Unknown names are logged at
  // level 4 and dropped.
  if (ContentHandlers_.count(name) == 0) {
    Log(kCoreCategory, 4,
        ("Content Handler " + name + " not registered - can't handle change events").c_str());
    return;
  }
  Log(kCoreCategory, 1, ("Content Handler " + name + " change").c_str());
  if (EventHandler_) EventHandler_->ContentHandlerChanged(handler);
}

void CZorvanta::UnregisterContentHandler(CContentHandler* handler) {
  std::string name = handler->GetName();
  auto it = ContentHandlers_.find(name);
  if (it == ContentHandlers_.end()) {
    Log(kCoreCategory, 4,
        ("Content Handler " + name + " not registered - can't unregister").c_str());
    return;
  }
  Log(kCoreCategory, 2, ("Content Handler " + name + " unregistered").c_str());
  // The GUI rebuilds its list from the registry during the event, so the
  // leaving handler is still in it then.
  if (EventHandler_) EventHandler_->ContentHandlerRemoved(handler);
  // After the event, the handler also loses its start declaration. A handler registered again has
  // none until SetStartDeclaration is called anew.
  ContentHandlers_.erase(name);
  StartDeclarations_.erase(handler);
}

// Unlike the other registrations, no event is sent here, and PreviewHandlerChanged below does
// nothing.
void CZorvanta::RegisterPreviewHandler(CPreviewHandler* handler) {
  std::string name = handler->GetName();
  if (!PreviewHandlers_.emplace(name, handler).second) {
    Log(kCoreCategory, 4,
        ("Preview Handler " + name + " already registered - can't reregister").c_str());
  }
}

void CZorvanta::PreviewHandlerChanged(CPreviewHandler*) {}

void CZorvanta::UnregisterPreviewHandler(CPreviewHandler* handler) {
  std::string name = handler->GetName();
  if (PreviewHandlers_.count(name) == 0) {
    Log(kCoreCategory, 4,
        ("Preview Handler " + name + " not registered - can't unregister").c_str());
    return;
  }
  Log(kCoreCategory, 2, ("Preview Handler " + name + " unregistered").c_str());
  PreviewHandlers_.erase(name);
  // Dropping the thumbnailer keyed by this pointer makes GetThumbnailer answer null for it
  // afterwards.
  Thumbnailers_.erase(handler);
}

void CZorvanta::SetStartDeclaration(CContentHandler* handler, CStartDeclaration* declaration) {
  // A null declaration erases the entry, so StartDeclaration then answers null, the same as when
  // nothing was ever set.
  Announce(StartDeclarations_, handler, declaration);
}

CStartDeclaration* CZorvanta::StartDeclaration(CContentHandler* handler) const {
  return Announced(StartDeclarations_, handler);
}

void CZorvanta::SetThumbnailer(CPreviewHandler* previewer, CThumbnailer* thumbnailer) {
  Announce(Thumbnailers_, previewer, thumbnailer);
}

CThumbnailer* CZorvanta::GetThumbnailer(CPreviewHandler* previewer) {
  return Announced(Thumbnailers_, previewer);
}

bool CZorvanta::ScanGaveUpDrive(std::int64_t* lastSector) {
  if (!ScanGaveUp_) return false;
  // lastSector is written only when the flag is set and the pointer is non-null. Otherwise the
  // caller's value is left as it was.
  if (lastSector != nullptr) *lastSector = ScanGaveUpSector_;
  return true;
}

std::int64_t CZorvanta::FileRecoveredNotKept(const char** why) {
  // The reason is cleared on every call and the returned pointer points into NotKeptWhy_, so it
  // stays valid only until the next call. Without a counter set, the answer is 0 bytes with an
  // empty reason.
  NotKeptWhy_.clear();
  const std::int64_t bytes = NotKeptCount_ ? NotKeptCount_(&NotKeptWhy_) : 0;
  if (why != nullptr) *why = NotKeptWhy_.c_str();
  return bytes;
}

}  // namespace ZV
