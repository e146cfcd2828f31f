// The main window's controls at their designed places, and the two layouts
// of the tool bar: a row above everything (style 0) or a column at the left
// (style 1).

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <initializer_list>

#include "gui/config/branding_images.h"
#include "gui/main/anchors.h"
#include "gui/main/form_main.h"
#include "gui/recovered/recovered_files.h"

namespace {

// Builds every child of the main window by hand: the action list, the top panel with ten tool
// buttons and the logo, and the bottom panel with the drives, scan buttons, search controls, file
// list, preview pane and status fields. Each control is placed at designed coordinates through the
// TAnchors object of its panel, which records the edges it follows. LayoutToolBar puts the tool
// buttons either in a row in the top panel or in a column, where the top panel becomes a left
// strip and the bottom panel's controls move to make room. LayoutPanels sizes both panels to the
// client and applies the anchors on every resize. BuildForm must run first, because the other
// methods use the widgets it creates.
constexpr QSize kDesignedClient{744, 554};
// With the designed height of 554 this leaves 470 pixels for the bottom panel.
constexpr int kPanelTopHeight = 84;
constexpr int kStopWatchMilliseconds = 100;
constexpr int kGlyphSize = 32;
constexpr Qt::Edges kTopLeft = Qt::LeftEdge | Qt::TopEdge;
constexpr Qt::Edges kTopRight = Qt::RightEdge | Qt::TopEdge;

// The parent owns the widget; the object name is what LoadGlyphs finds buttons by.
template <typename Widget>
Widget* Make(QWidget* parent, const char* name) {
  auto* w = new Widget(parent);
  w->setObjectName(name);
  return w;
}

// Starts with a standard style icon, which LoadGlyphs replaces with an OEM bitmap where there is
// one.
QAction* MakeAction(QObject* list, const char* name, QStyle::StandardPixmap glyph) {
  auto* action = new QAction(list);
  action->setObjectName(name);
  action->setIcon(QApplication::style()->standardIcon(glyph));
  return action;
}

QToolButton* MakeToolButton(QWidget* parent, const char* name, QAction* action) {
  auto* button = Make<QToolButton>(parent, name);
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setIconSize(QSize(kGlyphSize, kGlyphSize));
  return button;
}

}  // namespace

void TFormMain::BuildForm() {
  auto* client = new QWidget(this);
  client->setObjectName("Client");
  setCentralWidget(client);
  PanelTop = Make<QFrame>(client, "PanelTop");
  PanelBottom = Make<QFrame>(client, "PanelBottom");
  topAnchors_ = new TAnchors(PanelTop);
  bottomAnchors_ = new TAnchors(PanelBottom);

  AL = new QObject(this);
  AL->setObjectName("AL");
  ActionOptions = MakeAction(AL, "ActionOptions", QStyle::SP_FileDialogDetailedView);
  ActionRescan = MakeAction(AL, "ActionRescan", QStyle::SP_BrowserReload);
  ActionFormat = MakeAction(AL, "ActionFormat", QStyle::SP_DriveHDIcon);
  ActionWipe = MakeAction(AL, "ActionWipe", QStyle::SP_TrashIcon);
  ActionBackup = MakeAction(AL, "ActionBackup", QStyle::SP_DialogSaveButton);
  ActionOpenFile = MakeAction(AL, "ActionOpenFile", QStyle::SP_DialogOpenButton);
  ActionCloseFile = MakeAction(AL, "ActionCloseFile", QStyle::SP_DialogCloseButton);
  ActionAbout = MakeAction(AL, "ActionAbout", QStyle::SP_MessageBoxInformation);
  ActionExit = MakeAction(AL, "ActionExit", QStyle::SP_DialogCancelButton);
  ActionHelp = MakeAction(AL, "ActionHelp", QStyle::SP_DialogHelpButton);
  ActionStartScan = MakeAction(AL, "ActionStartScan", QStyle::SP_MediaPlay);
  ActionCancelScan = MakeAction(AL, "ActionCancelScan", QStyle::SP_MediaStop);
  ActionCancelScan->setEnabled(false);
  // Only six actions are connected here; the others are left to code outside this function.
  connect(ActionOptions, &QAction::triggered, this, &TFormMain::ActionOptionsExecute);
  connect(ActionAbout, &QAction::triggered, this, &TFormMain::ActionAboutExecute);
  connect(ActionExit, &QAction::triggered, this, &TFormMain::ActionExitExecute);
  connect(ActionHelp, &QAction::triggered, this, &TFormMain::ActionHelpExecute);
  connect(ActionCancelScan, &QAction::triggered, this, &TFormMain::ActionCancelScanExecute);
  connect(ActionStartScan, &QAction::triggered, this, &TFormMain::ActionStartScanExecute);

  // The rescan timer exists before the drive controls connect to it.
  Timer = Make<QTimer>(this, "Timer");
  // The file-type and drive setup need the widgets that the two panel builders create, so they run
  // after them.
  BuildToolBar();
  BuildBottomPanel();
  SetUpFileList();
  SetUpFileTypeControls();
  SetUpDriveControls();
  // Nothing that needs a drive is offered before one is listed and selected.
  LBDataSourcesClick();

  Timer1 = Make<QTimer>(this, "Timer1");
  Timer1->setInterval(kStopWatchMilliseconds);
  connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
  Timer1->start();

  // Resized to the designed size before LayoutPanels, so both panels start at their designed
  // geometry.
  resize(kDesignedClient);
  setMinimumSize(designedMinimum_);
  LayoutPanels();
}

