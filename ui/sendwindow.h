// SPDX-License-Identifier: GPL-3.0-or-later
// The Send tool window: plays the last saved sound on a sound device with
// the transmitter keyed around it, and shows clearly while it is on the air,
// and until the operator says otherwise when it may still be keyed. The
// choices (device, level, rig, PTT) are kept between runs in the program's
// settings.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "send/sender.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QSpinBox;

namespace tessaro {

class Dialogs;

class SendWindow : public QWidget, private send::SendObserver {
  Q_OBJECT

 public:
  // A sound to send: a WAV file this program made, and its row length.
  struct Sound {
    QString path;
    int samplesPerRow = 1;
  };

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

  QLabel* SoundLabel;  // the file that Send plays
  QComboBox* Device;   // ALSA device name; the list holds the playback devices
  QSpinBox* Level;     // output level in dB
  QComboBox* Ptt;      // none (VOX), CAT, RTS, DTR
  QSpinBox* RigModel;  // Hamlib's model number
  QLineEdit* RigPort;  // serial device or host:port
  QSpinBox* PttDelay;  // ms between keying and the first sample
  QPushButton* SendButton;
  QPushButton* StopButton;
  QProgressBar* RowsSent;    // rows sent
  QLabel* Status;            // "ON AIR" while keyed, "MAY STILL BE KEYED"
  QPushButton* Acknowledge;  // shown while it may still be keyed: "it is off the air"
  QPushButton* Details;      // Hamlib's own account of the last failure, when there is one

 protected:
  void showEvent(QShowEvent* e) override;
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
  void LoadChoices();
  void SaveChoices() const;
  send::SendSettings Choices() const;
  std::unique_ptr<QSettings> Store() const;

  Dialogs& dialogs_;
  std::function<std::optional<Sound>()> sound_;
  std::optional<Sound> shown_;  // the sound named, and sent
  QString trace_;               // behind Details
  QString settingsFile_;
  send::Sender sender_;
  bool sending_ = false;
  bool onAir_ = false;
  bool mayBeKeyed_ = false;
};

}  // namespace tessaro
