/*
 * Turns each recovered stream into a saved file and a list row, then fills in thumbnails and
 * properties texts afterwards. Deliver picks the kind and folder, saves through writer_ and
 * records failures and incomplete files. It builds a Row with MakeRow and only then commits it
 * with AddRow, which adds one image to each image list and queues the row in thumbnails_ and
 * properties_. MakeShownDetails drains those queues during a scan and the idle timer's
 * MakePendingDetails drains them afterwards; both end in MakeDetails, which reopens the saved
 * file. StartScan, ScanEnded and StartIdleWork decide when the timer may run.
 */
#include "gui/recovered/recovered_files.h"

#include <QListView>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "gui/app/file_stream.h"
#include "gui/app/gui_log.h"
#include "gui/config/image_blob.h"
#include "gui/config/language.h"
#include "gui/config/util.h"
#include "gui/files/file_list_views.h"
#include "gui/options/default_save_folder.h"
#include "gui/recovered/preview_lookup.h"
#include "gui/recovered/recovered_name.h"
#include "gui/recovered/save_folder.h"
#include "gui/recovered/thumbnail.h"
#include "plugin/content_handler.h"
#include "plugin/preview_handler.h"
#include "plugin/thumbnailer.h"
#include "plugin/zorvanta.h"

namespace {

// Room for the previewer's info text; one more byte is allocated so a terminator always fits.
constexpr std::size_t kInfoBuffer = 1024;
// Compared with the previewer's GetKind to decide whether a thumbnail is made.
constexpr int kImageKind = 1;

// Calls a previewer operation, an exception counting as false.
template <typename Call>
bool Guarded(Call call) {
  // Exceptions of any type are caught, so a throwing previewer yields false instead of unwinding
  // into the caller.
  try {
    return call();
  } catch (...) {
    return false;
  }
}

std::string PropertiesText(CPreviewHandler* previewer, const std::string& mimeType,
                           const std::string& mimeClass, CDataStream* window) {
  if (previewer == nullptr) return {};
  char info[kInfoBuffer + 1] = "";
  if (!Guarded([&] { return previewer->GetInfo(mimeType.c_str(), window, info); })) return {};
  // Terminates at the buffer's end even when GetInfo filled it completely.
  info[kInfoBuffer] = '\0';
  // Key fallback: the previewer's own key, then one for the MIME class, then a generic one; e.g.
  // class image gives Generic.image_FileProperties.
  std::string key = std::string(previewer->GetName()) + ".FileProperties";
  if (!AppLanguage->HasText(key)) key = "Generic." + mimeClass + "_FileProperties";
  if (!AppLanguage->HasText(key)) key = "Generic.FileProperties";
  // info supplies the parameters that the chosen text fills in.
  return AppLanguage->GetTextWithParams(key, info);
}

// A row's properties text, told cut when the scan ended the file where no
// end was found.
std::string WithCutNote(const CFileInfo& record, const std::string& properties) {
  if (!record.Cut) return properties;
  const std::string note = AppLanguage->GetText("MainForm.FileCut");
  // With no properties the note stands alone; otherwise it follows after a space.
  return properties.empty() ? note : properties + " " + note;
}

}  // namespace

RecoveredFileSettings ReadRecoveredFileSettings() {
  RecoveredFileSettings settings;
  // A missing stored folder is passed as an empty string for RecoveredFilesFolder to resolve.
  const COEMConfigValue* folder = UserConfig->FindValueByPath("UserOptions/SaveDir/Value");
  settings.saveFolder = RecoveredFilesFolder(folder != nullptr ? folder->GetString() : "",
                                             DefaultSaveFolder(), *AppLanguage);
  // Missing optional values leave the struct's defaults in place: categorized true and padding 4.
  if (const COEMConfigValue* v = UserConfig->FindValueByPath("UserOptions/SaveCategorized/Value")) {
    settings.categorized = v->GetBool();
  }
  if (const COEMConfigValue* v = OEMConfig->FindValueByPath("Settings/RecoveredFileName0Padding")) {
    settings.padding = v->GetInt();
  }
  settings.thumbnails = OEMConfig->GetValueByPath("Settings/SupportThumbnails")->GetBool();
  return settings;
}

