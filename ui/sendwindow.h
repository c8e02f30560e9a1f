// SPDX-License-Identifier: GPL-3.0-or-later
// The Send tool window: plays the last saved sound on a sound device with
// the transmitter keyed around it, and shows clearly while it is on the air,
// and until the operator says otherwise when it may still be keyed. The
// choices (device, level, rig, PTT) are kept between runs in the program's
// settings.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/params.h"
#include "send/cwid.h"
#include "send/sender.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QSpinBox;
class QTimer;

namespace tessaro {

class Dialogs;

class SendWindow : public QWidget, private send::SendObserver {
  Q_OBJECT

 public:
  // A sound to send: a WAV file this program made, its row length, and the
  // centre of its band (where the identification sounds unless told).
  struct Sound {
    QString path;
    int samplesPerRow = 1;
    int centreHz = 1500;
    bool lsb = false;  // mirrored for lower sideband
    // What made it, so it can be made again with headroom; nothing: it cannot.
    std::shared_ptr<const SynthesisPlan> plan;
  };
  // The peak a sound that clips is sent at when the operator asks for headroom.
  static constexpr double HeadroomDbfs = -1.0;
  using Clock = std::chrono::steady_clock;
  // Most licences want the call sign at least this often while sending.
  static constexpr std::chrono::minutes IdentifyEvery{10};

  // `sound` names the sound to send, nothing before one was saved; errors
  // go to `dialogs`.
  SendWindow(Dialogs& dialogs, std::function<std::optional<Sound>()> sound,
             QWidget* parent = nullptr);
  ~SendWindow() override;

  void SendClick();
  void StopClick();
  // Stops a sending and returns once the transmitter is unkeyed.
  void StopAndWait();
  bool Sending() const { return sending_; }
  bool OnAir() const { return onAir_; }
  // An unkey failed or the rig was lost while keyed, and the operator has
  // not yet said that it is off the air.
  bool MayStillBeKeyed() const { return mayBeKeyed_; }
  void AcknowledgeClick();
  // A sound was saved: the window names it, and Send sends it.
  void SoundSaved();
  // Keeps the choices in this INI file instead of the user's settings.
  void UseSettingsFile(const QString& path);
  // Told the sideband (true: lower) of each preset chosen, so the next
  // sound is mirrored for it.
  void FollowSideband(std::function<void(bool lower)> follow);
  // The presets again from the presets file.
  void LoadPresets();
  void SavePresetClick();
  // The clock the identification reminder goes by (tests move it on).
  void UseClock(std::function<Clock::time_point()> now);
  // Shows the reminder when the operator has sent for IdentifyEvery since
  // the last identified transmission; runs on a timer and after a sending.
  void CheckIdentification();

  QLabel* SoundLabel;    // the file that Send plays
  QComboBox* Device;     // ALSA device name; the list holds the playback devices
  QSpinBox* Level;       // output level in dB
  QComboBox* Ptt;        // none (VOX), CAT, RTS, DTR
  QSpinBox* RigModel;    // Hamlib's model number
  QLineEdit* RigPort;    // serial device or host:port
  QSpinBox* PttDelay;    // ms between keying and the first sample
  QComboBox* Preset;     // the operator's presets; the first entry: none
  QLineEdit* Frequency;  // set on the rig before keying; empty: left as it is
  QComboBox* Mode;       // likewise; the first entry leaves it
  QPushButton* SavePreset;
  QLabel* Peak;        // the peak and the clipped samples of the sound named
  QLineEdit* CwCall;   // the call sign sent in Morse after the picture; empty: none
  QCheckBox* CwFirst;  // before the picture too
  QSpinBox* CwWpm;     // its speed in words a minute
  QSpinBox* CwTone;    // its tone in Hz; the lowest value: the picture's centre
  QLabel* Reminder;    // "identify": shown after 10 minutes without the call sign
  QPushButton* SendButton;
  QPushButton* StopButton;
  QProgressBar* RowsSent;    // rows sent
  QLabel* Status;            // "ON AIR" while keyed, "MAY STILL BE KEYED"
  QPushButton* Acknowledge;  // shown while it may still be keyed: "it is off the air"
  QPushButton* Details;      // Hamlib's own account of the last failure, when there is one

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // From the sending threads; each is carried over to the window's thread.
  void Progress(const send::SendProgress& p) override;
  void KeyChanged(bool keyed) override;
  void Warning(const std::string& message) override;
  void Finished(const send::SendResult& result) override;

  void ShowOnAir(bool on);
  void ShowMayBeKeyed();
  void ShowIdle();
  void RigFieldsFollowPtt();
  void PresetChosen();
  void ShowPeak();
  void FitHeightToWidth();
  void LoadChoices();
  void SaveChoices() const;
  send::SendSettings Choices() const;
  send::CwId Identification() const;
  std::unique_ptr<QSettings> Store() const;

  Dialogs& dialogs_;
  std::function<std::optional<Sound>()> sound_;
  std::optional<Sound> shown_;  // the sound named, and sent
  QString peakOf_;              // the file Peak tells about: path, size and time
  std::function<void(bool)> followSideband_;
  QString trace_;  // behind Details
  QString settingsFile_;
  send::Sender sender_;
  bool sending_ = false;
  bool onAir_ = false;
  bool mayBeKeyed_ = false;
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  QTimer* reminderTimer_;
  bool identifying_ = false;  // the sending running ends with the call sign
  // The first transmission since the call sign was last sent whole.
  std::optional<Clock::time_point> unidentifiedSince_;
};

}  // namespace tessaro