void TFormMain::BuildToolBar() {
  // Three parallel arrays in tb index order; index tbHelp is the help button.
  QAction* actions[tbCount] = {ActionOptions, ActionRescan,    ActionFormat, ActionWipe,
                               ActionBackup,  ActionOpenFile,  ActionCloseFile,
                               ActionAbout,   ActionExit,      ActionHelp};
  static constexpr const char* kNames[tbCount] = {"SBOptions", "SBRescan",   "SBFormat",
                                                  "SBWipe",    "SBBackup",   "SBOpenFile",
                                                  "SBCloseFile", "SBAbout",  "SBExit",
                                                  "SBHelp"};
  QToolButton** buttons[tbCount] = {&SBOptions, &SBRescan,    &SBFormat, &SBWipe, &SBBackup,
                                    &SBOpenFile, &SBCloseFile, &SBAbout, &SBExit, &SBHelp};
  PanelTop->setGeometry(0, 0, kDesignedClient.width(), kPanelTopHeight);
  for (int i = 0; i < tbCount; ++i) {
    *buttons[i] = MakeToolButton(PanelTop, kNames[i], actions[i]);
    // Buttons before help take their row positions from the left; help sits at kRowHelpLeft and
    // follows the right edge.
    const int left = i < tbHelp ? kRowLefts[i] : kRowHelpLeft;
    topAnchors_->Place(*buttons[i], QRect(QPoint(left, kRowTop), kRowButtonSize),
                       i == tbHelp ? kTopRight : kTopLeft);
  }
  ImageUpgrade = Make<QLabel>(PanelTop, "ImageUpgrade");
  // Placed with no size here; LayoutRow places it again with the pixmap's size.
  topAnchors_->Place(ImageUpgrade, QRect(kRowLogoLeft, kRowTop, 0, 0), kTopRight);
}

