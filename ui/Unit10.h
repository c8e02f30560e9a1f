// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: every control, the slider binding to the parameter model,
// and the handlers that drive fitting, levels, the preview and the create
// action. The two records live here for the whole run.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "convert/session.h"
#include "core/params.h"
#include "picture/facility.h"
#include "picture/picture.h"
#include "ui/dialogs.h"
#include "ui/files.h"
#include "ui/pictureoptions.h"
#include "ui/places.h"
#include "ui/sendwindow.h"
#include "ui/waterfallview.h"
#include "ui/widgets.h"

class QAction;
class QFrame;
class QKeySequence;
class QMenu;
class QGroupBox;
class QLabel;
class QMimeData;
class QProgressBar;
class QRadioButton;
class QSlider;
class QTimer;
class QToolButton;

namespace tessaro {

class TForm1;

class TForm10 : public QWidget, private ParameterListener {
  Q_OBJECT

 public:
  // `dialogs` answers every modal dialog; nothing means the real ones.
  explicit TForm10(Dialogs* dialogs = nullptr, QWidget* parent = nullptr);
  ~TForm10() override;

  // The help window, created after this one.
  void SetHelpWindow(TForm1* form1) { Form1 = form1; }
  // A fixed seed for the carriers' random fractions (repeatable sounds);
  // nothing seeds from the clock. TESSARO_SEED in the environment sets one.
  void SetSeed(std::optional<uint64_t> seed) { seed_ = seed; }

  // The two records every handler shares.
  ConversionParameters Params;
  SharedState State;
  std::string WorkDir;         // the working folder: the current one at start-up
  std::string TempBitmapPath;  // the grey working file in it
  std::array<ProfilePoint, GridColumns> ProfilePoints{};  // the profile line's vertices
  ParameterModel Model{Params, State};

  QString PictureName;  // the picture's path, or the name given to a pasted one
  Picture Source;       // the picture as loaded (held by Image2)
  Picture Displayed;    // the grey picture shown by Image1, adjusted by ajusta

  // Controls, in the order they are created (later ones lie above).
  QFrame* Bevel7;
  QFrame* Bevel9;
  QFrame* Bevel8;
  PictureBox* Image2;
  QLabel* Label7;
  QLabel* Label8;
  QFrame* Bevel1;
  QFrame* Bevel2;
  QLabel* Label5;
  QFrame* Bevel6;
  QFrame* Bevel3;
  QFrame* Bevel5;
  QFrame* Bevel4;
  QToolButton* SpeedButton1;
  QLabel* Label4;
  QToolButton* SpeedButton4;
  QLabel* Label1;
  QToolButton* SpeedButton2;
  QToolButton* SpeedButton3;
  QToolButton* SpeedButton5;
  QLabel* Label2;
  QLabel* Label6;
  QLabel* Label9;
  QLabel* Label3;
  QLabel* Label10;
  QLabel* Label11;
  QLabel* Label12;
  QLabel* Label13;
  QLabel* Label14;
  QFrame* Bevel10;
  QLabel* Label15;
  QLabel* Label16;
  QFrame* Panel1;
  PictureBox* Image1;
  QProgressBar* ProgressBar1;
  QSlider* TrackBar1;
  QSlider* TrackBar2;
  QFrame* Panel2;
  ProfileBox* PaintBox1;
  QSlider* TrackBar3;
  QSlider* TrackBar4;
  QSlider* TrackBar5;
  QSlider* TrackBar6;
  QGroupBox* RadioGroup1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QTimer* Timer1;
  TForm1* Form1 = nullptr;

  // Event handlers. Each catches what goes wrong inside it and shows it in
  // the error box; the window stays usable.
  void FormCreate();
  void FormShow();
  void FormClose();
  void SpeedButton1Click();  // open
  // Opens the picture at path as the open action does once its dialog is
  // confirmed (a picture named on the command line).
  void OpenPicture(const QString& path);
  void OpenRecovered(Picture picture, const QString& name);
  void SpeedButton2Click();  // create
  void SpeedButton3Click();  // paste
  void SpeedButton4Click();  // help
  void SpeedButton5Click();  // close
  void TrackBar1Change();
  void TrackBar2Change();
  void TrackBar3Change();
  void TrackBar4Change();
  void TrackBar5Change();
  void TrackBar6Change();
  void Timer1Timer();

  // Fit the source picture to the carrier grid; adjust its levels.
  void segue();
  void ajusta();

  // The left edge of Image1 inside its panel, as the preview's x rule uses it.
  int Image1Left() const;

