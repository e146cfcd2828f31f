// The recovered-file list's reactions (selection, double click, resize),
// its view modes from the pop-up menu, and the preview pane.

#include <QAction>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QUrl>
#include <string_view>

#include "gui/app/gui_log.h"
#include "gui/app/url_opener.h"
#include "gui/config/language.h"
#include "gui/config/message_box.h"
#include "gui/files/file_list_views.h"
#include "gui/main/form_main.h"
#include "gui/preview/preview_pane.h"
#include "gui/recovered/file_info.h"
#include "gui/recovered/preview_lookup.h"
#include "gui/recovered/recovered_files.h"
#include "plugin/preview_handler.h"
#include "plugin/zorvanta.h"


CFileInfo* TFormMain::RecordOfRow(QTreeWidgetItem* item) {
  return TRecoveredFiles::RecordOf(item);
}

void TFormMain::SetUpFileList() {
  FileListViews = new TFileListViews(LVFiles);
  // Thumbnails and properties are made first for the rows of the view on show.
  RecoveredFiles->SetShownList([this] {
    TRecoveredFiles::ShownList shown;
    shown.view = FileListViews->Current();
    shown.properties = shown.view == LVFiles;
    shown.thumbnails = !shown.properties && FileListViews->ImageRole() == kThumbnailRole;
    return shown;
  });
  PreviewPane = std::make_unique<TPreviewPane>(
      TPreviewPane::Controls{PanelPreview, ImagePreview, MemoPreview, ListPreview},
      [this](const std::string& type) -> CPreviewHandler* {
        return Engine != nullptr ? FindPreviewHandler(Engine, type) : nullptr;
      });
  QListView* items = FileListViews->ItemsView();
  connect(items, &QWidget::customContextMenuRequested, this, [this, items](const QPoint& at) {
    LVFilesPopup->popup(items->viewport()->mapToGlobal(at));
  });
  QItemSelectionModel* selection = LVFiles->selectionModel();
  connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { LVFilesChange(); });
  connect(selection, &QItemSelectionModel::currentChanged, this, [this] { LVFilesChange(); });
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(LVFiles), static_cast<QAbstractItemView*>(items)}) {
    connect(view, &QAbstractItemView::doubleClicked, this, [this] { LVFilesDblClick(); });
  }
  connect(LVFilesPopup, &QMenu::aboutToShow, this, &TFormMain::LVFilesPopupPopup);
  for (int mode = 0; mode < CFileListViewModes::kModeCount; ++mode) {
    ViewModeActions[mode]->setCheckable(true);
    connect(ViewModeActions[mode], &QAction::triggered, this,
            [this, mode] { SetViewMode(static_cast<std::uint8_t>(mode)); });
  }
}

CFileInfo* TFormMain::SelectedRecord() const {
  QTreeWidgetItem* item = LVFiles->currentItem();
  if (item == nullptr || !item->isSelected()) {
    const QList<QTreeWidgetItem*> selected = LVFiles->selectedItems();
    item = selected.isEmpty() ? nullptr : selected.first();
  }
  return RecordOfRow(item);
}

void TFormMain::ShowPreview(CFileInfo* record) {
  if (record == nullptr) {
    PreviewPane->Clear();
    return;
  }
  PreviewPane->SetPlaceholders(CorruptedFilePicture, PreviewUnavailablePicture);
  PreviewPane->Show(record->Path, record->MimeType, font());
}

void TFormMain::LVFilesChange() {
  // Only the item that is both current and selected counts; deselecting
  // every item leaves the last preview.
  QTreeWidgetItem* item = LVFiles->currentItem();
  if (item == nullptr || !item->isSelected()) return;
  CFileInfo* record = RecordOfRow(item);
  if (record == nullptr) return;
  if (SavingFile) {
    PendingPreview = record;
  } else {
    ShowPreview(record);
  }
}

void TFormMain::FormResize() {
  if (PreviewPane == nullptr) return;
  CFileInfo* record = SelectedRecord();
  if (record == nullptr) return;
  // The picture on show is fitted again from memory; another record (one
  // whose preview waits for the end of a saving) is shown anew.
  if (PreviewPane->Shows(record->Path, record->MimeType)) {
    PreviewPane->Refit();
  } else {
    ShowPreview(record);
  }
}

void TFormMain::LVFilesDblClick() {
  if (SavingFile) return;
  CFileInfo* record = SelectedRecord();
  if (record == nullptr) return;
  // The path is the program's own (save folder, prefix, number, the
  // handler's extension); it goes to the desktop as a file URL, never
  // through a shell.
  // Without a program for the file's type the desktop opens nothing: the
  // user is told, so that a double click does not just seem to be lost.
  QPointer<TFormMain> window(this);
  const std::string path = record->Path;
  OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path)),
          [window, path](bool opened, const std::string&) {
            if (opened) return;
            LogMain(3, "Couldn't open recovered file " + path);
            if (window == nullptr) return;
            ShowInfo(AppLanguage->GetTextWithParams("MainForm.MessageFileNotOpened",
                                                    "FILE=" + path + "\n"),
                     window->font());
          });
}

void TFormMain::LVFilesPopupPopup() {
  const auto marks = ViewModes.CheckMarks();
  for (int mode = 0; mode < CFileListViewModes::kModeCount; ++mode) {
    ViewModeActions[mode]->setChecked(marks[static_cast<std::size_t>(mode)]);
  }
}

void TFormMain::SetViewMode(std::uint8_t mode) {
  const bool changed = ViewModes.SetViewMode(mode);
  ViewMode = ViewModes.ViewMode();
  if (changed) FileListViews->Apply(ViewModes);
}
