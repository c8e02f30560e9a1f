// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sendwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/headroom.h"
#include "core/synthesis.h"
#include "core/wavcodec.h"
#include "send/audio.h"
#include "send/presets.h"
#include "ui/dialogs.h"
#include "ui/places.h"
#include "ui/texts.h"

namespace tessaro {
namespace {

// ShowOnAir switches the status line between OnAirStyle and OffAirStyle; ShowMayBeKeyed gives it
// MayBeKeyedStyle with MayBeKeyedText, which stays until the operator acknowledges.
constexpr const char* OnAirStyle =
    "QLabel { background: #c00000; color: white; font-weight: bold; padding: 4px; }";
constexpr const char* OffAirStyle = "QLabel { color: palette(text); padding: 4px; }";
constexpr const char* MayBeKeyedStyle =
    "QLabel { color: #c00000; font-weight: bold; padding: 4px; border: 2px solid #c00000; }";
// Warning looks for this same phrase in a message from the sender to decide that the rig may still
// be keyed.
constexpr const char* MayBeKeyedText = "MAY STILL BE KEYED: unkey the transmitter by hand";
constexpr const char* ReminderStyle = "QLabel { color: #c00000; font-weight: bold; padding: 4px; }";

// Where the Send window kept its choices before it shared the program's
// settings file.
std::unique_ptr<QSettings> OldStore() {
  // Named differently from the store OpenSettings gives, so Store treats it as a separate file. In
  // the code shown it is only read from, never written.
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Tessaro",
                                     "Tessaro");
}

// The sound made again from what made it, kept within `limit`.
std::vector<int16_t> Remade(const SynthesisPlan& plan, int32_t limit) {
  // Gathers every block the synthesis writes, in order, so the whole remade sound is held in
  // memory at once.
  struct Collect : SampleSink {
    std::vector<int16_t> samples;
    void Write(std::span<const int16_t> block) override {
      samples.insert(samples.end(), block.begin(), block.end());
    }
  } sink;
  // A copy, so the caller's plan keeps its own PeakLimit.
  SynthesisPlan again = plan;
  again.PeakLimit = limit;
  SynthesizeWaterfall(again, sink);
  return std::move(sink.samples);
}

// The length is passed explicitly, so the view need not end in a terminator.
QString FromStd(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace

// The operator's choices, under "send/" in the program's settings. Those
// kept in the old file are taken over once, so the rig stays set.
std::unique_ptr<QSettings> SendWindow::Store() const {
  // A file set by UseSettingsFile replaces the program's settings entirely as an INI file, and the
  // old store is never consulted for it.
  if (!settingsFile_.isEmpty())
    return std::make_unique<QSettings>(settingsFile_, QSettings::IniFormat);
  std::unique_ptr<QSettings> store = OpenSettings();
  // Takes the old choices over only while the program's store has no "send" group yet. Once they
  // are copied, or written by SaveChoices, the group exists and this is skipped.
  if (!store->childGroups().contains("send") && QFileInfo::exists(OldStore()->fileName())) {
    const std::unique_ptr<QSettings> old = OldStore();
    old->beginGroup("send");
    // Only keys directly under "send" are copied, not subgroups. Nothing is overwritten, since the
    // group was absent.
    for (const QString& key : old->childKeys()) store->setValue("send/" + key, old->value(key));
  }
  return store;
}

// Reloads the choices from the new file and refreshes which rig fields are enabled; the presets
// list is left as it was.
void SendWindow::UseSettingsFile(const QString& path) {
  settingsFile_ = path;
  LoadChoices();
  RigFieldsFollowPtt();
}

// `sound` is asked for the current saved sound each time SoundSaved runs, and may be empty, which
// reads as no sound.
SendWindow::SendWindow(Dialogs& dialogs, std::function<std::optional<Sound>()> sound,
                       QWidget* parent)
    : QWidget(parent, Qt::Tool), dialogs_(dialogs), sound_(std::move(sound)) {
  setWindowTitle("Send");
  SoundLabel = new QLabel(this);
  SoundLabel->setWordWrap(true);
  Device = new QComboBox(this);
  Device->setEditable(true);
  Device->setToolTip(
      "The ALSA sound device to play on: \"default\", or for a USB sound interface\n"
      "usually plughw:CARD=CODEC,DEV=0");
  Level = new QSpinBox(this);
  Level->setRange(send::MinLevelDb, send::MaxLevelDb);
  Level->setSuffix(" dB");
  Level->setToolTip(
      "Output level for the sound device only; the WAV file is not changed.\n"
      "Each sample is multiplied by 10^(dB/20) and rounded.");
  Ptt = new QComboBox(this);
  // Each item's data is the method's PttName. That data, not the label, is what SaveChoices
  // stores, LoadChoices finds, Choices parses and RigFieldsFollowPtt compares.
  for (send::PttMethod m : {send::PttMethod::None, send::PttMethod::Cat, send::PttMethod::Data,
                            send::PttMethod::Rts, send::PttMethod::Dtr})
    Ptt->addItem(m == send::PttMethod::None   ? "None (VOX)"
                 : m == send::PttMethod::Cat  ? "CAT command"
                 : m == send::PttMethod::Data ? "CAT, DATA input"
                 : m == send::PttMethod::Rts  ? "RTS line"
                                              : "DTR line",
                 QString::fromUtf8(send::PttName(m).data(), int(send::PttName(m).size())));
  Ptt->setToolTip(
      "How the transmitter is keyed: by its own VOX, the rig's CAT command\n"
      "through Hamlib, or the RTS or DTR line of a serial port");
  RigModel = new QSpinBox(this);
  RigModel->setRange(1, send::MaxRigModel);
  RigModel->setToolTip(
      "Hamlib's model number of the rig: `rigctl -l` lists them\n"
      "(1: no CAT, a serial line only; 2: rigctld at host:port)");
  RigPort = new QLineEdit(this);
  RigPort->setPlaceholderText("/dev/ttyUSB0 or localhost:4532");
  RigPort->setToolTip("The rig's serial device, or host:port for model 2 (rigctld)");
  // Wide enough for the hint and a USB sound interface's name.
  RigPort->setMinimumWidth(
      RigPort->fontMetrics().horizontalAdvance(RigPort->placeholderText() + "    "));
  Device->setMinimumContentsLength(24);
  Device->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  PttDelay = new QSpinBox(this);
  PttDelay->setRange(0, send::MaxPttDelayMs);
  PttDelay->setSuffix(" ms");
  PttDelay->setToolTip("How long to wait after keying before the sound starts");
  Preset = new QComboBox(this);
  Preset->setToolTip(
      "A frequency and mode you keep (Save as preset...): choosing one sets both below,\n"
      "and the main window's LSB mirror for its sideband");
  SavePreset = new QPushButton("Save as preset...", this);
  SavePreset->setToolTip("Keep the frequency and mode below under a name");
  Frequency = new QLineEdit(this);
  Frequency->setPlaceholderText("as the rig is (14.230M, 7074k)");
  Frequency->setToolTip(
      "Set on the rig through Hamlib before keying and read back:\n"
      "nothing is keyed unless the rig took it; empty: left as it is");
  Mode = new QComboBox(this);
  // Item 0 carries empty data. Choices, SendClick and SaveChoices read that as leaving the mode
  // alone, and RigFieldsFollowPtt checks it by index 0.
  Mode->addItem("As the rig is", QString());
  for (const std::string_view m : send::RigModes) Mode->addItem(FromStd(m), FromStd(m));
  Mode->setToolTip(
      "Set on the rig before keying. On LSB and PKTLSB a waterfall shows the picture\n"
      "mirrored: the sound must be made with the LSB mirror");
  Peak = new QLabel(this);
  Peak->setWordWrap(true);
  Peak->setToolTip(
      "The sound's loudest sample, and the samples clipped at the limit: each is a\n"
      "click across the band; Send offers headroom for a sound that clips");
  CwCall = new QLineEdit(this);
  CwCall->setPlaceholderText("none");
  CwCall->setMaxLength(static_cast<int>(send::MaxCallLength));
  CwCall->setToolTip(
      "Your call sign, sent as \"DE CALL\" in Morse after the picture (most licences\n"
      "want it at the end of each transmission); empty: no identification");
  CwFirst = new QCheckBox("Before the picture too", this);
  CwWpm = new QSpinBox(this);
  CwWpm->setRange(send::MinCwWpm, send::MaxCwWpm);
  CwWpm->setSuffix(" WPM");
  CwWpm->setToolTip("Morse speed in words a minute; US rules allow 20 at most for an automatic ID");
  CwTone = new QSpinBox(this);
  // The lowest value stands for the picture's own centre.
  CwTone->setRange(send::MinCwToneHz - 1, send::MaxCwToneHz);
  CwTone->setSpecialValueText("Picture's centre");
  CwTone->setSuffix(" Hz");
  CwTone->setToolTip("The Morse tone: on the picture's centre it shows where the picture does");
  Reminder = new QLabel(this);
  Reminder->setWordWrap(true);
  Reminder->setStyleSheet(ReminderStyle);
  Reminder->setText(
      "10 minutes on the air since your call sign was last sent: identify (a call sign above "
      "sends it after the picture)");
  // Hidden until CheckIdentification finds an identification due.
  Reminder->hide();
  SendButton = new QPushButton("Send", this);
  StopButton = new QPushButton("Stop", this);
  RowsSent = new QProgressBar(this);
  RowsSent->setFormat("%v / %m rows");
  Status = new QLabel(this);
  Status->setAlignment(Qt::AlignCenter);
  Status->setWordWrap(true);
  // Shown only by ShowMayBeKeyed; clicking it clears the may-be-keyed state.
  Acknowledge = new QPushButton("It is off the air", this);
  Acknowledge->setToolTip("Say that the transmitter has been unkeyed by hand");
  Acknowledge->hide();
  Details = new QPushButton("Details...", this);
  Details->setToolTip("What Hamlib said about the last failure");
  Details->hide();

  auto* form = new QFormLayout;
  form->addRow("Sound:", SoundLabel);
  form->addRow("Its level:", Peak);
  form->addRow("Device:", Device);
  form->addRow("Level:", Level);
  form->addRow("PTT:", Ptt);
  form->addRow("Rig model:", RigModel);
  form->addRow("Rig port:", RigPort);
  auto* presetRow = new QHBoxLayout;
  presetRow->addWidget(Preset, 1);
  presetRow->addWidget(SavePreset);
  form->addRow("Preset:", presetRow);
  form->addRow("Frequency:", Frequency);
  form->addRow("Mode:", Mode);
  form->addRow("PTT delay:", PttDelay);
  form->addRow("Call sign (CW ID):", CwCall);
  form->addRow("", CwFirst);
  form->addRow("Morse speed:", CwWpm);
  form->addRow("Morse tone:", CwTone);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SendButton);
  buttons->addWidget(StopButton);
  auto* all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addLayout(buttons);
  all->addWidget(RowsSent);
  all->addWidget(Status);
  all->addWidget(Reminder);
  all->addWidget(Acknowledge);
  all->addWidget(Details);

  connect(SendButton, &QPushButton::clicked, this, &SendWindow::SendClick);
  connect(StopButton, &QPushButton::clicked, this, &SendWindow::StopClick);
  connect(Acknowledge, &QPushButton::clicked, this, &SendWindow::AcknowledgeClick);
  // trace_ is what Finished kept from the last send's result.
  connect(Details, &QPushButton::clicked, this, [this] { dialogs_.information(trace_, this); });
  // The rig fields are enabled when keying, frequency or mode need the rig, so each of the three
  // triggers the check.
  connect(Ptt, &QComboBox::currentIndexChanged, this, &SendWindow::RigFieldsFollowPtt);
  connect(Frequency, &QLineEdit::textChanged, this, &SendWindow::RigFieldsFollowPtt);
  connect(Mode, &QComboBox::currentIndexChanged, this, &SendWindow::RigFieldsFollowPtt);
  // Only the operator's choice sets the rig fields and the mirror.
  connect(Preset, &QComboBox::activated, this, &SendWindow::PresetChosen);
  connect(SavePreset, &QPushButton::clicked, this, &SendWindow::SavePresetClick);
  // The reminder is re-checked every 15 seconds, so it can appear up to that long after it falls
  // due.
  reminderTimer_ = new QTimer(this);
  connect(reminderTimer_, &QTimer::timeout, this, &SendWindow::CheckIdentification);
  reminderTimer_->start(std::chrono::seconds(15));

  // The list only offers names; the box stays editable, so a device missing from it can still be
  // used.
  try {
    for (const send::AudioDevice& d : send::PlaybackDevices()) {
      Device->addItem(QString::fromStdString(d.name));
      Device->setItemData(Device->count() - 1, QString::fromStdString(d.description),
                          Qt::ToolTipRole);
    }
  } catch (const send::AudioError&) {
    // No sound module: a name can still be typed, and Send says why nothing plays.
  }
  // The presets must be listed before LoadChoices picks the saved preset by its data. ShowIdle
  // then fetches the sound and enables the controls.
  LoadPresets();
  LoadChoices();
  RigFieldsFollowPtt();
  ShowIdle();
}

void SendWindow::FollowSideband(std::function<void(bool lower)> follow) {
  followSideband_ = std::move(follow);
}

void SendWindow::LoadPresets() {
  // The preset shown is kept by name across the rebuild, and the combo box sends no signals while
  // it is refilled.
  const QString chosen = Preset->currentData().toString();
  const QSignalBlocker quiet(Preset);
  Preset->clear();
  Preset->addItem("None", QString());
  try {
    for (const send::RigPreset& p : send::ReadPresets(send::PresetsPath())) {
      Preset->addItem(QString::fromStdString(p.name), QString::fromStdString(p.name));
      Preset->setItemData(Preset->count() - 1, QString::fromStdString(send::PresetText(p)),
                          Qt::ToolTipRole);
    }
  } catch (const send::PresetError& e) {
    // Said where the presets would be; the rest of the window works on.
    Preset->setItemData(0, QString::fromStdString(e.what()), Qt::ToolTipRole);
  }
  // A preset no longer in the file gives findData -1, which falls back to index 0, "None".
  Preset->setCurrentIndex(std::max(0, Preset->findData(chosen)));
}

void SendWindow::PresetChosen() {
  // "None" has empty data and changes nothing: the frequency and mode stay as they are.
  const std::string name = Preset->currentData().toString().toStdString();
  if (name.empty()) return;
  try {
    const std::optional<send::RigPreset> p =
        send::FindPreset(send::ReadPresets(send::PresetsPath()), name);
    if (!p) throw std::runtime_error("The preset " + name + " is gone");
    Frequency->setText(QString::fromStdString(send::FrequencyText(p->frequencyHz)));
    // A mode not in the list falls back to "As the rig is".
    Mode->setCurrentIndex(std::max(0, Mode->findData(QString::fromStdString(p->mode))));
    if (followSideband_) followSideband_(send::LowerSideband(p->mode));
  } catch (const std::exception& e) {
    // Rebuilds the list, so a vanished preset drops out and "None" is shown, before the error is
    // reported.
    LoadPresets();
    dialogs_.error(WithFullStop(QString::fromStdString(e.what())), this);
  }
}

void SendWindow::SavePresetClick() {
  try {
    // A preset needs a parsable frequency and a mode other than "As the rig is".
    const std::optional<int64_t> hz =
        send::ParseFrequency(Frequency->text().trimmed().toStdString());
    const QString mode = Mode->currentData().toString();
    if (!hz || mode.isEmpty())
      throw std::runtime_error("A preset needs a frequency and a mode: set both first");
    const std::optional<QString> name =
        dialogs_.askName("Save preset",
                         "Name of the preset for " +
                             QString::fromStdString(send::FrequencyText(*hz)) + " " + mode + ":",
                         Preset->currentIndex() > 0 ? Preset->currentText() : QString(), this);
    if (!name) return;
    send::SavePreset(send::PresetsPath(), {name->trimmed().toStdString(), *hz, mode.toStdString()});
    LoadPresets();
    // Selects the preset just saved, then saves the choices so that selection is remembered.
    Preset->setCurrentIndex(std::max(0, Preset->findData(name->trimmed())));
    SaveChoices();
  } catch (const std::exception& e) {
    dialogs_.error(WithFullStop(QString::fromStdString(e.what())), this);
  }
}

void SendWindow::ShowPeak() {
  if (!shown_) {
    peakOf_.clear();
    Peak->clear();
    return;
  }
  // A sound saved again under the same name is another sound.
  const QFileInfo file(shown_->path);
  // Path, size and modification time in milliseconds form the cache key. The WAV is read again
  // only when one of them changes, so a file rewritten under the same name is measured anew.
  const QString seen = shown_->path + "|" + QString::number(file.size()) + "|" +
                       QString::number(file.lastModified().toMSecsSinceEpoch());
  if (seen == peakOf_) return;
  peakOf_ = seen;
  try {
    Peak->setText(
        QString::fromStdString(PeakText(PeakOf(ReadWave(shown_->path.toStdString()).samples))));
  } catch (const std::exception& e) {
    // A file that cannot be read puts its error in the level line instead.
    Peak->setText(QString::fromStdString(e.what()));
  }
}

SendWindow::~SendWindow() {
  // Stops any send and waits for the sending thread before the widgets go away.
  StopAndWait();
}

void SendWindow::LoadChoices() {
  const std::unique_ptr<QSettings> store = Store();
  QSettings& s = *store;
  s.beginGroup("send");
  // Each key missing from the store takes the default given here. cwTone defaults to the sentinel
  // minimum, which means the picture's centre.
  Device->setCurrentText(s.value("device", "default").toString());
  Level->setValue(s.value("level", send::DefaultLevelDb).toInt());
  const int ptt = Ptt->findData(s.value("ptt", "none").toString());
  // An unknown PTT name falls back to item 0, "None (VOX)".
  Ptt->setCurrentIndex(ptt < 0 ? 0 : ptt);
  RigModel->setValue(s.value("rig", send::DummyRigModel).toInt());
  RigPort->setText(s.value("port").toString());
  PttDelay->setValue(s.value("pttDelay", send::DefaultPttDelayMs).toInt());
  CwCall->setText(s.value("cwCall").toString());
  CwFirst->setChecked(s.value("cwFirst", false).toBool());
  CwWpm->setValue(s.value("cwWpm", send::DefaultCwWpm).toInt());
  CwTone->setValue(s.value("cwTone", CwTone->minimum()).toInt());
  // Selecting the preset by its data does not emit activated, so PresetChosen does not run. The
  // frequency and mode come from their own keys just below.
  Preset->setCurrentIndex(std::max(0, Preset->findData(s.value("preset").toString())));
  Frequency->setText(s.value("frequency").toString());
  Mode->setCurrentIndex(std::max(0, Mode->findData(s.value("mode").toString())));
}

// In the code shown this runs only when a send starts and after a preset is saved, so choices
// changed without either of those are not kept.
void SendWindow::SaveChoices() const {
  const std::unique_ptr<QSettings> store = Store();
  QSettings& s = *store;
  s.beginGroup("send");
  s.setValue("device", Device->currentText());
  s.setValue("level", Level->value());
  s.setValue("ptt", Ptt->currentData().toString());
  s.setValue("rig", RigModel->value());
  s.setValue("port", RigPort->text());
  s.setValue("pttDelay", PttDelay->value());
  // Call sign and frequency are stored trimmed, as Choices and SendClick use them.
  s.setValue("cwCall", CwCall->text().trimmed());
  s.setValue("cwFirst", CwFirst->isChecked());
  s.setValue("cwWpm", CwWpm->value());
  s.setValue("cwTone", CwTone->value());
  s.setValue("preset", Preset->currentData().toString());
  s.setValue("frequency", Frequency->text().trimmed());
  s.setValue("mode", Mode->currentData().toString());
}

send::SendSettings SendWindow::Choices() const {
  send::SendSettings s;
  s.device = Device->currentText().trimmed().toStdString();
  s.levelDb = Level->value();
  s.rig.ptt =
      send::ParsePtt(Ptt->currentData().toString().toStdString()).value_or(send::PttMethod::None);
  s.rig.model = RigModel->value();
  s.rig.port = RigPort->text().trimmed().toStdString();
  // Frequency and mode are not set here; SendClick adds them after checking them.
  s.pttDelay = std::chrono::milliseconds(PttDelay->value());
  return s;
}

send::CwId SendWindow::Identification() const {
  send::CwId id;
  id.call = CwCall->text().trimmed().toStdString();
  id.first = CwFirst->isChecked();
  id.wpm = CwWpm->value();
  // At the sentinel minimum toneHz stays unset, so the tone follows the picture's centre.
  if (CwTone->value() != CwTone->minimum()) id.toneHz = CwTone->value();
  return id;
}

void SendWindow::UseClock(std::function<Clock::time_point()> now) {
  // Replaces the clock that times the identification reminder.
  now_ = std::move(now);
}

void SendWindow::CheckIdentification() {
  // Due once IdentifyEvery has passed since the first send after the last finished identification;
  // without such a send it is never due.
  const bool due = unidentifiedSince_ && now_() - *unidentifiedSince_ >= IdentifyEvery;
  Reminder->setVisible(due);
}

void SendWindow::RigFieldsFollowPtt() {
  // The rig is reached to key it, or to set it up.
  const bool rig = Ptt->currentData().toString() != "none" ||
                   !Frequency->text().trimmed().isEmpty() || Mode->currentIndex() > 0;
  // Locked while sending, whatever the other fields say.
  RigModel->setEnabled(rig && !sending_);
  RigPort->setEnabled(rig && !sending_);
}

void SendWindow::showEvent(QShowEvent* e) {
  // Opening the window picks up a sound saved while it was hidden, unless a send is running.
  if (!sending_) ShowIdle();
  QWidget::showEvent(e);
}

// A window's layout holds it to its minimum size alone, which takes a
// wrapping line (the level, the status) at one line of text: the window is
// held as tall as its lines need at the width it has, so none is cut off.
void SendWindow::FitHeightToWidth() {
  QLayout* all = layout();
  if (!all) return;
  // Takes the larger of the minimum height and the height the wrapped lines need at the current
  // width. For example, with minimum 300 and 340 needed at this width, the minimum becomes 340 and
  // a 320-high window grows to 340.
  const int needed = std::max(all->totalMinimumSize().height(), all->totalHeightForWidth(width()));
  // An unchanged need returns here, so the layout requests this causes end after one round.
  if (needed == minimumHeight()) return;
  setMinimumHeight(needed);
  if (height() < needed) resize(width(), needed);
}

bool SendWindow::event(QEvent* e) {
  // The base class handles the event first, so the layout is updated before it is measured.
  const bool done = QWidget::event(e);
  // A text that wraps onto more lines asks for the layout again.
  if (e->type() == QEvent::LayoutRequest) FitHeightToWidth();
  return done;
}

void SendWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  FitHeightToWidth();
}