void TFormMain::BuildBottomPanel() {
  QWidget* p = PanelBottom;
  p->setGeometry(0, kPanelTopHeight, kDesignedClient.width(),
                 kDesignedClient.height() - kPanelTopHeight);
  TAnchors& a = *bottomAnchors_;
  const Qt::Edges leftBottom = Qt::LeftEdge | Qt::BottomEdge;
  const Qt::Edges all = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;

  LabelDrives = Make<QLabel>(p, "LabelDrives");
  a.Place(LabelDrives, {8, 4, 200, 17});
  LBDataSources = Make<QListWidget>(p, "LBDataSources");
  // Each line is as wide as the list (its name shortened where it must be),
  // also after the list changes its width.
  LBDataSources->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  LBDataSources->setResizeMode(QListView::Adjust);
  a.Place(LBDataSources, {8, 21, 200, 190});
  SBStartScan = MakeToolButton(p, "SBStartScan", ActionStartScan);
  a.Place(SBStartScan, {8, 219, 90, 75});
  SBCancelScan = MakeToolButton(p, "SBCancelScan", ActionCancelScan);
  a.Place(SBCancelScan, {118, 219, 90, 75});
  LabelSearchFor = Make<QLabel>(p, "LabelSearchFor");
  a.Place(LabelSearchFor, {8, 302, 200, 17});
  CBSearchFor = Make<QComboBox>(p, "CBSearchFor");
  a.Place(CBSearchFor, {8, 319, 200, 22});
  LabelFileTypes = Make<QLabel>(p, "LabelFileTypes");
  a.Place(LabelFileTypes, {8, 349, 200, 17});
  CLBFileTypes = Make<QListWidget>(p, "CLBFileTypes");
  // The file-type list also follows the bottom edge, so it takes the height the window gains.
  a.Place(CLBFileTypes, {8, 366, 200, 66}, Qt::LeftEdge | Qt::TopEdge | Qt::BottomEdge);

  LabelFiles = Make<QLabel>(p, "LabelFiles");
  a.Place(LabelFiles, {216, 4, 300, 17});
  LVFiles = Make<QTreeWidget>(p, "LVFiles");
  LVFiles->setColumnCount(3);
  LVFiles->setRootIsDecorated(false);
  LVFiles->setUniformRowHeights(true);
  LVFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  // Rows stay in the order of recovery; adding one never sorts the list.
  LVFiles->setSortingEnabled(false);
  LVFiles->setIconSize({16, 16});
  LVFiles->header()->setStretchLastSection(false);
  // The name column's width comes with the language's font; the properties,
  // the longest texts, take what the others leave.
  LVFiles->header()->setSectionResizeMode(2, QHeaderView::Stretch);
  // Wide enough for the size of a file of several GB, which 60 pixels
  // showed as "12056...".
  constexpr int kSizeColumnPadding = 16;
  // Ten zeros plus padding, at least 60: with 7-pixel digits that is 70 + 16 = 86 pixels.
  LVFiles->setColumnWidth(
      1, std::max(60, LVFiles->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) +
                          kSizeColumnPadding));
  // The file list only widens; the preview pane below takes any extra height.
  a.Place(LVFiles, {216, 21, 520, 250}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
  RecoveredFiles = std::make_unique<TRecoveredFiles>(LVFiles);
  LVFilesPopup = new QMenu(this);
  LVFilesPopup->setObjectName("LVFilesPopup");
  static constexpr const char* kViewNames[5] = {"ThumbnailViewMode", "TileViewMode",
                                                "IconViewMode", "ListViewMode",
                                                "DetailViewMode"};
  for (int i = 0; i < 5; ++i) {
    // The texts come from ApplyLanguage; the index order matches its view keys.
    ViewModeActions[i] = LVFilesPopup->addAction(QString());
    ViewModeActions[i]->setObjectName(kViewNames[i]);
  }
  connect(LVFiles, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { LVFilesPopup->popup(LVFiles->viewport()->mapToGlobal(at)); });

  PanelPreview = Make<QFrame>(p, "PanelPreview");
  PanelPreview->setFrameShape(QFrame::StyledPanel);
  a.Place(PanelPreview, {216, 279, 520, 153}, all);
  ImagePreview = Make<QLabel>(PanelPreview, "ImagePreview");
  ImagePreview->setAlignment(Qt::AlignCenter);
  MemoPreview = Make<QPlainTextEdit>(PanelPreview, "MemoPreview");
  MemoPreview->setReadOnly(true);
  ListPreview = Make<QListWidget>(PanelPreview, "ListPreview");
  // The three previews fill the pane; one of them shows at a time.
  auto* previews = new QStackedLayout(PanelPreview);
  previews->setContentsMargins(0, 0, 0, 0);
  previews->addWidget(ImagePreview);
  previews->addWidget(MemoPreview);
  previews->addWidget(ListPreview);

  LabelFileCount = Make<QLabel>(p, "LabelFileCount");
  a.Place(LabelFileCount, {8, 444, 80, 17}, leftBottom);
  EditFileCount = Make<QLineEdit>(p, "EditFileCount");
  EditFileCount->setReadOnly(true);
  a.Place(EditFileCount, {90, 440, 60, 21}, leftBottom);
  LabelCurrentSector = Make<QLabel>(p, "LabelCurrentSector");
  a.Place(LabelCurrentSector, {160, 444, 100, 17}, leftBottom);
  EditCurrentSector = Make<QLineEdit>(p, "EditCurrentSector");
  EditCurrentSector->setReadOnly(true);
  a.Place(EditCurrentSector, {262, 440, 90, 21}, leftBottom);
  LabelProgress = Make<QLabel>(p, "LabelProgress");
  a.Place(LabelProgress, {362, 444, 60, 17}, leftBottom);
  GaugeProgress = Make<QProgressBar>(p, "GaugeProgress");
  GaugeProgress->setRange(0, 100);
  GaugeProgress->setValue(0);
  a.Place(GaugeProgress, {424, 440, 312, 21}, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
}

void TFormMain::LoadGlyphs() {
  static constexpr const char* kGlyphs[][2] = {
      {"SBOptions", "Buttons/Options"},     {"SBAbout", "Buttons/About"},
      {"SBRescan", "Buttons/Rescan"},       {"SBFormat", "Buttons/Format"},
      {"SBWipe", "Buttons/Wipe"},           {"SBBackup", "Buttons/Backup"},
      {"SBOpenFile", "Buttons/OpenFile"},   {"SBCloseFile", "Buttons/CloseFile"},
      {"SBExit", "Buttons/Exit"},           {"SBHelp", "Buttons/Help"},
      {"SBStartScan", "Buttons/StartScan"}, {"SBCancelScan", "Buttons/CancelScan"},
  };
  for (const auto& [button, path] : kGlyphs) {
    // The glyph belongs to the button's action, which the button shows.
    QToolButton* b = findChild<QToolButton*>(button);
    const QImage picture = LoadOEMBitmap(path);
    // A button not found or a bitmap that fails to load keeps the style icon; the icon goes on the
    // action, so the button and any menu both show it.
    if (b != nullptr && !picture.isNull()) b->defaultAction()->setIcon(QIcon(QPixmap::fromImage(picture)));
  }
}

void TFormMain::LayoutToolBar(const ToolBarSettings& settings) {
  // Stored first, because PlaceToolColumn reads toolBar_.
  toolBar_ = settings;
  if (settings.style == 1) {
    LayoutColumn(settings);
  } else {
    LayoutRow(settings);
  }
  FitToolCaptions();
  designedListHeight_ = CLBFileTypes->height();
  // The start height of the bottom panel: in the row layout, with a minimum of 500, this is
  // max(554, 500) − 84 = 470; in the column layout the bottom panel keeps the full 554.
  startPanelHeight_ = std::max(kDesignedClient.height(), designedMinimum_.height()) -
                      (placement_.column ? 0 : kPanelTopHeight);
  ShareLeftColumnHeight();
}

void TFormMain::ShareLeftColumnHeight() {
  TAnchors& a = *bottomAnchors_;
  a.ShareHeight(LBDataSources, {0, kDriveListShare});
  // What lies between the two lists moves down by the drive list's part;
  // the scan buttons lie above it beside a tool column.
  for (QWidget* w : std::initializer_list<QWidget*>{SBStartScan, SBCancelScan, LabelSearchFor,
                                                    CBSearchFor, LabelFileTypes}) {
    // In the row layout the scan buttons (y 219) lie below the drive list (y 21) and move; in the
    // column layout they sit at y 8, above it, and get no share.
    const bool below = w->y() > LBDataSources->y();
    a.ShareHeight(w, below ? HeightShare{kDriveListShare, kDriveListShare} : HeightShare{});
  }
  a.ShareHeight(CLBFileTypes, {kDriveListShare, 0});
  a.SetShareFrom(LeftColumnShareFrom(startPanelHeight_, textGrowth_.height));
}

// Same order as the tb indices and the arrays of BuildToolBar.
std::array<QToolButton*, tbCount> TFormMain::ToolButtons() const {
  return {SBOptions,  SBRescan,    SBFormat, SBWipe, SBBackup,
          SBOpenFile, SBCloseFile, SBAbout,  SBExit, SBHelp};
}

void TFormMain::LayoutRow(const ToolBarSettings& settings) {
  const QSize logo = ImageUpgrade->pixmap().size();
  placement_ = PlaceRow(settings, PanelTop->width(), logo);
  const auto buttons = ToolButtons();
  for (int i = 0; i < tbCount; ++i) {
    // A button given no position is hidden.
    buttons[i]->setVisible(placement_.buttons[i].has_value());
    if (placement_.buttons[i]) topAnchors_->Move(buttons[i], *placement_.buttons[i]);
  }
  topAnchors_->Place(ImageUpgrade, QRect(placement_.logo, logo), kTopRight);
  designedMinimum_.rwidth() += placement_.minClientWidthGrowth;
  setMinimumSize(designedMinimum_);
}

void TFormMain::LayoutColumn(const ToolBarSettings& settings) {
  const QSize logo = ImageUpgrade->pixmap().size();
  // The tool panel becomes a column; the bottom panel takes the rest.
  placement_ = PlaceColumn(settings, height(), 0, logo);
  LayoutPanels();
  TAnchors& a = *bottomAnchors_;
  a.Move(SBStartScan, SBStartScan->geometry().translated(0, 8 - SBStartScan->y()));
  a.Move(SBCancelScan, SBCancelScan->geometry().translated(0, 8 - SBCancelScan->y()));
  const int drivesTop = SBStartScan->height() + 16;
  a.Move(LabelDrives, LabelDrives->geometry().translated(0, drivesTop - LabelDrives->y()));
  // The drive label goes below the scan buttons: with 75-pixel buttons it lands at y 91 and the
  // list at y 108.
  a.Move(LBDataSources, LBDataSources->geometry().translated(0, drivesTop + 17 - LBDataSources->y()));

  // Placed again with the real panel heights and the bottom panel's width.
  placement_ = PlaceColumn(settings, PanelTop->height(), PanelBottom->width(), logo);
  PlaceToolColumn(settings.buttonWidth);
  topAnchors_->Remove(ImageUpgrade);
  // The logo moves into the bottom panel's top-right corner, and the file list starts under it: a
  // 40-pixel logo puts the list at y 48 and its label at y 31.
  ImageUpgrade->setParent(PanelBottom);
  a.Place(ImageUpgrade, QRect(placement_.logo, logo), kTopRight);
  ImageUpgrade->show();
  const int filesTop = logo.height() + 8;
  a.Move(LVFiles, LVFiles->geometry().translated(0, filesTop - LVFiles->y()));
  a.Move(LabelFiles, LabelFiles->geometry().translated(0, filesTop - 17 - LabelFiles->y()));
  const int previewTop = LVFiles->y() + LVFiles->height() + 8;
  // The preview fills the space from 8 pixels below the file list to 8 pixels above the progress
  // gauge.
  const int previewHeight = GaugeProgress->y() - LVFiles->y() - LVFiles->height() - 16;
  a.Move(PanelPreview, QRect(PanelPreview->x(), previewTop, PanelPreview->width(), previewHeight));
  designedMinimum_.setHeight(placement_.minClientHeight);
  setMinimumSize(designedMinimum_);
}

void TFormMain::PlaceToolColumn(int buttonWidth) {
  ToolBarSettings settings = toolBar_;
  settings.buttonWidth = buttonWidth;
  const ToolBarPlacement column =
      PlaceColumn(settings, PanelTop->height(), PanelBottom->width(), ImageUpgrade->size());
  // Only the buttons and the panel width are taken from this pass; the rest of placement_ stays.
  placement_.buttons = column.buttons;
  placement_.panelWidth = column.panelWidth;
  const auto buttons = ToolButtons();
  for (int i = 0; i < tbCount; ++i) {
    buttons[i]->setVisible(placement_.buttons[i].has_value());
    if (!placement_.buttons[i]) continue;
    // The help button follows the column's bottom edge, and the others keep to the top.
    topAnchors_->Place(buttons[i], *placement_.buttons[i],
                       i == tbHelp ? Qt::LeftEdge | Qt::BottomEdge : kTopLeft);
  }
}

void TFormMain::LayoutPanels() {
  const QSize client = size();
  // In the column layout the top panel is a full-height strip at the left, and the bottom panel
  // takes the rest of the width.
  if (placement_.column) {
    PanelTop->setGeometry(0, 0, placement_.panelWidth, client.height());
    PanelBottom->setGeometry(placement_.panelWidth, 0, client.width() - placement_.panelWidth,
                             client.height());
  } else {
    PanelTop->setGeometry(0, 0, client.width(), kPanelTopHeight);
    PanelBottom->setGeometry(0, kPanelTopHeight, client.width(), client.height() - kPanelTopHeight);
  }
  // The anchors are applied after the panels have their new geometry, since they place children
  // relative to it.
  topAnchors_->Apply();
  bottomAnchors_->Apply();
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  // The base handler runs first, so size() already holds the new size when the panels are laid
  // out.
  QMainWindow::resizeEvent(event);
  LayoutPanels();
  FormResize();
}
