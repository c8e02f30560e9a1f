// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit10.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/wave.h"
#include "picture/explain.h"
#include "picture/greyfile.h"
#include "ui/Unit1.h"
#include "ui/files.h"
#include "ui/images.h"
#include "ui/preview.h"
#include "ui/texts.h"

// Resources of a static library have to be pulled in by name.
static void InitIconResources() {
  Q_INIT_RESOURCE(icons);
}

namespace tessaro {
namespace {

// Each slider, the parameter it sets and the handler its moves run.
struct SliderBinding {
  QSlider* TForm10::*slider;
  Param param;
  void (TForm10::*handler)();
};

constexpr SliderBinding Sliders[] = {
    {&TForm10::TrackBar1, Param::Contrast, &TForm10::TrackBar1Change},
    {&TForm10::TrackBar2, Param::Brightness, &TForm10::TrackBar2Change},
    {&TForm10::TrackBar3, Param::Center10Hz, &TForm10::TrackBar3Change},
    {&TForm10::TrackBar4, Param::Bandwidth10Hz, &TForm10::TrackBar4Change},
    {&TForm10::TrackBar5, Param::Duration, &TForm10::TrackBar5Change},
    {&TForm10::TrackBar6, Param::DeltaF, &TForm10::TrackBar6Change},
};

constexpr const char* SavedLineTip = "The sound saved last";

// The open dialog's entry the user confirmed last, remembered between runs.
constexpr const char* OpenFilterKey = "dialogs/openFilter";

// The entry of `filter` that `remembered` names, by its whole text or by its
// description ("All pictures" lists the extensions of the plug-ins found);
// the first entry when none does.
QString OpenEntry(const QString& filter, const QString& remembered) {
  const auto description = [](const QString& entry) { return entry.left(entry.lastIndexOf(" (")); };
  const QStringList entries = filter.split(";;");
  for (const QString& entry : entries)
    if (entry == remembered) return entry;
  for (const QString& entry : entries)
    if (!remembered.isEmpty() && description(entry) == description(remembered)) return entry;
  return entries.first();
}

Picture LaidOver(Picture p, Rgb background) {
  Composite(p, background);
  return p;
}

}  // namespace

// The progress bar and the preview follow the synthesis row by row. Nothing
// pumps events meanwhile, so each change is painted at once.
class CreateRows : public RowObserver {
 public:
  explicit CreateRows(TForm10& f) : f_(f) {}

  void RowStarted(int q) override {
    f_.ProgressBar1->setValue(f_.State.PicHeight - q);
    f_.ProgressBar1->repaint();
  }

  // The profile of row q - 1, the row played next; grid row q holds it.
  void RowFinished(int q) override {
    SharedState& s = f_.State;
    const int left = f_.Image1Left();
    const int n = std::min(s.PicWidth, MaxCarriers);
    f_.ProfilePoints[0] = {left, LevelToY(s.Raster.at(1, q))};
    for (int k = 1; k <= n; ++k)
      f_.ProfilePoints[k] = {CarrierToX(k, s.Carriers, left), LevelToY(s.Raster.at(k, q))};
    f_.PaintBox1->Clear();
    f_.PaintBox1->DrawProfile(f_.ProfilePoints.data(), n + 1);
    f_.PaintBox1->repaint();
  }