void SendWindow::closeEvent(QCloseEvent* e) {
  // Out of sight is off the air.
  StopAndWait();
  QWidget::closeEvent(e);
}

void SendWindow::SendClick() {
  // Refuses while a send runs and until a possibly keyed transmitter has been acknowledged.
  if (sending_ || mayBeKeyed_) return;
  // The sound named is the sound sent: the one saved last.
  SoundSaved();
  const std::optional<Sound> sound = shown_;
  try {
    // Every check throws before anything is started; the catch shows the message, and no state has
    // changed yet.
    if (!sound) throw std::runtime_error("Make and save a sound first");
    send::SendSettings settings = Choices();
    if (settings.device.empty()) throw std::runtime_error("Choose a sound device");
    if ((settings.rig.ptt == send::PttMethod::Rts || settings.rig.ptt == send::PttMethod::Dtr) &&
        settings.rig.port.empty())
      throw std::runtime_error("Keying by RTS or DTR needs the serial port in \"Rig port\"");
    const send::CwId id = Identification();
    if (!id.call.empty()) {
      try {
        // Called only to check that the call sign can be sent in Morse; its result is unused.
        send::CwText(id.call);
      } catch (const send::CwError& e) {
        throw std::runtime_error("Cannot send the call sign: " + std::string(e.what()));
      }
    }
    const QString frequency = Frequency->text().trimmed();
    if (!frequency.isEmpty()) {
      // A frequency that does not parse stops the send instead of leaving the rig as it is.
      settings.rig.frequencyHz = send::ParseFrequency(frequency.toStdString());
      if (!settings.rig.frequencyHz)
        throw std::runtime_error("The frequency '" + frequency.toStdString() +
                                 "' is not one in whole hertz (14230000, 14.230M, 7074k)");
    }
    if (const QString mode = Mode->currentData().toString(); !mode.isEmpty()) {
      settings.rig.mode = mode.toStdString();
      // A picture the other way round than the receiver shows it reads backwards.
      if (send::LowerSideband(*settings.rig.mode) != sound->lsb)
        throw std::runtime_error(
            sound->lsb
                ? "The sound was made mirrored for LSB, but the mode is " + *settings.rig.mode +
                      ": turn off \"LSB (mirrored)\" in the main window's menu and make it "
                      "again"
                : "The mode is " + *settings.rig.mode +
                      ", whose waterfall shows the picture mirrored, but the sound was made "
                      "without the LSB mirror: turn on \"LSB (mirrored)\" in the main "
                      "window's menu (Ctrl+L) and make it again");
    }
    const SoundData wave = ReadWave(sound->path.toStdString());
    // The device is opened with the file's own sample format.
    settings.format = wave.format;
    std::vector<int16_t> picture = wave.samples;
    // A clipped sample is a click across the band on every waterfall: say so
    // before keying, and offer the sound again below the clip level.
    if (const PeakFigures peak = PeakOf(picture); peak.clipped > 0) {
      QStringList choices;
      QString text = "The sound clips: " + QString::fromStdString(PeakText(peak)) +
                     ". Each clipped sample is a click across the band on every waterfall.";
      // Headroom is offered only for a sound that carries the plan that made it, since it must be
      // synthesised again.
      if (sound->plan) {
        choices << "Send with headroom";
        text += QString(
                    "\n\nWith headroom it is made again with its peak at %1 dBFS (the saved "
                    "file stays as it is).")
                    .arg(HeadroomDbfs, 0, 'f', 0);
      }
      choices << "Send as it is";
      const std::optional<int> choice = dialogs_.choose("Send", text, choices, this);
      // A cancelled choice returns quietly: nothing is sent and no error is shown.
      if (!choice) return;
      // Index 0 is the headroom choice only when a plan exists; otherwise index 0 is "Send as it
      // is".
      if (sound->plan && *choice == 0) picture = Remade(*sound->plan, PeakLimitFor(HeadroomDbfs));
    }
    Peak->setText("Sent: " + QString::fromStdString(PeakText(PeakOf(picture))));
    // Cleared so the next ShowPeak reads the file again and replaces this "Sent:" line.
    peakOf_.clear();
    // The file keeps the picture as made; the call sign goes on the air.
    const std::vector<int16_t> samples =
        send::WithCwId(picture, id, sound->centreHz, wave.format.rate);
    // Remembered for Finished: only a send that carried the call sign to its end resets the
    // reminder.
    identifying_ = !id.call.empty();
    SaveChoices();
    // The window receives the sender's reports. Progress, KeyChanged and Warning queue their work
    // to the window's thread, and Finished does too when called from another thread.
    sender_.Start(samples, sound->samplesPerRow, settings, this);
    const size_t perRow = static_cast<size_t>(std::max(1, sound->samplesPerRow));
    // Rows rounded up: 100 samples at 30 a row give 4 rows. A non-positive samplesPerRow counts as
    // 1, so the division is never by zero. Progress later sets the maximum the sender reports.
    RowsSent->setRange(0, static_cast<int>((samples.size() + perRow - 1) / perRow));
  } catch (const std::exception& e) {
    dialogs_.error(WithFullStop(QString::fromStdString(e.what())), this);
    return;
  }
  // Reached only when Start did not throw, so a failed start leaves the window idle.
  sending_ = true;
  RowsSent->setValue(0);
  SendButton->setEnabled(false);
  StopButton->setEnabled(true);
  for (QWidget* w :
       std::initializer_list<QWidget*>{Device, Level, Ptt, PttDelay, CwCall, CwFirst, CwWpm, CwTone,
                                       Preset, SavePreset, Frequency, Mode})
    w->setEnabled(false);
  // With sending_ set, this locks the rig model and port too.
  RigFieldsFollowPtt();
  Status->setText("Opening the sound device...");
  // The reminder clock starts at the first send since the last identification; later sends do not
  // restart it.
  if (!unidentifiedSince_) unidentifiedSince_ = now_();
  CheckIdentification();
}

