// The file-type list and the "Search for" groups of the main window. The
// rules live in gui/filetypes/file_type_list.h; this file fills the widgets.

#include <QComboBox>
#include <QListWidget>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include "gui/config/branding_images.h"
#include "gui/config/language.h"
#include "gui/config/util.h"
#include "gui/filetypes/file_type_list.h"
#include "gui/main/form_main.h"
#include "plugin/content_handler.h"
#include "plugin/zorvanta.h"

namespace {

// Fills the main window's file-type check list from the MIME types of the engine's content
// handlers, and fills the "Search for" combo box from the OEM configuration's search groups.
// BuildFileTypeList rebuilds the list, refills the groups, restores the remembered group and
// applies it through CBSearchForChange, which saves that choice and sets the checks from the
// group's masks. While a TFileTypeRebuildScope lives, rebuilds are only noted, and the outermost
// scope runs one at its end. The settingChecks_ flag marks check changes made by code, so only the
// user's clicks reach CLBFileTypesClickCheck, which stores them per group in the user
// configuration.
constexpr int kRowHeight = 16;
// Pixels of indent per depth level of a search group: depth 2 starts 24 pixels further right.
constexpr int kIndentStep = 12;
// The caption is shown instead of the item text, which stays the MIME type so that FileTypes()
// reads MIME types.
constexpr int kCaptionRole = Qt::UserRole + 1;
constexpr int kIconRole = Qt::UserRole + 2;
// Written by FillSearchFor and read by TSearchForDelegate; Qt::UserRole itself holds the group's
// image index.
constexpr int kDepthRole = Qt::UserRole + 3;

// A line of the file-type list: the check box, a 16-pixel icon square and
// the caption right after it. The item's text stays the MIME type.
class TFileTypeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Keeps the default width and takes the height from FileTypeRowHeight; with uniform item sizes
  // set on the list, every row gets this height.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(),
                 FileTypeRowHeight(option.fontMetrics.height()));
  }

 protected:
  // The base class fills the option from the display role, the MIME type; the caption and icon
  // roles then replace its text and icon, and the decoration flag and size make the style lay out
  // a 16×16 icon square.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = index.data(kCaptionRole).toString();
    option->icon = index.data(kIconRole).value<QIcon>();
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(kRowHeight, kRowHeight);
  }
};

// A search group of the combo box's list, indented one step per depth.
class TSearchForDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Only the painted rectangle moves right, by depth × kIndentStep (depth 1 gives 12 pixels); the
  // size hint stays the base one.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    indented.rect.adjust(index.data(kDepthRole).toInt() * kIndentStep, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }
};

// One function-local static shared by the combo box methods; its order is the order of
// CBSearchFor's rows, so a current index maps straight into it. FillSearchFor replaces it.
std::vector<SearchGroupEntry>& SearchGroupEntries() {
  static std::vector<SearchGroupEntry> entries;
  return entries;
}

}  // namespace

// While the depth is above zero, BuildFileTypeList only sets rebuildPending_.
TFileTypeRebuildScope::TFileTypeRebuildScope(TFormMain* window) : window_(window) {
  ++window_->rebuildScopeDepth_;
}

// Only the outermost scope acts, and only if a rebuild was asked for; however many were asked, one
// rebuild runs. The flag is cleared first, and the depth is already zero, so that rebuild runs at
// once.
TFileTypeRebuildScope::~TFileTypeRebuildScope() {
  if (--window_->rebuildScopeDepth_ != 0 || !window_->rebuildPending_) return;
  window_->rebuildPending_ = false;
  window_->BuildFileTypeList();
}

