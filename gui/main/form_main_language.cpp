// ApplyLanguage: every text of the main window from the language table.

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "gui/config/language.h"
#include "gui/config/language_font.h"
#include "gui/config/language_ids.h"
#include "gui/config/language_texts.h"
#include "gui/config/util.h"
#include "gui/main/form_main.h"
#include "gui/main/tool_bar_layout.h"
#include "plugin/zorvanta.h"

namespace {

// Sets every visible text of the main window from AppLanguage: the window and application titles
// with the application-name parameters, the action texts that the tool buttons show, the labels,
// the file list's column headers and the view-mode entries. Afterwards the tool captions and file
// columns are refitted and the file-type list is rebuilt, so the search groups get the new
// language's captions. FitToolCaptions wraps a tool button's caption over two lines wherever the
// button is tall enough. Text looks up one key and turns the result into a QString.
QString Text(const char* key) { return QString::fromStdString(AppLanguage->GetText(key)); }

}  // namespace

void TFormMain::ApplyLanguage() {
  // The locale follows the language before any text is read.
  lang::SetThreadLocale(AppLanguage->GetLanguageID());
  std::string parameters;
  // Fills the parameters that GetTextWithParams puts into both titles.
  AppNameParameters(parameters);

  // An empty "Font.Name" keeps the application's default font, which stands
  // in for the designed one.
  ApplyLanguageFont(*this);

  setWindowTitle(QString::fromStdString(AppLanguage->GetTextWithParams("MainForm.Title", parameters)));
  qApp->setProperty("ApplicationTitle",
                    QString::fromStdString(AppLanguage->GetTextWithParams("Application.Title", parameters)));

  const std::pair<QAction*, const char*> actions[] = {
      {ActionOptions, "MainForm.ButtonOptions"},     {ActionRescan, "MainForm.ButtonRescan"},
      {ActionFormat, "MainForm.ButtonFormat"},       {ActionWipe, "MainForm.ButtonWipe"},
      {ActionBackup, "MainForm.ButtonBackup"},       {ActionOpenFile, "MainForm.ButtonOpenFile"},
      {ActionCloseFile, "MainForm.ButtonCloseFile"}, {ActionAbout, "MainForm.ButtonAbout"},
      {ActionExit, "MainForm.ButtonExit"},           {ActionHelp, "MainForm.ButtonHelp"},
      {ActionStartScan, "MainForm.ButtonStartScan"}, {ActionCancelScan, "MainForm.ButtonCancelScan"},
  };
  // The texts must be set before FitToolCaptions, which wraps action->text().
  for (const auto& [action, key] : actions) action->setText(Text(key));
  FitToolCaptions();
  const std::pair<QLabel*, const char*> labels[] = {
      {LabelDrives, "MainForm.LabelDrives"},
      {LabelFiles, "MainForm.LabelFiles"},
      {LabelSearchFor, "MainForm.LabelSearchFor"},
      {LabelFileTypes, "MainForm.LabelFileTypes"},
      {LabelFileCount, "MainForm.LabelFileCount"},
      {LabelProgress, "MainForm.LabelProgress"},
      {LabelCurrentSector, "MainForm.LabelCurrentSector"},
  };
  for (const auto& [label, key] : labels) label->setText(Text(key));
  LVFiles->setHeaderLabels({Text("MainForm.ColumnFileName"), Text("MainForm.ColumnFileSize"),
                            Text("MainForm.ColumnFileProperties")});
  // Refitted after the headers change, since they may be wider in the new language.
  FitFileListColumns();

  // The views are laid out and repainted again so they use the new font and texts.
  LBDataSources->doItemsLayout();
  LVFiles->viewport()->update();
  CLBFileTypes->viewport()->update();
  Engine->EnumerateSources();
  // The rebuild reads the "MainForm.SearchFor_" captions again and applies the remembered group
  // again.
  BuildFileTypeList();

  // The thumbnail entry appears only when the OEM settings support thumbnails; its text is still
  // set below.
  ViewModeActions[0]->setVisible(OEMConfig->GetValueByPath("Settings/SupportThumbnails")->GetBool());
  static constexpr const char* kViewKeys[5] = {
      "MainForm.ThumbnailViewMode", "MainForm.TileViewMode", "MainForm.IconViewMode",
      "MainForm.ListViewMode", "MainForm.DetailViewMode"};
  // Keys in the same order as ViewModeActions is built in BuildBottomPanel.
  for (int i = 0; i < 5; ++i) ViewModeActions[i]->setText(Text(kViewKeys[i]));
}

void TFormMain::FitToolCaptions() {
  // A caption wider than its button is broken over two lines under the
  // glyph rather than elided to something like "Ref...ves", where the
  // button is tall enough for them. The menu text of the action stays one
  // line.
  constexpr int kLabelMargin = 8;
  for (QToolButton* button : {SBOptions, SBRescan, SBFormat, SBWipe, SBBackup, SBOpenFile,
                              SBCloseFile, SBAbout, SBExit, SBHelp, SBStartScan, SBCancelScan}) {
    QAction* action = button->defaultAction();
    if (action == nullptr) continue;
    const QFontMetrics metrics = button->fontMetrics();
    // Two lines fit when the height is at least icon height + 2 line spacings + margin: with a
    // 32-pixel icon and 15-pixel lines that is 70, so a 75-pixel scan button wraps its caption.
    const bool twoLinesFit =
        button->height() >= button->iconSize().height() + 2 * metrics.lineSpacing() + kLabelMargin;
    // The icon text is always set again from the action text, so each call fits the current size
    // and language afresh.
    action->setIconText(twoLinesFit ? WrapCaption(action->text(), button->width() - kLabelMargin,
                                                  [&](const QString& line) {
                                                    return metrics.horizontalAdvance(line);
                                                  })
                                    : action->text());
  }
}