 private:
  TForm10& f_;
};

// A fixed-size window with a title bar and a close box alone: window
// managers that honour these hints offer neither minimise nor maximise.
TForm10::TForm10(Dialogs* dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs) {
  InitIconResources();
  if (!dialogs_) {
    ownDialogs_ = std::make_unique<QtDialogs>(this, &facility_);
    dialogs_ = ownDialogs_.get();
  }
  bool seeded = false;
  const qulonglong seed = qEnvironmentVariable("TESSARO_SEED").toULongLong(&seeded);
  if (seeded) seed_ = seed;

  BuildControls();
  Model.SetListener(this);
  Connect();
  SetUpExtras();
  SetUpSending();
  FormCreate();
}

TForm10::~TForm10() {
  Model.SetListener(nullptr);
}

void TForm10::BuildControls() {
  setObjectName("Form10");
  setWindowTitle("  Tessaro = from Picture to waterFall  -  by  Kelvord     V " TESSARO_VERSION);
  setWindowIcon(QIcon(":/icons/tessaro.png"));
  setFont(WindowFont());
  setFixedSize(546, 374);
  setAcceptDrops(true);

  Bevel7 = MakeBevel(this, "Bevel7", 224, 344, 137, 17, false);  // frames Label8
  Bevel9 = MakeBevel(this, "Bevel9", 224, 292, 137, 16, false);  // frames Label14
  Bevel8 = MakeBevel(this, "Bevel8", 224, 271, 137, 17, false);  // frames Label7
  // Holds the picture as loaded; never shown.
  Image2 = new PictureBox(this);
  Image2->setObjectName("Image2");
  Image2->setGeometry(72, 136, 185, 217);
  Image2->hide();
  Label7 = MakeField(this, "Label7", 225, 272, 135, 15, "", MoneyGreen);  // bandwidth
  Label8 = MakeField(this, "Label8", 225, 345, 135, 15, "", MoneyGreen);  // duration
  Bevel1 = MakeBevel(this, "Bevel1", 224, 240, 137, 18, false);           // frames Label6
  Bevel2 = MakeBevel(this, "Bevel2", 224, 312, 137, 17, false);           // frames Label13
  // Shown while a sound is made.
  Label5 = MakeField(this, "Label5", 377, 83, 152, 15, "Please wait...",
                     palette().color(QPalette::Window));
  SetTextColour(Label5, Red);
  MakeBold(Label5);
  Label5->hide();
  Bevel6 = MakeBevel(this, "Bevel6", 376, 82, 153, 17, false);   // frames Label5
  Bevel3 = MakeBevel(this, "Bevel3", 224, 112, 313, 19, true);   // frames the picture-name line
  Bevel5 = MakeBevel(this, "Bevel5", 224, 177, 137, 17, false);  // frames Label2
  Bevel4 = MakeBevel(this, "Bevel4", 224, 207, 137, 17, false);  // frames Label4
  // Opens a picture file.
  SpeedButton1 = MakeButton(this, "SpeedButton1", 224, 32, 65, 33, "Open", ":/icons/open.png");
  // Brightness text; lime or red after each level pass.
  Label4 = MakeField(this, "Label4", 225, 208, 135, 15, "Brightness", MoneyGreen);
  // Shows the help window.
  SpeedButton4 = MakeButton(this, "SpeedButton4", 296, 72, 65, 33, " Help", ":/icons/help.png");
  // The current picture's name; its hint is the picture's bit depth.
  Label1 = MakeLabel(this, "Label1", 272, 114, 263, 13, "", false);
  // Makes the sound; enabled only while the levels pass the readiness test.
  SpeedButton2 =
      MakeButton(this, "SpeedButton2", 368, 32, 169, 73, "If OK,  create !", ":/icons/create.png");
  SetTextColour(SpeedButton2, Red);
  MakeBold(SpeedButton2);
  SpeedButton2->setEnabled(false);
  // Takes a picture from the clipboard.
  SpeedButton3 = MakeButton(this, "SpeedButton3", 224, 72, 65, 33, "Paste", ":/icons/paste.png");
  // Closes the program.
  SpeedButton5 = MakeButton(this, "SpeedButton5", 296, 32, 65, 33, "Close", ":/icons/close.png");
  // Contrast text; lime or red after each level pass.
  Label2 = MakeField(this, "Label2", 225, 178, 135, 15, "Contrast", MoneyGreen);
  Label6 = MakeField(this, "Label6", 225, 241, 135, 15, "", MoneyGreen);  // centre
  Label9 = MakeLabel(this, "Label9", 232, 114, 36, 13, "Picture:", true);
  Label3 = MakeLabel(this, "Label3", 8, 112, 32, 13, "", true);      // low end of the band
  Label10 = MakeLabel(this, "Label10", 88, 112, 38, 13, "", true);   // centre of the band
  Label11 = MakeLabel(this, "Label11", 171, 112, 38, 13, "", true);  // high end of the band
  Label12 = MakeLabel(this, "Label12", 80, 4, 45, 13, "Spectrum", true);
  Label13 = MakeField(this, "Label13", 225, 313, 135, 15, "", MoneyGreen);  // delta F
  Label14 = MakeField(this, "Label14", 225, 293, 135, 14, "", MoneyGreen);  // carrier count
  Bevel10 = MakeBevel(this, "Bevel10", 224, 7, 313, 19, true);  // frames the saved-file line
  Label15 = MakeLabel(this, "Label15", 232, 9, 34, 13, "Saved:", true);
  Label16 = MakeLabel(this, "Label16", 270, 9, 9, 13, "---", true);  // the last sound saved

  // The picture area: the fitted grey picture, at the preview's scale.
  Panel1 = MakePanel(this, "Panel1", 8, 128, 204, 238);
  Image1 = new PictureBox(Panel1);
  Image1->setObjectName("Image1");
  Image1->setGeometry(PanelBorder, PanelBorder, MaxCarriers, MaxRows);
  Image1->SetStretch(true);
  Image1->SetProportional(true);
  // Conversion progress, in the create button's place while a sound is made.
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(376, 41, 153, 15);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  TrackBar1 = MakeSlider(this, "TrackBar1", 368, 176, 169, 23);
  TrackBar2 = MakeSlider(this, "TrackBar2", 368, 206, 169, 25);
  // The profile area: the level profile of every row.
  Panel2 = MakePanel(this, "Panel2", 8, 19, 204, 92);
  PaintBox1 = new ProfileBox(Panel2);
  PaintBox1->setObjectName("PaintBox1");
  PaintBox1->setGeometry(PanelBorder, PanelBorder, PreviewWidth, PreviewHeight);
  TrackBar3 = MakeSlider(this, "TrackBar3", 368, 238, 169, 25);
  TrackBar4 = MakeSlider(this, "TrackBar4", 368, 270, 169, 25);
  TrackBar5 = MakeSlider(this, "TrackBar5", 368, 342, 161, 25);
  TrackBar6 = MakeSlider(this, "TrackBar6", 368, 310, 169, 25);
  // Each over its parameter's range, at its value.
  for (const SliderBinding& b : Sliders) {
    QSlider* slider = this->*b.slider;
    const ParamRange range = RangeOf(b.param);
    slider->setRange(range.min, range.max);
    slider->setValue(Model.Value(b.param));
  }
  TrackBar4->setEnabled(false);
  TrackBar6->setEnabled(false);
  // Frames the time-scale choice; the buttons belong to the window itself.
  RadioGroup1 = new QGroupBox("Waterfall vertical time scale", this);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->setGeometry(224, 136, 313, 33);
  // An etched frame whose top line runs behind the middle of the caption,
  // so that it encloses both radio buttons.
  RadioGroup1->setStyleSheet(
      "QGroupBox#RadioGroup1 { border: 2px groove palette(mid); margin-top: 6px; }"
      "QGroupBox#RadioGroup1::title { subcontrol-origin: margin; subcontrol-position: top left;"
      " left: 6px; padding: 0 2px; }");
  RadioButton1 = new QRadioButton("Normal", this);  // rows played bottom first
  RadioButton1->setObjectName("RadioButton1");
  RadioButton1->setGeometry(376, 146, 57, 17);
  RadioButton1->setChecked(true);
  RadioButton2 = new QRadioButton("Inverted", this);  // rows played top first
  RadioButton2->setObjectName("RadioButton2");
  RadioButton2->setGeometry(464, 146, 65, 17);

  auto* thumbs = new SliderThumbStyle;
  thumbs->setParent(this);
  for (QSlider* s : {TrackBar1, TrackBar2, TrackBar3, TrackBar4, TrackBar5, TrackBar6})
    s->setStyle(thumbs);

  // One tick, 100 ms after it is enabled: a level pass once the loop is free.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setSingleShot(true);
  Timer1->setInterval(100);

  SetUpKeyboard();
}

// A route by keyboard to everything: the buttons take the focus by Tab and
// have their usual keys, the focus goes as the controls are laid out (row
// after row), and every control says what it does.
void TForm10::SetUpKeyboard() {
  struct ButtonKeys {
    QToolButton* button;
    QKeySequence keys;
    const char* tip;
  };
  const ButtonKeys buttons[] = {
      {SpeedButton1, QKeySequence::Open, "Open a picture file"},
      {SpeedButton5, QKeySequence(Qt::CTRL | Qt::Key_Q), "Close Tessaro"},
      {SpeedButton2, QKeySequence::Save,
       "Make the sound of the picture as it is set, and save it; ready while both level "
       "fields are green"},
      {SpeedButton3, QKeySequence::Paste, "Take a picture from the clipboard"},
      {SpeedButton4, QKeySequence::HelpContents, "Show the help text"},
  };
  QWidget* previous = nullptr;
  const auto next = [&](QWidget* w) {
    if (previous) setTabOrder(previous, w);
    previous = w;
  };
  for (const ButtonKeys& b : buttons) {
    b.button->setFocusPolicy(Qt::TabFocus);
    b.button->setShortcut(b.keys);
    b.button->setToolTip(QString(b.tip) + "  (" + b.keys.toString(QKeySequence::NativeText) + ")");
    next(b.button);
  }
  RadioButton1->setToolTip(
      "Play the bottom row first: upright on a waterfall whose newest line is at the top");
  RadioButton2->setToolTip(
      "Play the top row first: upright on a waterfall whose newest line is at the bottom");
  next(RadioButton1);
  next(RadioButton2);
  const std::pair<QSlider*, const char*> sliders[] = {
      {TrackBar1, "Contrast: how far the grey levels spread"},
      {TrackBar2, "Brightness: the middle of the grey levels"},
      {TrackBar3, "The centre frequency of the picture on the waterfall"},
      {TrackBar4, "The bandwidth the picture spans; with Delta F, the number of carriers"},
      {TrackBar6, "Delta F: the spacing of the carriers, one to a picture column"},
      {TrackBar5, "The length of the sound, in seconds"},
  };
  for (const auto& [slider, tip] : sliders) {
    slider->setToolTip(tip);
    next(slider);
  }
  Label2->setToolTip("Green when the contrast is fit for a sound, red when it is not");
  Label4->setToolTip("Green when the brightness is fit for a sound, red when it is not");
  Image1->setToolTip("The picture as it is sent: fitted to the carriers, in grey, adjusted");
  PaintBox1->setToolTip("The levels of every row across the carriers, low to high frequency");
  Label16->setToolTip(SavedLineTip);
  // Shift+F10 opens the context menu, as the menu key does.
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this, [this] {
    QWidget* at = focusWidget() ? focusWidget() : this;
    ShowContextMenu(at->mapToGlobal(at->rect().center()));
  });
}