std::vector<std::string> CategoryFolders(const RecoveredFileSettings& settings,
                                         const std::vector<CContentHandler*>& handlers) {
  std::vector<std::string> folders;
  // Not categorized: every file goes into the save folder itself, so there are no category
  // folders.
  if (!settings.categorized) return folders;
  for (CContentHandler* handler : handlers) {
    const char* list = handler != nullptr ? handler->GetMimeTypes() : nullptr;
    const std::string types = list != nullptr ? list : "";
    // Splits the ";" list by hand; e.g. "image/jpeg;;text/plain" yields image, an empty entry that
    // is skipped, then text, and a trailing ";" ends the loop with no empty entry.
    for (std::size_t start = 0; start < types.size();) {
      std::size_t end = types.find(';', start);
      if (end == std::string::npos) end = types.size();
      RecoveredFileKind kind;
      kind.mimeClass = types.substr(start, end - start);
      // Only the class before "/" picks the folder; an entry without "/" is taken whole.
      kind.mimeClass = kind.mimeClass.substr(0, kind.mimeClass.find('/'));
      start = end + 1;
      if (kind.mimeClass.empty()) continue;
      const std::string folder = RecoveredFileFolder(settings.saveFolder, true, kind, *AppLanguage);
      // A class whose folder is the save folder itself adds nothing, and a folder reached by
      // several types or handlers is listed once.
      if (folder != settings.saveFolder &&
          std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
      }
    }
  }
  return folders;
}

TRecoveredFiles::TRecoveredFiles(QTreeWidget* list) : list_(list) {
  // Interval 0: the timer fires each time the event loop has no other events, one tick per pass.
  idle_.setInterval(0);
  // list_ as the context object ends the connection when the list widget is destroyed.
  QObject::connect(&idle_, &QTimer::timeout, list_, [this] { MakePendingDetails(); });
}

TRecoveredFiles::~TRecoveredFiles() { Clear(); }

void TRecoveredFiles::StartScan() {
  // Rows and their pending details are not cleared here; they carry over into the scan.
  writer_.Reset();
  icons_.Clear();
  filesNotSaved_ = 0;
  firstNotSavedReason_.clear();
  incomplete_.clear();
  // The scan's event passes make the rows on screen; the idle ticks would
  // run inside them and slow the scan down.
  scanning_ = true;
  idle_.stop();
}

void TRecoveredFiles::ScanEnded() {
  scanning_ = false;
  StartIdleWork();
}

void TRecoveredFiles::StartIdleWork() {
  // Starts the timer only when no scan runs and there is work; a running timer is not restarted.
  if (!scanning_ && DetailsPending() > 0 && !idle_.isActive()) idle_.start();
}

void TRecoveredFiles::Clear() {
  idle_.stop();
  thumbnails_.Clear();
  properties_.Clear();
  // The item's pointer is cleared before the delete, so no item holds a freed record while the
  // list is emptied.
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    CFileInfo* record = RecordOf(item);
    item->setData(0, kRecordRole, QVariant());
    delete record;
  }
  // The image lists are emptied along with the rows, so row and image indexes begin again
  // together.
  list_->clear();
  ILThumbnails.Clear();
  ILLargeFileIcons.Clear();
  ILSmallFileIcons.Clear();
}

CFileInfo* TRecoveredFiles::RecordOf(QTreeWidgetItem* item) {
  if (item == nullptr) return nullptr;
  // The pointer is stored in the item as a quintptr; an item without that role gives 0, and so
  // null.
  return reinterpret_cast<CFileInfo*>(item->data(0, kRecordRole).value<quintptr>());
}

