#include "gui/recovered/recovered_files.h"

#include <QTreeWidget>
#include <exception>
#include <filesystem>
#include <memory>

#include "gui/app/gui_log.h"
#include "gui/config/image_blob.h"
#include "gui/config/language.h"
#include "gui/config/util.h"
#include "gui/files/file_list_views.h"
#include "gui/options/default_save_folder.h"
#include "gui/recovered/preview_lookup.h"
#include "gui/recovered/recovered_name.h"
#include "gui/recovered/thumbnail.h"
#include "plugin/preview_handler.h"

namespace {

constexpr std::size_t kInfoBuffer = 1024;
constexpr int kImageKind = 1;

// Calls a previewer operation, an exception counting as false.
template <typename Call>
bool Guarded(Call call) {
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
  info[kInfoBuffer] = '\0';
  std::string key = std::string(previewer->GetName()) + ".FileProperties";
  if (!AppLanguage->HasText(key)) key = "Generic." + mimeClass + "_FileProperties";
  if (!AppLanguage->HasText(key)) key = "Generic.FileProperties";
  return AppLanguage->GetTextWithParams(key, info);
}

}  // namespace

RecoveredFileSettings ReadRecoveredFileSettings() {
  RecoveredFileSettings settings;
  const COEMConfigValue* folder = UserConfig->FindValueByPath("UserOptions/SaveDir/Value");
  settings.saveFolder = RecoveredFilesFolder(folder != nullptr ? folder->GetString() : "",
                                             DefaultSaveFolder(), *AppLanguage);
  if (const COEMConfigValue* v = UserConfig->FindValueByPath("UserOptions/SaveCategorized/Value")) {
    settings.categorized = v->GetBool();
  }
  if (const COEMConfigValue* v = OEMConfig->FindValueByPath("Settings/RecoveredFileName0Padding")) {
    settings.padding = v->GetInt();
  }
  settings.thumbnails = OEMConfig->GetValueByPath("Settings/SupportThumbnails")->GetBool();
  return settings;
}

TRecoveredFiles::TRecoveredFiles(QTreeWidget* list) : list_(list) {}

TRecoveredFiles::~TRecoveredFiles() { Clear(); }

void TRecoveredFiles::StartScan() {
  writer_.Reset();
  icons_.Clear();
  filesNotSaved_ = 0;
}

void TRecoveredFiles::Clear() {
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    CFileInfo* record = RecordOf(item);
    item->setData(0, kRecordRole, QVariant());
    delete record;
  }
  list_->clear();
  ILThumbnails.Clear();
  ILLargeFileIcons.Clear();
  ILSmallFileIcons.Clear();
}

CFileInfo* TRecoveredFiles::RecordOf(QTreeWidgetItem* item) {
  if (item == nullptr) return nullptr;
  return reinterpret_cast<CFileInfo*>(item->data(0, kRecordRole).value<quintptr>());
}

TRecoveredFiles::Delivery TRecoveredFiles::Deliver(CZorvanta* engine, CContentHandler* handler,
                                                   CDataStream* window, std::int32_t number,
                                                   const RecoveredFileSettings& settings) {
  Delivery delivery;
  const RecoveredFileKind kind = DescribeRecoveredFile(handler, window, *AppLanguage);
  const std::string folder =
      RecoveredFileFolder(settings.saveFolder, settings.categorized, kind, *AppLanguage);
  std::int64_t size = 0;
  if (!writer_.Save(window, folder, kind.prefix, kind.extension, settings.padding, &delivery.path,
                    &size, &delivery.reason)) {
    ++filesNotSaved_;
    // No name was taken when the folder could not be made: the folder is named.
    if (delivery.path.empty()) delivery.path = folder;
    LogMain(4, "Recovered file " + delivery.path + " could not be saved: " + delivery.reason);
    return delivery;
  }
  auto record = std::make_unique<CFileInfo>();
  record->Path = delivery.path;
  record->MimeType = kind.mimeType;
  record->Number = number;
  try {
    const Row row = MakeRow(engine, *record, kind.mimeClass, kind.extension, window,
                            settings.thumbnails);
    AddRow(record.release(), row, size);
    delivery.outcome = Outcome::kListed;
  } catch (const std::exception& e) {
    delivery.reason = e.what();
  } catch (...) {
    delivery.reason = "unknown exception";
  }
  if (delivery.outcome != Outcome::kListed) {
    delivery.outcome = Outcome::kSavedNotListed;
    LogMain(4, "Recovered file " + delivery.path + " was saved but could not be listed: " +
                   delivery.reason);
  }
  return delivery;
}

TRecoveredFiles::Row TRecoveredFiles::MakeRow(CZorvanta* engine, const CFileInfo& record,
                                              const std::string& mimeClass,
                                              const std::string& extension, CDataStream* window,
                                              bool thumbnails) {
  Row row;
  const QColor background = list_->palette().color(QPalette::Base);
  row.icons = icons_.Get(extension, ILThumbnails.Size(), background);
  CPreviewHandler* previewer = FindPreviewHandler(engine, record.MimeType);
  if (thumbnails && previewer != nullptr && previewer->GetKind() == kImageKind) {
    HBITMAP bitmap = nullptr;
    const QSize box = ILThumbnails.Size();
    if (Guarded([&] {
          return previewer->GetThumbnail(record.MimeType.c_str(), window, box.width(),
                                         box.height(), &bitmap);
        })) {
      std::unique_ptr<ZvBitmap, void (*)(HBITMAP)> owned(bitmap, plat::DeleteObject);
      const QImage picture = ImageFromBitmap(owned.get());
      if (!picture.isNull()) {
        row.thumbnail =
            QPixmap::fromImage(ScaleThumbnailImage(picture, ILThumbnails.Size(), background));
      }
    }
  }
  if (row.thumbnail.isNull()) row.thumbnail = row.icons.iconThumbnail;
  row.properties = PropertiesText(previewer, record.MimeType, mimeClass, window);
  return row;
}

void TRecoveredFiles::AddRow(CFileInfo* record, const Row& row, std::int64_t size) {
  record->LargeIconIndex = ILLargeFileIcons.Add(row.icons.large);
  record->ThumbnailIndex = ILThumbnails.Add(row.thumbnail);
  record->SmallIconIndex = ILSmallFileIcons.Add(row.icons.small);
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromStdString(std::filesystem::path(record->Path).filename().string()));
  item->setText(1, QString::number(size));
  item->setText(2, QString::fromStdString(row.properties));
  item->setIcon(0, row.icons.small);
  item->setData(0, kThumbnailRole, row.thumbnail);
  item->setData(0, kLargeIconRole, row.icons.large);
  item->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
  list_->addTopLevelItem(item);
}
