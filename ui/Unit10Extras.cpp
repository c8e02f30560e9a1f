// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window offers beyond its buttons, from its context menu and
// keyboard shortcuts: a picture made from text, a caption, the LSB mirror,
// the colour behind transparent parts, and the waterfall view.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QToolTip>

#include "ui/Unit10.h"
#include "ui/files.h"
#include "ui/texts.h"
#include "waterfall/text.h"

namespace tessaro {
namespace {

constexpr const char* CaptionNotForText =
    "A text picture takes no caption; a caption goes under a picture opened or pasted.";

// Shows, over the window's bare background, which extras the context menu
// holds and their keys; the controls keep their own hints (or none).
class MenuHint : public QObject {
 public:
  explicit MenuHint(QWidget* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != window_ || e->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(e);
    if (window_->childAt(help->pos()) != nullptr) return false;
    QToolTip::showText(help->globalPos(), MenuHintText(*window_), window_);
    return true;
  }

 private:
  QWidget* window_;
};

}  // namespace

QString MenuHintText(const QWidget& window) {
  QString text = "Right-click for more:";
  for (const QAction* a : window.actions())
    if (!a->isSeparator())
      text += "\n  " + QString(a->text()).remove("...") +
              (a->shortcut().isEmpty()
                   ? QString()
                   : "  (" + a->shortcut().toString(QKeySequence::NativeText) + ")");
  return text;
}

QAction* TForm10::AddExtra(const char* name, const QString& text, const QKeySequence& keys,
                           const QString& tip, void (TForm10::*handler)()) {
  auto* a = new QAction(text, this);
  a->setObjectName(name);
  a->setShortcut(keys);
  a->setShortcutContext(Qt::WindowShortcut);
  a->setToolTip(tip + " (" + keys.toString(QKeySequence::NativeText) + ")");
  addAction(a);
  connect(a, &QAction::triggered, this, handler);
  return a;
}

void TForm10::SetUpExtras() {
  options_ = PictureOptions::Load();
  textAction_ = AddExtra(
      "TextPictureAction", "Text picture...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
      "Make the picture from a text, such as a call sign", &TForm10::TextPictureClick);
  captionAction_ =
      AddExtra("CaptionAction", "Caption...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
               "A line of text under the picture", &TForm10::CaptionClick);
  captionTip_ = captionAction_->toolTip();
  lsbAction_ = AddExtra("LsbAction", "LSB (mirrored)", QKeySequence(Qt::CTRL | Qt::Key_L),
                        "Mirror the picture for a receiver on lower sideband", &TForm10::LsbClick);
  lsbAction_->setCheckable(true);
  lsbAction_->setChecked(options_.lsb);
  backgroundAction_ =
      AddExtra("BackgroundAction", "Background colour...", QKeySequence(Qt::CTRL | Qt::Key_B),
               "The colour behind the transparent parts of a picture", &TForm10::BackgroundClick);
  waterfallAction_ =
      AddExtra("WaterfallAction", "Waterfall view", QKeySequence(Qt::CTRL | Qt::Key_F),
               "The sound just made, as a receiver's waterfall shows it", &TForm10::WaterfallClick);
  installEventFilter(new MenuHint(this));
}

// The extras' entries, in one place of the context menu.
void TForm10::AddExtraEntries(QMenu& menu) {
  menu.addAction(textAction_);
  menu.addAction(captionAction_);
  menu.addAction(lsbAction_);
  menu.addAction(backgroundAction_);
  menu.addSeparator();
  menu.addAction(waterfallAction_);
}

// A text picture takes no caption: its entry is greyed while one is shown,
// and says why.
void TForm10::CaptionEntryFollows() {
  const bool takes = options_.Shaping(text_).TakesCaption();
  captionAction_->setEnabled(takes);
  captionAction_->setToolTip(takes ? captionTip_ : QString(CaptionNotForText));
}

QString TForm10::ShownName(const QString& name) const {
  return options_.Decorate(name, text_);
}

// Another option: the current picture fitted again (automatic levels), its
// name line saying what is in force.
void TForm10::OptionsChanged() {
  options_.Save();
  if (text_)
    Label1->setText(ShownName(TextPictureShown(QString::fromStdString(*text_))));
  else if (!Label1->text().isEmpty())
    Label1->setText(ShownName(FromLocal(FileNamePart(ToLocal(PictureName)))));
  if (ConversionSession::WideEnough(Source)) segue();
}

const Picture& TForm10::Shaped() {
  const PictureShaping shaping = options_.Shaping(text_);
  if (!shaping.Reshapes()) return Source;
  shaped_ = ShapePicture(Source, shaping, CarriersFor(Params));
  return shaped_;
}

void TForm10::TextPictureClick() {
  Guard([&] {
    const std::optional<QString> typed =
        dialogs_->askName("Tessaro   Text picture...",
                          "Type the text to send (\\n starts a new line).", options_.text);
    if (!typed) return;
    OpenText(*typed);
  });
}

void TForm10::OpenText(const QString& text) {
  Guard([&] {
    session_.ResetLevels();
    const std::string utf8 = text.toStdString();
    // The text is drawn at the grid's width, one pixel to a carrier.
    TakePicture(waterfall::RenderText(utf8, CarriersFor(Params)), TextPictureName(text), {}, utf8);
    options_.text = text;
    OptionsChanged();
  });
}

void TForm10::CaptionClick() {
  Guard([&] {
    if (!options_.Shaping(text_).TakesCaption()) {
      dialogs_->information(CaptionNotForText);
      return;
    }
    const std::optional<QString> typed = dialogs_->askName(
        "Tessaro   Caption...", "Type a caption to go under the picture, or nothing for none.",
        options_.caption);
    if (!typed) return;
    options_.caption = typed->trimmed();
    OptionsChanged();
  });
}

void TForm10::LsbClick() {
  Guard([&] {
    options_.lsb = lsbAction_->isChecked();
    OptionsChanged();
  });
}

void TForm10::BackgroundClick() {
  Guard([&] {
    const Rgb was = options_.background;
    const std::optional<Rgb> chosen = dialogs_->chooseColour(was);
    if (!chosen || *chosen == was) return;
    options_.background = *chosen;
    // The picture file is read again over the new colour.
    if (!pictureFile_.isEmpty() && !text_) {
      options_.Save();
      OpenPicture(pictureFile_);
    } else if (pasted_) {
      // The picture pasted, laid over the new colour.
      Picture pasted = std::move(*pasted_);
      Picture laid = pasted;
      Composite(laid, *chosen);
      TakePicture(std::move(laid), PictureName, {}, std::nullopt);
      pasted_ = std::move(pasted);
      OptionsChanged();
    } else {
      OptionsChanged();
    }
  });
}

WaterfallView* TForm10::WaterfallTool() {
  if (!waterfall_) {
    waterfall_ = new WaterfallView(
        *dialogs_, [this] { return CurrentSound(); }, this);
    waterfall_->OnRecovered(
        [this](Picture picture, const QString& name) { OpenRecovered(std::move(picture), name); });
    // Recordings are sounds: the view's Open... starts where they go.
    waterfall_->OpenFolder([this] { return places_->SaveDir({}); });
  }
  return waterfall_;
}

// A picture recovered from a recording opens as a picture file would.
void TForm10::OpenRecovered(Picture picture, const QString& name) {
  Guard([&] {
    session_.ResetLevels();
    // Through the one place a picture changes, so nothing of the picture
    // before stays with it (a pasted one came back with another
    // background colour, a text one kept the caption entry greyed).
    if (ConversionSession::WideEnough(picture))
      TakePicture(std::move(picture), name, {}, std::nullopt);
    ShowNameAndFit();
  });
}

void TForm10::WaterfallClick() {
  WaterfallView* view = WaterfallTool();
  const bool first = !view->isVisible() && view->Picture().isNull() && !view->Drawing();
  view->show();
  view->raise();
  view->activateWindow();
  if (!first) return;
  if (lastSound_)
    lastSoundShown_ = view->ShowSound(*lastSound_);
  else
    view->ShowCurrent();
}

WaterfallView::Sound TForm10::SoundOf(std::vector<int16_t> samples) const {
  WaterfallView::Sound s;
  s.samples = std::move(samples);
  s.lowFreq = State.LowFreq;
  s.highFreq = State.HighFreq;
  s.carriers = State.Carriers;
  s.picHeight = State.PicHeight;
  s.inverted = Params.Inverted;
  s.lsb = options_.lsb;
  s.picture = text_ ? TextPictureShown(QString::fromStdString(*text_))
                    : FromLocal(FileNamePart(ToLocal(PictureName)));
  s.folder = places_->SaveDir(pictureFile_);
  return s;
}

// The sound the create action would make now, in memory only.
std::optional<WaterfallView::Sound> TForm10::CurrentSound() {
  if (State.PicWidth < 1 || State.PicHeight < 1 || Displayed.empty()) return std::nullopt;
  KeepingSink memory;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    session_.MakeSound(seed_, memory);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  return SoundOf(std::move(memory.samples));
}

// Right after the create action made a sound: the view, if open, draws it
// while the save dialog is up.
void TForm10::SoundMade(std::vector<int16_t> samples) {
  lastSound_ = SoundOf(std::move(samples));
  lastSoundShown_ = 0;
  if (waterfall_ && waterfall_->isVisible()) lastSoundShown_ = waterfall_->ShowSound(*lastSound_);
}

// The sound made last was saved: the view names its file.
void TForm10::SoundSaved(const QString& path) {
  if (!lastSound_) return;
  lastSound_->name = path;
  if (waterfall_ && lastSoundShown_) waterfall_->SoundSaved(lastSoundShown_, path);
}

}  // namespace tessaro