void SendWindow::StopClick() {
  // Only asks the sender to stop; the window changes when Finished reports it.
  sender_.Stop();
}

void SendWindow::StopAndWait() {
  if (!sending_) return;
  sender_.Stop();
  // The sending thread's last reports are queued to this thread: take them
  // in, so the window shows how it ended.
  while (!sender_.WaitFor(std::chrono::milliseconds(20)))
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Delivers what is still posted to this window, among them Finished's own queued report.
  QCoreApplication::sendPostedEvents(this);
  // If Finished's report has still not been handled, the result of Wait is handled here directly
  // on this thread.
  if (sending_) Finished(sender_.Wait());
}

void SendWindow::Progress(const send::SendProgress& p) {
  QMetaObject::invokeMethod(
      this,
      [this, p] {
        RowsSent->setMaximum(p.rows);
        RowsSent->setValue(p.rowsSent);
        if (onAir_)
          Status->setText(QString("ON AIR - %1 s left").arg(std::ceil(p.secondsLeft), 0, 'f', 0));
      },
      Qt::QueuedConnection);
}

void SendWindow::KeyChanged(bool keyed) {
  QMetaObject::invokeMethod(
      this, [this, keyed] { ShowOnAir(keyed); }, Qt::QueuedConnection);
}

void SendWindow::Warning(const std::string& message) {
  // The text is built before queueing, so the message passed in need not outlive this call.
  const QString text = WithFullStop(QString::fromStdString(message));
  QMetaObject::invokeMethod(
      this,
      [this, text] {
        // Said at once: the rig is lost while keyed.
        if (text.contains("MAY STILL BE KEYED")) ShowMayBeKeyed();
        dialogs_.error(text, this);
      },
      Qt::QueuedConnection);
}