void TForm10::Connect() {
  connect(SpeedButton1, &QToolButton::clicked, this, &TForm10::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TForm10::SpeedButton2Click);
  connect(SpeedButton3, &QToolButton::clicked, this, &TForm10::SpeedButton3Click);
  connect(SpeedButton4, &QToolButton::clicked, this, &TForm10::SpeedButton4Click);
  connect(SpeedButton5, &QToolButton::clicked, this, &TForm10::SpeedButton5Click);
  // A slider's handler runs on every move of the user's, and once more when
  // the thumb is let go, even where it was picked up. Positions set from
  // code come with signals blocked (ValueChanged).
  for (const SliderBinding& b : Sliders) {
    connect(this->*b.slider, &QSlider::valueChanged, this, b.handler);
    connect(this->*b.slider, &QSlider::sliderReleased, this, b.handler);
  }
  // The time-scale choice is the model's Inverted, bound as a slider is.
  connect(RadioButton2, &QRadioButton::toggled, this,
          [this](bool on) { Guard([&] { Model.UserMove(Param::Inverted, on ? 1 : 0); }); });
  connect(Timer1, &QTimer::timeout, this, &TForm10::Timer1Timer);
}

void TForm10::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const ReadCancelled&) {
    // The user abandoned the icon choice: nothing to say.
  } catch (const std::exception& e) {
    dialogs_->error(WithFullStop(QString::fromStdString(e.what())));
  }
}