TRecoveredFiles::Delivery TRecoveredFiles::Deliver(CZorvanta* engine, CContentHandler* handler,
                                                   CDataStream* window, std::int32_t number,
                                                   const RecoveredFileSettings& settings) {
  Delivery delivery;
  // The kind supplies prefix, extension and MIME type; the folder depends on the category only
  // when categorized.
  const RecoveredFileKind kind = DescribeRecoveredFile(handler, window, *AppLanguage);
  const std::string folder =
      RecoveredFileFolder(settings.saveFolder, settings.categorized, kind, *AppLanguage);
  std::int64_t size = 0;
  // Set on every delivery, since the settings may change between scans.
  writer_.SetSaveFolder(settings.saveFolder);
  if (!writer_.Save(window, folder, kind.prefix, kind.extension, settings.padding, &delivery.path,
                    &size, &delivery.reason)) {
    // A cancelled copy is not counted among the files not saved.
    if (writer_.LastSaveCancelled()) {
      delivery.outcome = Outcome::kCancelled;
      LogMain(3, "Recovered file " + delivery.path + " was cut by the cancel and removed");
      return delivery;
    }
    // When no byte could be read, the system text is replaced by a translated one; if the engine
    // reports why the file was not kept, that reason fills the REASON parameter.
    if (writer_.LastSaveReport().nothingRead) {
      // Zeros the drive had delivered are told with why the scan lost them.
      const char* why = "";
      delivery.reason =
          engine != nullptr && engine->FileRecoveredNotKept(&why) > 0
              ? AppLanguage->GetTextWithParams("MainForm.SaveNotKept",
                                               std::string("REASON=") + why + "\n")
              : AppLanguage->GetText("MainForm.SaveNothingRead");
    }
    // Post-increment: the reason is kept only for the scan's first failure.
    if (filesNotSaved_++ == 0) firstNotSavedReason_ = delivery.reason;
    // A file's path lies in its folder; anything else names the folder that
    // could not be made or used.
    if (delivery.path.empty()) delivery.path = folder;
    // E.g. folder /x/Images and path /x/Images/IMG0002.jpg share the prefix, so folder is false; a
    // path outside the folder names the folder that failed.
    delivery.folder = delivery.path.rfind(WithoutFinalSlashes(folder) + "/", 0) != 0;
    LogMain(4, (delivery.folder ? "Folder " + delivery.path + " cannot take recovered files: "
                                : "Recovered file " + delivery.path + " could not be saved: ") +
                   delivery.reason);
    return delivery;
  }
  // Kept, for what could be read may be all there is, but never told whole.
  if (const std::int64_t missing = writer_.LastSaveReport().unreadable; missing > 0) {
    incomplete_.emplace_back(delivery.path, missing);
    LogMain(4, "Recovered file " + delivery.path + " holds " + std::to_string(missing) +
                   " bytes that could not be read, saved as zeros");
  }
  // Held by unique_ptr until AddRow takes it, so a throw in MakeRow frees the record.
  auto record = std::make_unique<CFileInfo>();
  record->Path = delivery.path;
  record->MimeType = kind.mimeType;
  record->Number = number;
  record->Cut = engine != nullptr && engine->FileRecoveredCut();
  if (record->Cut)
    LogMain(4, "Recovered file " + delivery.path + " ends where no end was found: it may be cut");
  try {
    // Kept for MakeDetails, which runs later without an engine argument.
    engine_ = engine;
    const Row row = MakeRow(engine, *record, kind.extension, settings.thumbnails);
    // From here the item owns the record through its record role, and Clear frees it.
    AddRow(record.release(), row, size);
    delivery.outcome = Outcome::kListed;
  } catch (const std::exception& e) {
    delivery.reason = e.what();
  } catch (...) {
    delivery.reason = "unknown exception";
  }
  // An exception leaves the outcome unset, so the file stays on disk as saved but not listed.
  if (delivery.outcome != Outcome::kListed) {
    delivery.outcome = Outcome::kSavedNotListed;
    LogMain(4, "Recovered file " + delivery.path + " was saved but could not be listed: " +
                   delivery.reason);
  }
  return delivery;
}