void TFormMain::SetUpFileTypeControls() {
  CLBFileTypes->setItemDelegate(new TFileTypeDelegate(CLBFileTypes));
  CLBFileTypes->setUniformItemSizes(true);
  // itemChanged also fires when code sets a check state, so those changes are filtered out by
  // settingChecks_.
  connect(CLBFileTypes, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!settingChecks_) CLBFileTypesClickCheck(item);
  });
  // FillSearchFor casts the model back to QStandardItemModel, so the combo box must keep this
  // model.
  CBSearchFor->setModel(new QStandardItemModel(CBSearchFor));
  CBSearchFor->setItemDelegate(new TSearchForDelegate(CBSearchFor));
  CBSearchFor->setIconSize(QSize(kRowHeight, kRowHeight));
  // Only the user's pick: the rebuild selects and applies by itself.
  connect(CBSearchFor, &QComboBox::activated, this, [this] { CBSearchForChange(); });
}

// Item texts in list order, the MIME types rather than the captions; index i here matches index i
// of every check vector.
std::vector<std::string> TFormMain::FileTypes() const {
  std::vector<std::string> types;
  for (int i = 0; i < CLBFileTypes->count(); ++i) types.push_back(CLBFileTypes->item(i)->text().toStdString());
  return types;
}

void TFormMain::BuildFileTypeList() {
  // Inside a rebuild scope the work is deferred to the scope's end.
  if (rebuildScopeDepth_ > 0) {
    rebuildPending_ = true;
    return;
  }
  std::vector<std::string> lists;
  // With no engine nothing is collected; a null handler is skipped.
  for (int i = 0; Engine != nullptr && i < Engine->GetContentHandlerCount(); ++i) {
    if (CContentHandler* handler = Engine->GetContentHandler(i)) lists.emplace_back(handler->GetMimeTypes());
  }
  // Adding and checking items emits itemChanged; the flag keeps these from being stored as user
  // clicks.
  settingChecks_ = true;
  CLBFileTypes->clear();
  for (const std::string& type : OrderedFileTypes(*OEMConfig, lists)) {
    const FileTypeLook look = LookOfFileType(*OEMConfig, type);
    auto* item = new QListWidgetItem(QString::fromStdString(type), CLBFileTypes);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(kCaptionRole, look.caption);
    item->setData(kIconRole, look.icon);
  }
  settingChecks_ = false;
  // The groups are filled, and the selection is applied, only after the list exists, because the
  // checks are matched to the new FileTypes() by index.
  FillSearchFor();
  RestoreSearchForSelection();
  FitLayoutToTexts();
}

void TFormMain::FillSearchFor() {
  // The blocker keeps clearing and refilling the model from emitting index-change signals.
  auto* model = qobject_cast<QStandardItemModel*>(CBSearchFor->model());
  const QSignalBlocker quiet(CBSearchFor);
  model->clear();
  // SearchGroups, ILSearchFor and the entries are rebuilt together from the same groups.
  SearchGroups.clear();
  ILSearchFor.clear();
  SearchGroupEntries() = ListSearchGroups(*OEMConfig);
  for (const SearchGroupEntry& entry : SearchGroupEntries()) {
    SearchGroups.append(QString::fromStdString(entry.name));
    auto* item = new QStandardItem(
        QString::fromStdString(AppLanguage->GetText("MainForm.SearchFor_" + entry.name)));
    const COEMConfigValue* icon = entry.group->GetValue("Icon");
    int imageIndex = -1;
    if (icon->GetBlobSize() > 0) {
      const QIcon decoded = CreateIconFromValue(icon);
      if (!decoded.isNull()) {
        // The image index is the icon's position in ILSearchFor, or -1 when the group has no icon
        // or it does not decode: groups A (icon), B (none), C (icon) get 0, -1 and 1.
        imageIndex = static_cast<int>(ILSearchFor.size());
        ILSearchFor.push_back(decoded);
        item->setIcon(decoded);
      }
    }
    item->setData(imageIndex, Qt::UserRole);
    item->setData(entry.depth, kDepthRole);
    model->appendRow(item);
  }
}

void TFormMain::RestoreSearchForSelection() {
  const COEMConfigValue* remembered = UserConfig->FindValueByPath("UIState/SearchForSelection");
  // A missing remembered value is passed as an empty name.
  const int index = RememberedGroupIndex(SearchGroupEntries(), remembered ? remembered->GetString() : "");
  {
    const QSignalBlocker quiet(CBSearchFor);
    // Set without signals, then applied once by the explicit call below, which also writes the
    // selection back and saves it.
    CBSearchFor->setCurrentIndex(index);
  }
  CBSearchForChange();
}