void TForm10::EnableTimer1() {
  // Enabling an armed timer must not restart its count.
  if (!Timer1->isActive()) Timer1->start();
}

QSlider* TForm10::SliderOf(Param p) const {
  for (const SliderBinding& b : Sliders)
    if (b.param == p) return this->*b.slider;
  return nullptr;
}

QLabel* TForm10::LabelOf(Text t) const {
  switch (t) {
    case Text::LowEnd:
      return Label3;
    case Text::CentreUnder:
      return Label10;
    case Text::HighEnd:
      return Label11;
    case Text::Centre:
      return Label6;
    case Text::Bandwidth:
      return Label7;
    case Text::Spacing:
      return Label13;
    case Text::CarrierCount:
      return Label14;
    case Text::Duration:
      return Label8;
    case Text::Contrast:
      return Label2;
    case Text::Brightness:
      return Label4;
  }
  return nullptr;
}

void TForm10::ValueChanged(Param p, int32_t value) {
  if (p == Param::Inverted) {
    const QSignalBlocker quiet(RadioButton2);
    (value ? RadioButton2 : RadioButton1)->setChecked(true);
    return;
  }
  QSlider* s = SliderOf(p);
  const QSignalBlocker quiet(s);
  s->setValue(value);
}

void TForm10::TextChanged(Text t, const std::string& text) {
  SetCaption(LabelOf(t), QString::fromStdString(text));
}