TRecoveredFiles::Row TRecoveredFiles::MakeRow(CZorvanta* engine, const CFileInfo& record,
                                              const std::string& extension, bool thumbnails) {
  Row row;
  const QColor background = list_->palette().color(QPalette::Base);
  // Icons come from the per-extension cache, sized for thumbnails and drawn on the list's base
  // color.
  row.icons = icons_.Get(extension, ILThumbnails.Size(), background);
  // Only what the previewer is: the thumbnail and the properties are made later.
  CPreviewHandler* previewer = FindPreviewHandler(engine, record.MimeType);
  row.properties = previewer != nullptr;
  // A thumbnail is planned only when enabled and the previewer's kind equals kImageKind;
  // properties need just a previewer.
  row.thumbnail = thumbnails && previewer != nullptr && previewer->GetKind() == kImageKind;
  return row;
}

void TRecoveredFiles::AddRow(CFileInfo* record, const Row& row, std::int64_t size) {
  // AddRow adds exactly one image to each of the three lists per row, so their indexes keep in
  // step.
  record->LargeIconIndex = ILLargeFileIcons.Add(row.icons.large);
  // The type's icon until the file's own picture is made.
  record->ThumbnailIndex = ILThumbnails.Add(row.icons.iconThumbnail);
  record->SmallIconIndex = ILSmallFileIcons.Add(row.icons.small);
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromStdString(std::filesystem::path(record->Path).filename().string()));
  // The byte count written, zeros for unread bytes included.
  item->setText(1, QString::number(size));
  // A cut file shows its note at once; the properties text made later replaces it, with the note.
  if (record->Cut) item->setText(2, QString::fromStdString(WithCutNote(*record, {})));
  item->setIcon(0, row.icons.small);
  item->setData(0, kThumbnailRole, row.icons.iconThumbnail);
  item->setData(0, kLargeIconRole, row.icons.large);
  item->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
  // Taken before the add, so it is the new row's index, which the pending queues hold.
  const int index = list_->topLevelItemCount();
  list_->addTopLevelItem(item);
  if (row.thumbnail) thumbnails_.Add(index);
  if (row.properties) properties_.Add(index);
  // May start the idle timer now that there is work, unless a scan runs.
  StartIdleWork();
}

void TRecoveredFiles::MakeDetails(int row, bool thumbnail, bool properties) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  CFileInfo* record = RecordOf(item);
  // An index past the end gives a null item and so a null record, and the row is skipped.
  if (record == nullptr) return;
  try {
    // Looked up again: a previewer may have gone since the file was listed.
    CPreviewHandler* previewer = FindPreviewHandler(engine_, record->MimeType);
    if (previewer == nullptr) return;
    // Details are made from the saved file on disk, not from the scan's window.
    CFileStream file(record->Path);
    if (thumbnail) {
      const QSize box = ILThumbnails.Size();
      HBITMAP bitmap = nullptr;
      // A throw or a false result keeps the type's icon as the thumbnail.
      if (Guarded([&] {
            return zv::MakeThumbnailBitmap(engine_, previewer, record->MimeType.c_str(), &file,
                                           box.width(), box.height(), &bitmap);
          })) {
        // Handing the bitmap to a unique_ptr makes plat::DeleteObject run however this block is
        // left.
        std::unique_ptr<ZvBitmap, void (*)(HBITMAP)> owned(bitmap, plat::DeleteObject);
        const QImage picture = ImageFromBitmap(owned.get());
        if (!picture.isNull()) {
          const QColor background = list_->palette().color(QPalette::Base);
          const QPixmap image = QPixmap::fromImage(ScaleThumbnailImage(picture, box, background));
          // Replaced at the record's own index, so ILThumbnails stays aligned with the other
          // lists; the item's role gets the same picture.
          ILThumbnails.Set(record->ThumbnailIndex, image);
          item->setData(0, kThumbnailRole, image);
        }
      }
    }
    if (properties) {
      // E.g. image/jpeg gives class image; a type without "/" is its own class.
      const std::string mimeClass = record->MimeType.substr(0, record->MimeType.find('/'));
      const std::string text =
          WithCutNote(*record, PropertiesText(previewer, record->MimeType, mimeClass, &file));
      // Empty text leaves the column as it was.
      if (!text.empty()) item->setText(2, QString::fromStdString(text));
    }
  } catch (const std::exception& e) {
    LogMain(4, "Thumbnail or properties of " + record->Path + " not made: " + e.what());
  } catch (...) {
    LogMain(4, "Thumbnail or properties of " + record->Path + " not made");
  }
}

