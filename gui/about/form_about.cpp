/*
 * Builds the about dialog by hand, then on every show loads the branding pictures and texts and
 * places the bottom panel's logo, address and OK button through LayOutAboutBottom, sizing the
 * dialog to the about picture plus that panel. An event filter on the address label turns hover
 * and mouse release into colour changes and a guarded open of the address. Shift+Alt letters are
 * fed to THiddenSequences: finishing the first sequence swaps in a decoded picture that Timer1's
 * ticks count back to the branding picture, and finishing the second shows a text box.
 */
#include "gui/about/form_about.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/about/about_layout.h"
#include "gui/app/gui_log.h"
#include "gui/app/url_opener.h"
#include "gui/config/branding_images.h"
#include "gui/config/image_blob.h"
#include "gui/config/language.h"
#include "gui/config/language_texts.h"
#include "gui/config/message_box_runner.h"
#include "gui/config/util.h"

// Stored with every byte inverted; HiddenPicture flips them back before decoding.
extern const unsigned char kHiddenPictureInverted[];
extern const std::size_t kHiddenPictureSize;

// Starts null; nothing in this file assigns it.
TFormAbout* FormAbout = nullptr;

namespace {

// Only the constructor's panel height; showEvent replaces it with the height LayOutAboutBottom
// answers.
constexpr int kBottomPanelHeight = 80;
// With kHiddenPictureTicks at 15, the hidden picture stays about 15 × 100 = 1500 ms.
constexpr int kTimerMilliseconds = 100;
// The smallest OK button; showEvent only grows it to fit its text.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

QSize PictureSize(const QLabel* label) { return label->pixmap().size(); }

}  // namespace

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("FormAbout");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  resize(417, 481);
  Image = new QLabel(this);
  Image->setObjectName("Image");
  // Constructor geometry, where 401 + 80 = 481 is the height given to resize above; showEvent
  // reworks all of it from the loaded picture.
  Image->setGeometry(0, 0, 417, 401);
  PanelBottom = new QWidget(this);
  PanelBottom->setObjectName("PanelBottom");
  PanelBottom->setGeometry(0, 401, 417, kBottomPanelHeight);
  ImageUpgrade = new QLabel(PanelBottom);
  ImageUpgrade->setObjectName("ImageUpgrade");
  LabelURL = new QLabel(PanelBottom);
  LabelURL->setObjectName("LabelURL");
  LabelURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LabelURL->setCursor(Qt::PointingHandCursor);
  // A QLabel emits no click or hover signal, so its Enter, Leave and release events are routed
  // through eventFilter instead.
  LabelURL->installEventFilter(this);
  BtnOK = new QPushButton(PanelBottom);
  BtnOK->setObjectName("BtnOK");
  BtnOK->resize(kButtonWidth, kButtonHeight);
  // As the default button, Return accepts the dialog.
  BtnOK->setDefault(true);
  connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kTimerMilliseconds);
  // The timer runs for the dialog's whole life; Timer1Timer returns at once while countDown_ is 0.
  connect(Timer1, &QTimer::timeout, this, &TFormAbout::Timer1Timer);
  Timer1->start();
  // The palette's Highlight colour, the same one LabelURLMouseLeave restores.
  SetUrlColour(palette().color(QPalette::Highlight));
}

void TFormAbout::showEvent(QShowEvent* event) {
  // A new show drops any countdown, and the next line replaces a hidden picture that is still
  // shown.
  countDown_ = 0;
  LoadOEMPicture(Image, "Graphics/AboutFULL");
  LoadOEMPicture(ImageUpgrade, "Graphics/UpgradeFULL");
  // Qt draws a picture's transparent parts as they are; the flag is still
  // required of the branding.
  OEMConfig->GetValueByPath("Settings/TransparentUpdateLogo");
  // Read after the pictures are loaded, so the layout works from the sizes actually shown.
  const QSize logo = PictureSize(ImageUpgrade);
  const QSize picture = PictureSize(Image);

  std::string parameters;
  AppNameParameters(parameters);
  setWindowTitle(QString::fromStdString(AppLanguage->GetTextWithParams("AboutForm.Title", parameters)));
  BtnOK->setText(QString::fromStdString(AppLanguage->GetText("Generic.OK")));
  LabelURL->setText(QString::fromStdString(OEMConfig->GetValueByPath("Settings/AboutURL")->GetString()));
  // Sizes the label to its text, so the layout gets the address's real width.
  LabelURL->adjustSize();
  // The button as wide as its text needs, at least its designed width.
  BtnOK->resize(std::max(kButtonWidth, BtnOK->sizeHint().width()),
                std::max(kButtonHeight, BtnOK->sizeHint().height()));
  // The about picture sets the width: a 417-pixel-wide picture gives a 417-pixel panel, and the
  // dialog's height becomes the picture's height plus the panel's.
  const int width = picture.width();
  const AboutBottomLayout bottom = LayOutAboutBottom(width, logo, BtnOK->size(), LabelURL->size());
  resize(width, bottom.height + picture.height());
  Image->setGeometry(0, 0, picture.width(), picture.height());
  PanelBottom->setGeometry(0, picture.height(), width, bottom.height);
  ImageUpgrade->setGeometry(bottom.logo);
  LabelURL->setGeometry(bottom.url);
  BtnOK->setGeometry(bottom.ok);
  // Centres on the primary screen's available area; with no screen the dialog keeps its position.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  QDialog::showEvent(event);
}