void SendWindow::Finished(const send::SendResult& result) {
  auto show = [this, result] {
    // Makes a second delivery harmless: StopAndWait may already have handled the result before the
    // queued copy arrives.
    if (!sending_) return;
    // Joins the sending thread before the window counts as idle.
    sender_.Wait();
    sending_ = false;
    // Stays set until the operator presses Acknowledge; Send is refused meanwhile.
    if (result.unkeyFailure) mayBeKeyed_ = true;
    // Identified only once the call sign at the end has gone out.
    if (identifying_ && result.ending == send::SendEnding::Finished) unidentifiedSince_.reset();
    CheckIdentification();
    // The cause in one line in the box; Hamlib's trace behind Details.
    trace_ = QString::fromStdString(result.trace).trimmed();
    Details->setVisible(!trace_.isEmpty());
    // Re-enables the controls, and puts the may-be-keyed warning back if it is set.
    ShowIdle();
    if (result.unkeyFailure)
      dialogs_.error(WithFullStop(QString::fromStdString(*result.unkeyFailure)), this);
    else if (result.ending == send::SendEnding::Failed)
      dialogs_.error(WithFullStop(QString::fromStdString(result.error)), this);
    // Gaps are reported in addition to any error, since a send can also end normally with gaps.
    if (const auto gaps = send::GapsText(result))
      dialogs_.information("The sound had " + WithFullStop(QString::fromStdString(*gaps)), this);
  };
  if (QThread::currentThread() == thread())
    show();
  else
    QMetaObject::invokeMethod(this, show, Qt::QueuedConnection);
}