// Check i goes to item i; items past the vector's end are unchecked, so an empty vector unchecks
// all. With {true, false} and three items the result is checked, unchecked, unchecked.
void TFormMain::SetFileTypeChecks(const std::vector<bool>& checks) {
  settingChecks_ = true;
  for (int i = 0; i < CLBFileTypes->count(); ++i) {
    const bool on = static_cast<std::size_t>(i) < checks.size() && checks[i];
    CLBFileTypes->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  settingChecks_ = false;
}

void TFormMain::SetFileTypeListEditable(bool editable) {
  // The window colour while the user may change checks, the button colour
  // otherwise.
  QPalette p = CLBFileTypes->palette();
  // The list's base colour is taken from the window's palette, so it follows the current style.
  p.setColor(QPalette::Base, palette().color(editable ? QPalette::Base : QPalette::Button));
  CLBFileTypes->setPalette(p);
}

void TFormMain::CBSearchForChange() {
  const int index = CBSearchFor->currentIndex();
  const std::vector<SearchGroupEntry>& entries = SearchGroupEntries();
  // With no row selected (-1) or an index past the entries, all checks are cleared and the list
  // looks locked.
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) {
    SetFileTypeChecks({});
    SetFileTypeListEditable(false);
    return;
  }
  const SearchGroupEntry& entry = entries[static_cast<std::size_t>(index)];
  COEMConfigValue* selection = UserConfig->FindValueByPath("UIState/SearchForSelection");
  // The UIState value is created on first use.
  if (selection == nullptr) selection = UserConfig->GetGroup("UIState")->CreateValue("SearchForSelection");
  selection->SetString(entry.name);
  SaveUserConfig();
  const bool editable = GroupAllowsEdit(*entry.group);
  SetFileTypeListEditable(editable);
  const std::string masks = GroupMasks(entry, *UserConfig);
  // The masks come from the group and the user configuration; the text names the group to
  // ChecksForMasks.
  SetFileTypeChecks(ChecksForMasks(FileTypes(), masks, "The search group " + entry.name));
}

void TFormMain::CLBFileTypesClickCheck(QListWidgetItem* item) {
  const int index = CBSearchFor->currentIndex();
  const std::vector<SearchGroupEntry>& entries = SearchGroupEntries();
  // Only called for user clicks, so with no valid group the click is left as it is.
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return;
  const SearchGroupEntry& entry = entries[static_cast<std::size_t>(index)];
  if (!GroupAllowsEdit(*entry.group)) {
    settingChecks_ = true;
    // In a group that allows no edit, the click is undone; the flag keeps the undo from coming
    // back here.
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    settingChecks_ = false;
    return;
  }
  std::vector<bool> checks;
  // Every check in list order, joined with the MIME types and stored under the group's own
  // remembered name.
  for (int i = 0; i < CLBFileTypes->count(); ++i) checks.push_back(CLBFileTypes->item(i)->checkState() == Qt::Checked);
  const std::string name = "UIState/" + RememberedChecksName(entry.name);
  COEMConfigValue* value = UserConfig->FindValueByPath(name);
  if (value == nullptr) value = UserConfig->GetGroup("UIState")->CreateValue(RememberedChecksName(entry.name));
  value->SetString(JoinCheckedTypes(FileTypes(), checks));
  SaveUserConfig();
}

void TFormMain::OnContentHandlerAdded(CContentHandler*) {
  // During initialisation, handler changes do not rebuild the list.
  if (!Initialising) BuildFileTypeList();
}
void TFormMain::OnContentHandlerRemoved(CContentHandler*) {
  if (!Initialising) BuildFileTypeList();
}
void TFormMain::OnContentHandlerChanged(CContentHandler*) {
  if (!Initialising) BuildFileTypeList();
}