void TFormAbout::SetUrlColour(const QColor& colour) {
  QPalette p = LabelURL->palette();
  p.setColor(QPalette::WindowText, colour);
  LabelURL->setPalette(p);
}

void TFormAbout::LabelURLMouseEnter() { SetUrlColour(Qt::red); }

void TFormAbout::LabelURLMouseLeave() { SetUrlColour(palette().color(QPalette::Highlight)); }

void TFormAbout::LabelURLClick() {
  // Only a web address: the branding's text is never run or opened as a file.
  const QUrl url(LabelURL->text(), QUrl::StrictMode);
  // Only the lower-cased scheme decides, so HTTP or Https are accepted as well.
  const QString scheme = url.scheme().toLower();
  // Any other scheme, an empty one included, is logged and nothing is opened.
  if (scheme != "http" && scheme != "https") {
    LogMain(4, "Not opening the about address \"" + LabelURL->text().toStdString() +
                   "\": only http and https addresses are opened");
    return;
  }
  OpenUrl(url);
}

bool TFormAbout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LabelURL) {
    switch (event->type()) {
      case QEvent::Enter:
        LabelURLMouseEnter();
        break;
      case QEvent::Leave:
        LabelURLMouseLeave();
        break;
      case QEvent::MouseButtonRelease:
        LabelURLClick();
        break;
      default:
        break;
    }
  }
  // The filter never consumes an event, so the label still handles enter, leave and release
  // itself.
  return QDialog::eventFilter(watched, event);
}

QImage TFormAbout::HiddenPicture() {
  // Copies the inverted table and flips each byte with bitwise NOT to get the stored image data
  // back.
  std::vector<std::uint8_t> bytes(kHiddenPictureInverted, kHiddenPictureInverted + kHiddenPictureSize);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(~b);
  HBITMAP bitmap = DecodeImageBlob(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  QImage image = ImageFromBitmap(bitmap);
  // The bitmap is freed here, after the QImage has been built from it.
  plat::DeleteObject(bitmap);
  return image;
}

void TFormAbout::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers held = event->modifiers();
  // Both Shift and Alt must be held and only the A..Z keys count; every other key goes to the base
  // handler.
  if ((held & Qt::ShiftModifier) && (held & Qt::AltModifier) && event->key() >= Qt::Key_A &&
      event->key() <= Qt::Key_Z) {
    // Qt::Key_A..Key_Z are consecutive, so Key_C gives 'A' + 2 = 'C'.
    const int done = sequences_.Feed('A' + (event->key() - Qt::Key_A));
    if (done == 0) {
      Image->setPixmap(QPixmap::fromImage(HiddenPicture()));
      // Timer1Timer counts this down and restores the branding picture when it reaches 0.
      countDown_ = kHiddenPictureTicks;
    } else if (done == 1) {
      QMessageBox box(QMessageBox::NoIcon, windowTitle(),
                      "Zorvanta File Recovery is built by its own small team: every byte found "
                      "is a file someone thought was gone.",
                      QMessageBox::Ok, this);
      // Plain text, so the line is shown exactly as written.
      box.setTextFormat(Qt::PlainText);
      RunMessageBox(box);
    }
    // Every Shift+Alt letter is consumed, whether or not it completed a sequence.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFormAbout::Timer1Timer() {
  // 0 means no hidden picture is waiting to be replaced.
  if (countDown_ == 0) return;
  // Pre-decrement: starting from 15, the branding picture returns on the 15th tick.
  if (--countDown_ == 0) LoadOEMPicture(Image, "Graphics/AboutFULL");
}