void TRecoveredFiles::MakeDetails(const std::vector<int>& thumbnailRows,
                                  const std::vector<int>& propertyRows) {
  // The ordered map merges both lists, so a row in both opens its file once, and rows are made in
  // ascending order.
  std::map<int, std::pair<bool, bool>> rows;
  for (int row : thumbnailRows) rows[row].first = true;
  for (int row : propertyRows) rows[row].second = true;
  for (const auto& [row, what] : rows) MakeDetails(row, what.first, what.second);
}

RowSpan TRecoveredFiles::ShownRowSpan(const ShownList& shown) const {
  QAbstractItemView* view = shown.view;
  // No view, a hidden one, or one without a model shows no rows: an empty span.
  if (view == nullptr || !view->isVisible() || view->model() == nullptr) return {};
  QAbstractItemModel* model = view->model();
  const QRect area = view->viewport()->rect();
  // A list in columns runs left to right through its rows; every other view
  // of the list top to bottom.
  const auto* items = qobject_cast<const QListView*>(view);
  // Only a QListView with TopToBottom flow lays rows out in columns, so then horizontal extents
  // are compared.
  const bool columns = items != nullptr && items->flow() == QListView::TopToBottom;
  const int areaLow = columns ? area.left() : area.top();
  const int areaHigh = columns ? area.right() : area.bottom();
  // Far more rows than any screen holds: the walk stops there whatever the view says.
  constexpr int kMostShownRows = 2000;
  return ShownRows(
      model->rowCount(),
      [&](int row) {
        const QRect r = view->visualRect(model->index(row, 0));
        // An empty rect, such as that of a row not laid out, counts as lying past the shown area.
        if (r.isEmpty()) return RowPlace::kAfter;
        // E.g. with area top 0 and bottom 299, a row spanning 280 to 310 ends after 0 and starts
        // before 299, so it is shown.
        if ((columns ? r.right() : r.bottom()) < areaLow) return RowPlace::kBefore;
        if ((columns ? r.left() : r.top()) > areaHigh) return RowPlace::kAfter;
        return RowPlace::kShown;
      },
      kMostShownRows);
}

void TRecoveredFiles::MakeShownDetails(std::size_t budget) {
  if (DetailsPending() == 0 || !shownList_) return;
  const ShownList shown = shownList_();
  // Neither detail is on screen: both queues wait for idle time.
  if (!shown.thumbnails && !shown.properties) return;
  const RowSpan span = ShownRowSpan(shown);
  if (span.Empty()) return;
  // Each queue is asked only for the detail the view shows, within the shown span and the budget.
  MakeDetails(
      shown.thumbnails ? thumbnails_.TakeRange(span.first, span.last, budget) : std::vector<int>{},
      shown.properties ? properties_.TakeRange(span.first, span.last, budget) : std::vector<int>{});
}

void TRecoveredFiles::MakePendingDetails(std::size_t budget) {
  if (DetailsPending() > 0) {
    // Without a shown-list callback the span is empty; the budget applies per queue, so one tick
    // may make budget thumbnails and budget properties.
    const RowSpan span = shownList_ ? ShownRowSpan(shownList_()) : RowSpan{};
    MakeDetails(thumbnails_.TakeNext(span.first, span.last, budget),
                properties_.TakeNext(span.first, span.last, budget));
  }
  // Checked after the work, so the timer stops as soon as both queues are empty, and also when
  // nothing was pending.
  if (DetailsPending() == 0) idle_.stop();
}