void TForm10::LockChanged(bool locked) {
  for (QSlider* s : {TrackBar1, TrackBar2, TrackBar4, TrackBar6}) s->setEnabled(!locked);
}

int TForm10::Image1Left() const {
  return Image1->x() - PanelBorder;
}

void TForm10::ShowDisplayed(Picture grey) {
  Displayed = std::move(grey);
  Image1->SetPicture(ToQImage(Displayed));
}

// ---------------------------------------------------------------- the window

void TForm10::FormCreate() {
  Guard([&] {
    WorkDir = ToLocal(QDir::currentPath());
    places_ = std::make_unique<Places>(QDir::currentPath());
    files_.Claim(WorkDir);
    // Said once, when the window is up.
    if (const QString notice = files_.TakeNotice(); !notice.isEmpty())
      QTimer::singleShot(0, this, [this, notice] { dialogs_->information(notice); });
    if (files_.Private()) setWindowTitle(windowTitle() + "  -  private working folder");
    // A second window goes where the window manager puts it, not over the
    // first.
    if (!files_.AnotherWindow()) move(143, 110);
    TempBitmapPath = JoinPath(files_.dir(), TempBitmapName);
    session_.SetGreyFile(TempBitmapPath);
    facility_.RegisterPlugins(ToLocal(QCoreApplication::applicationDirPath()));
    RemoveQuietly(TempWavePath(files_.dir()));  // left by an earlier run
    LockChanged(true);
    Model.StartUp();
  });
}

void TForm10::FormShow() {
  // A file dialog may have moved the current directory.
  QDir::setCurrent(FromLocal(WorkDir));
  // After a failed pass the error box's closing activates the window again:
  // that must not bring the box back.
  if (!Label1->text().isEmpty() && !passFailed_) EnableTimer1();
}

void TForm10::FormClose() {
  RemoveQuietly(TempBitmapPath);
  files_.Release();
}

bool TForm10::event(QEvent* e) {
  const bool done = QWidget::event(e);
  if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate) FormShow();
  return done;
}

void TForm10::closeEvent(QCloseEvent* e) {
  // Off the air before anything else goes.
  if (sendWindow_) sendWindow_->close();
  FormClose();
  // The program ends with this window: an open help window must not keep
  // the event loop going.
  if (Form1) Form1->close();
  e->accept();
}

// What the window offers beyond its buttons lives in its context menu.
void TForm10::contextMenuEvent(QContextMenuEvent* e) {
  ShowContextMenu(e->globalPos());
}

void TForm10::ShowContextMenu(const QPoint& at) {
  QMenu menu(this);
  menu.setObjectName("ContextMenu");
  menu.setToolTipsVisible(true);
  AddExtraEntries(menu);
  AddSendEntries(menu);
  menu.exec(at);
}

void TForm10::SpeedButton5Click() {
  close();
}

void TForm10::Timer1Timer() {
  Guard([&] {
    Timer1->stop();
    ajusta();
  });
}

void TForm10::UserMove(QSlider* slider) {
  for (const SliderBinding& b : Sliders)
    if (this->*b.slider == slider) Guard([&] { Model.UserMove(b.param, slider->value()); });
}

void TForm10::TrackBar1Change() {
  UserMove(TrackBar1);
}
void TForm10::TrackBar2Change() {
  UserMove(TrackBar2);
}
void TForm10::TrackBar3Change() {
  UserMove(TrackBar3);
}
void TForm10::TrackBar4Change() {
  UserMove(TrackBar4);
}
void TForm10::TrackBar5Change() {
  UserMove(TrackBar5);
}
void TForm10::TrackBar6Change() {
  UserMove(TrackBar6);
}