void SendWindow::AcknowledgeClick() {
  mayBeKeyed_ = false;
  // During a send the warning stays until ShowIdle runs when the send finishes.
  if (!sending_) ShowIdle();
}

void SendWindow::SoundSaved() {
  // While sending, the label keeps naming the sound that is on the air.
  if (sending_) return;
  shown_ = sound_ ? sound_() : std::nullopt;
  SoundLabel->setText(shown_ ? shown_->path : "none yet: make and save a sound first");
  ShowPeak();
  // Send is enabled only with a sound and while no transmitter may still be keyed.
  SendButton->setEnabled(shown_.has_value() && !mayBeKeyed_);
}

void SendWindow::ShowMayBeKeyed() {
  mayBeKeyed_ = true;
  // Clearing onAir_ stops Progress from writing over the warning.
  onAir_ = false;
  Status->setStyleSheet(MayBeKeyedStyle);
  Status->setText(MayBeKeyedText);
  Acknowledge->show();
  SendButton->setEnabled(false);
}

void SendWindow::ShowOnAir(bool on) {
  if (mayBeKeyed_) return;  // nothing said since may be untrue
  onAir_ = on;
  Status->setStyleSheet(on ? OnAirStyle : OffAirStyle);
  // Unkeying outside a send keeps whatever status is already shown.
  Status->setText(on ? "ON AIR" : sending_ ? "Off the air" : Status->text());
}

void SendWindow::ShowIdle() {
  onAir_ = false;
  // Refreshes the sound and Send's state before the controls are unlocked.
  SoundSaved();
  StopButton->setEnabled(false);
  for (QWidget* w :
       std::initializer_list<QWidget*>{Device, Level, Ptt, PttDelay, CwCall, CwFirst, CwWpm, CwTone,
                                       Preset, SavePreset, Frequency, Mode})
    w->setEnabled(true);
  RigFieldsFollowPtt();
  // The may-be-keyed warning takes the place of "Off the air" while it is set.
  if (mayBeKeyed_) {
    // Until the operator says it is off the air.
    ShowMayBeKeyed();
    return;
  }
  Acknowledge->hide();
  Status->setStyleSheet(OffAirStyle);
  Status->setText("Off the air");
}

}  // namespace tessaro
