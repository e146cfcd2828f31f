// The recovered-file list's view modes from its pop-up menu, and the
// preview pane that follows the window's size.

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QTreeWidget>

#include "gui/files/file_list_views.h"
#include "gui/main/form_main.h"
#include "gui/preview/preview_pane.h"

void TFormMain::SetUpFileList() {
  FileListViews = new TFileListViews(LVFiles);
  PreviewPane = std::make_unique<TPreviewPane>(
      TPreviewPane::Controls{PanelPreview, ImagePreview, MemoPreview, ListPreview},
      [](const std::string&) -> CPreviewHandler* { return nullptr; });
  QListView* items = FileListViews->ItemsView();
  connect(items, &QWidget::customContextMenuRequested, this, [this, items](const QPoint& at) {
    LVFilesPopup->popup(items->viewport()->mapToGlobal(at));
  });
  connect(LVFilesPopup, &QMenu::aboutToShow, this, &TFormMain::LVFilesPopupPopup);
  for (int mode = 0; mode < CFileListViewModes::kModeCount; ++mode) {
    ViewModeActions[mode]->setCheckable(true);
    connect(ViewModeActions[mode], &QAction::triggered, this,
            [this, mode] { SetViewMode(static_cast<std::uint8_t>(mode)); });
  }
}

void TFormMain::FormResize() {
  if (PreviewPane != nullptr) PreviewPane->Refit();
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