// ------------------------------------------------------ fitting and levels

void TForm10::segue() {
  Label1->setToolTip(QString::fromStdString(DepthText(Source)));
  SessionResult fitted;
  try {
    fitted = session_.Open(Shaped(), [&](const Picture& grey) {
      QDir::setCurrent(FromLocal(WorkDir));
      ShowDisplayed(grey);
    });
  } catch (...) {
    // No level pass can stand for this fit: nothing to create from.
    SpeedButton2->setEnabled(false);
    throw;
  }
  if (!fitted.ok()) return;  // no picture to fit: everything stays as it was
  Image1->SetStretch(true);
  Image1->setGeometry(PanelBorder + 1, PanelBorder, State.PicWidth * MaxCarriers / State.Carriers,
                      State.PicHeight * MaxCarriers / State.Carriers);
  EnableTimer1();
}

void TForm10::ajusta() {
  std::optional<Readiness> ready;
  {
    PreviewPass pass(*PaintBox1, AdjustPenStart);
    PaintBox1->Clear();
    // Every row's profile has the same x positions.
    std::array<int32_t, MaxCarriers> xs;
    for (int c = 0; c < MaxCarriers; ++c) xs[c] = CarrierToX(c, State.Carriers, Image1Left());
    const auto drawRow = [&](int row, const uint8_t* levels, int width) {
      if (State.Carriers <= 0) return;
      const int n = std::min(width, MaxCarriers);
      for (int c = 0; c < n; ++c) ProfilePoints[c] = {xs[c], LevelToY(levels[c])};
      PaintBox1->DrawProfile(ProfilePoints.data(), n);
      PaintBox1->SetPen(AdjustPenAfterRow(row));
    };
    passFailed_ = true;
    ready = session_.Adjust(drawRow);
    passFailed_ = false;
    if (ready) {
      ShowDisplayed(session_.Adjusted());
      SetBackground(Label2, ready->contrastOk ? Lime : Red);
      SetBackground(Label4, ready->brightnessOk ? Lime : Red);
      SpeedButton2->setEnabled(ready->ready());
    }
  }
  if (ready) {
    Model.ShowText(Text::Contrast);
    Model.ShowText(Text::Brightness);
  }
  Model.ShowText(Text::Duration);
  Model.ShowText(Text::CentreUnder);
}

// -------------------------------------------------------- picture sources

void TForm10::SpeedButton1Click() {
  Guard([&] {
    session_.ResetLevels();
    const QString filter =
        ToQtFilter(PictureFilter) + ";;" + AllPicturesEntry(facility_.Extensions());
    QString selected = OpenEntry(filter, OpenSettings()->value(OpenFilterKey).toString());
    // A text picture has no file to offer: the folder of the last one read.
    const QString offered = untakenName_.value_or(text_ ? QString() : PictureName);
    const QString folder =
        text_ && !lastPictureFolder_.isEmpty() ? lastPictureFolder_ : places_->OpenDir();
    if (const std::optional<QString> path =
            dialogs_->openPicture(offered, folder, filter, selected)) {
      OpenSettings()->setValue(OpenFilterKey, selected);
      ReadPicture(*path);
    }
    ShowNameAndFit();
  });
}

void TForm10::OpenPicture(const QString& path) {
  Guard([&] {
    session_.ResetLevels();
    ReadPicture(path);
    ShowNameAndFit();
  });
}

// The end of an open, read or not: the name of the picture shown, and its
// fit unless it is too narrow (a cancelled dialog fits the previous picture
// again, with its automatic levels).
void TForm10::ShowNameAndFit() {
  SetCaption(Label1, ShownName(FromLocal(FileNamePart(ToLocal(PictureName)))));
  if (ConversionSession::WideEnough(Source)) segue();
}

// The picture shown keeps its name and its source until another one can
// take its place; one a single pixel wide cannot be fitted. A name not taken
// is offered again by the open dialog, to be mended.
void TForm10::ReadPicture(const QString& path) {
  untakenName_ = path;
  const IconChooser choose = [this](const std::vector<IconEntry>& entries, Rgb& transparent) {
    return dialogs_->chooseIcon(entries, transparent);
  };
  Picture read = ReadExplained(facility_, ToLocal(path), choose,
                               ReadOptions{.background = options_.background});
  if (ConversionSession::WideEnough(read)) TakePicture(std::move(read), path, path, std::nullopt);
}