  // Where a panel's client area starts: its sunken border is 2 pixels wide.
  static constexpr int PanelBorder = tessaro::PanelBorder;

  // The folder of the working files: the working directory, or a private
  // folder when another window holds the working directory's lock.
  const std::string& WorkingFilesDir() const { return files_.dir(); }

  // The extras of the context menu (Unit10Extras.cpp). Text picture: as
  // Open, with the picture drawn from `text` at the carrier grid's width.
  void TextPictureClick();
  void OpenText(const QString& text);
  void CaptionClick();
  void LsbClick();
  void BackgroundClick();
  void WaterfallClick();
  // The waterfall view, made when first asked for.
  WaterfallView* WaterfallTool();
  const PictureOptions& Options() const { return options_; }
  // The Send tool window (made when first asked for): sends the sound saved
  // last, from the context menu or Ctrl+T.
  SendWindow* SendTool();
  // A signal arrived: a sending stops and the transmitter is unkeyed before
  // the process ends or stops; said on stderr.
  void GoOffAir(int sig);

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  // ParameterListener: the model tells the window what to mirror.
  void ValueChanged(Param p, int32_t value) override;
  void TextChanged(Text t, const std::string& text) override;
  void LockChanged(bool locked) override;
  void RefitDue() override { segue(); }
  void AdjustDue() override { ajusta(); }

  void BuildControls();
  void SetUpKeyboard();
  void ShowContextMenu(const QPoint& at);
  void Connect();
  void SetUpExtras();
  void AddExtraEntries(QMenu& menu);
  QAction* AddExtra(const char* name, const QString& text, const QKeySequence& keys,
                    const QString& tip, void (TForm10::*handler)());
  QString ShownName(const QString& name) const;
  void OptionsChanged();
  const Picture& Shaped();
  WaterfallView::Sound SoundOf(std::vector<int16_t> samples) const;
  std::optional<WaterfallView::Sound> CurrentSound();
  void SoundMade(std::vector<int16_t> samples);
  void SoundSaved(const QString& path);
  void SetUpSending();
  void AddSendEntries(QMenu& menu);
  void Guard(const std::function<void()>& handler);
  void EnableTimer1();
  void UserMove(QSlider* slider);
  QSlider* SliderOf(Param p) const;
  QLabel* LabelOf(Text t) const;
  void ShowDisplayed(Picture grey);
  void MirrorDisplayed();
  void BusyLook();
  void IdleLook();
  void SaveStep();
  void ShowSavedName(const QString& name);
  std::optional<QString> DroppedPicture(const QMimeData* dropped) const;
  void ReadPicture(const QString& path);
  void TakePicture(Picture source, const QString& name, const QString& file,
                   std::optional<std::string> text);
  void CaptionEntryFollows();
  void ShowNameAndFit();

  ConversionSession session_{Model, GreyKeeping::File};
  Dialogs* dialogs_;
  std::unique_ptr<Dialogs> ownDialogs_;
  PictureFacility facility_;
  std::unique_ptr<Places> places_;  // where the file dialogs start
  QString pictureFile_;             // the current picture's file; empty when pasted
  QString lastPictureFolder_;       // the folder of the last picture file read
  std::optional<Picture> pasted_;   // the picture pasted, transparency kept
  std::optional<uint64_t> seed_;
  WorkingFiles files_;
  bool passFailed_ = false;  // the last level pass ended in an error
  // A name chosen in the open dialog whose picture was not taken; the dialog
  // offers it again so that it can be mended.
  std::optional<QString> untakenName_;
  // The extras: the options in force, the text of a text picture, the
  // picture the fit was given, the view and the sound made last.
  PictureOptions options_;
  std::optional<std::string> text_;
  Picture shaped_;
  QAction* textAction_ = nullptr;
  QAction* captionAction_ = nullptr;
  QString captionTip_;
  QAction* lsbAction_ = nullptr;
  QAction* backgroundAction_ = nullptr;
  QAction* waterfallAction_ = nullptr;
  WaterfallView* waterfall_ = nullptr;
  std::optional<WaterfallView::Sound> lastSound_;
  int lastSoundShown_ = 0;  // the view's number of it, 0 when not given to the view
  QAction* sendAction_ = nullptr;
  SendWindow* sendWindow_ = nullptr;
  std::optional<SendWindow::Sound> madeSound_;     // the sound saved last
  std::shared_ptr<const SynthesisPlan> madePlan_;  // what made the sound made last
};

// The window's hint over its bare background: the context menu's entries
// and their keys.
QString MenuHintText(const QWidget& window);

}  // namespace tessaro