// The one place where the picture changes: its pixels, its name, the file
// it was read from (empty for one pasted or drawn from text) and its text.
void TForm10::TakePicture(Picture source, const QString& name, const QString& file,
                          std::optional<std::string> text) {
  Source = std::move(source);
  PictureName = name;
  pictureFile_ = file;
  text_ = std::move(text);
  pasted_.reset();
  untakenName_.reset();
  if (!file.isEmpty()) {
    lastPictureFolder_ = QFileInfo(file).absolutePath();
    places_->PictureRead(file);
  }
  CaptionEntryFollows();
}

// A picture file dropped on the window (the first of several) opens as Open
// with its name would; anything else is not taken.
std::optional<QString> TForm10::DroppedPicture(const QMimeData* dropped) const {
  if (!dropped || !dropped->hasUrls() || dropped->urls().isEmpty()) return std::nullopt;
  const QUrl url = dropped->urls().first();
  if (!url.isLocalFile()) return std::nullopt;
  const QString path = url.toLocalFile();
  if (!QFileInfo(path).isFile() || !facility_.Reads(ToLocal(path))) return std::nullopt;
  return path;
}

// The picture is only read: the source keeps its file whatever action it
// proposed (a move would delete it there).
void TForm10::dragEnterEvent(QDragEnterEvent* e) {
  dragMoveEvent(e);
}

void TForm10::dragMoveEvent(QDragMoveEvent* e) {
  if (!(e->possibleActions() & Qt::CopyAction) || !DroppedPicture(e->mimeData())) return;
  e->setDropAction(Qt::CopyAction);
  e->accept();
}

void TForm10::dropEvent(QDropEvent* e) {
  const std::optional<QString> path = DroppedPicture(e->mimeData());
  if (!(e->possibleActions() & Qt::CopyAction) || !path) return;
  e->setDropAction(Qt::CopyAction);
  e->accept();
  OpenPicture(*path);
}

void TForm10::SpeedButton3Click() {
  Guard([&] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* offered = clipboard->mimeData();
    if (!offered || !offered->hasImage()) {
      dialogs_->information("Nothing to paste !");
      return;
    }
    // The proposal shows while the prompt is open; the picture shown keeps
    // its name until the pasted one takes its place.
    const QString shownName = Label1->text();
    const QString proposal = ClipboardName(QDateTime::currentDateTime());
    SetCaption(Label1, FromLocal(FileNamePart(ToLocal(proposal))));
    const std::optional<QString> name =
        dialogs_->askName("Tessaro   Picture from clipboard...",
                          "Type a name for this picture, or click OK.", proposal);
    if (!name) {
      SetCaption(Label1, shownName);
      return;
    }
    SetCaption(Label1, ShownName(*name));
    session_.ResetLevels();
    const QImage image = clipboard->image();
    if (image.isNull()) {
      SetCaption(Label1, shownName);
      throw std::runtime_error("Invalid clipboard format");
    }
    // Transparent parts are laid over the background colour, as Open does;
    // the picture as pasted stays for another colour.
    Picture pasted = FromClipboardImage(image);
    TakePicture(LaidOver(pasted, options_.background), *name, {}, std::nullopt);
    pasted_ = std::move(pasted);
    segue();
  });
}

// ------------------------------------------------------------------- help

void TForm10::SpeedButton4Click() {
  Guard([&] {
    QDir::setCurrent(FromLocal(WorkDir));
    if (!Form1) return;
    QFont face = Form1->Memo1->font();
    face.setFamily("Courier");
    face.setStyleHint(QFont::TypeWriter);
    Form1->Memo1->setFont(face);
    Form1->Memo1->setPlainText(ReadHelpText(WorkDir));
    Form1->showNormal();
    Form1->raise();
    Form1->activateWindow();
  });
}

// ---------------------------------------------------------- create action

void TForm10::MirrorDisplayed() {
  Picture flipped = Displayed;
  const size_t stride = Displayed.stride();
  for (int r = 0; r < Displayed.height; ++r)
    std::copy_n(Displayed.row(Displayed.height - 1 - r), stride, flipped.row(r));
  ShowDisplayed(std::move(flipped));
}

void TForm10::BusyLook() {
  SpeedButton2->hide();
  SetBackground(Label5, Yellow);
  Label5->show();
  setCursor(Qt::WaitCursor);
  repaint();
}

void TForm10::IdleLook() {
  SetBackground(Label5, palette().color(QPalette::Window));
  ProgressBar1->hide();
  Label5->hide();
  unsetCursor();
  SpeedButton2->show();
}

void TForm10::SpeedButton2Click() {
  Guard([&] {
    // Nothing to play without rows or columns; the create button itself is
    // the readiness gate.
    if (!session_.Check(/*force=*/true).ok()) return;
    if (Params.Inverted) MirrorDisplayed();  // the session mirrors the raster itself
    BusyLook();

    const std::string temp = TempWavePath(files_.dir());
    TempWave wave;
    KeepingSink kept(&wave);  // the samples stay for the waterfall view
    try {
      {
        PreviewPass pass(*PaintBox1, SynthesisPen);
        ProgressBar1->setRange(0, State.PicHeight);
        ProgressBar1->setValue(0);
        ProgressBar1->show();
        CreateRows rows(*this);
        // The file is made once the sound's size is known.
        session_.MakeSound(seed_, kept, &rows, [&] {
          QDir::setCurrent(FromLocal(WorkDir));
          wave.OpenTempWave(files_.dir(), State.Format,
                            static_cast<uint32_t>(State.SamplesPerRow) *
                                static_cast<uint32_t>(State.PicHeight) *
                                static_cast<uint32_t>(State.Format.BytesPerFrame()));
        });
      }
      wave.CloseTempWave();
      // What made it, for the Send window to make it again with headroom.
      madePlan_ = std::make_shared<const SynthesisPlan>(static_cast<const SynthesisPlan&>(State));
      SoundMade(std::move(kept.samples));
    } catch (...) {
      // The sound is lost: leave no half-written file and give the window
      // back; the timer's level pass undoes the mirror.
      try {
        if (wave.IsOpen()) wave.CloseTempWave();
      } catch (...) {
      }
      RemoveQuietly(temp);
      IdleLook();
      EnableTimer1();
      throw;
    }
    IdleLook();
    ajusta();
    SpeedButton2->setEnabled(false);
    try {
      SaveStep();
    } catch (...) {
      RemoveQuietly(temp);
      EnableTimer1();
      throw;
    }
    RemoveQuietly(temp);
    EnableTimer1();
  });
}

// A name too long for the saved-file line loses its middle; the tooltip
// shows it whole.
void TForm10::ShowSavedName(const QString& name) {
  const int room = Bevel10->geometry().right() - Label16->x() - 2;
  const QString shown = Label16->fontMetrics().elidedText(name, Qt::ElideMiddle, room);
  SetCaption(Label16, shown);
  Label16->setToolTip(shown == name ? QString(SavedLineTip) : name);
}

void TForm10::SaveStep() {
  const QString proposed = FromLocal(WaveNameFor(ToLocal(PictureName)));
  ShowSavedName("---");
  const std::optional<QString> chosen =
      dialogs_->saveWave(proposed, places_->SaveDir(pictureFile_));
  if (!chosen) return;
  // The sound would go with the working file at once or on closing.
  if (files_.IsWorkingFile(*chosen, WorkDir))
    throw std::runtime_error(
        (*chosen + " is a working file of Tessaro; choose another name").toStdString());
  // Nor may the sound replace the picture it was made from.
  if (!pictureFile_.isEmpty() && SameFile(*chosen, pictureFile_))
    throw std::runtime_error(
        (*chosen + " is the picture " + pictureFile_ + " itself; choose another name for its sound")
            .toStdString());
  CopyReplacing(FromLocal(TempWavePath(files_.dir())), *chosen);
  places_->SoundSaved(*chosen, pictureFile_);
  madeSound_ = SendWindow::Sound{*chosen, State.SamplesPerRow, Params.Center10Hz * 10, options_.lsb,
                                 madePlan_};
  if (sendWindow_) sendWindow_->SoundSaved();
  ShowSavedName(*chosen);
  SoundSaved(*chosen);
}

}  // namespace tessaro
