// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/play.h"

#include <signal.h>

#include <cmath>
#include <csignal>
#include <mutex>
#include <stdexcept>

#include "send/audio.h"
#include "send/keyedmark.h"

namespace tessaro::cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t gStopSignal = 0;

void NoteStopSignal(int sig) {
  gStopSignal = sig;
}

// While sending, a stop signal only asks the sending to stop; the handlers
// that were there before (ignored ones stay ignored) come back afterwards.
class StopSignalsNoted {
 public:
  StopSignalsNoted() {
    gStopSignal = 0;
    struct sigaction action {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
    }
  }
  ~StopSignalsNoted() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      sigaction(kStopSignals[i], &old_[i], nullptr);
  }
  StopSignalsNoted(const StopSignalsNoted&) = delete;
  StopSignalsNoted& operator=(const StopSignalsNoted&) = delete;

 private:
  struct sigaction old_[std::size(kStopSignals)]{};
};

class ProgressLine : public send::SendObserver {
 public:
  ProgressLine(const std::string& label, std::ostream& err, bool enabled)
      : label_(label), err_(err), enabled_(enabled) {}

  void Progress(const send::SendProgress& p) override {
    if (!enabled_) return;
    const int left = static_cast<int>(std::ceil(p.secondsLeft));
    if (p.rowsSent == shownRows_ && left == shownLeft_) return;
    shownRows_ = p.rowsSent;
    shownLeft_ = left;
    err_ << "\rSending " << label_ << ": ON AIR, row " << p.rowsSent << "/" << p.rows << ", "
         << left << " s left\033[K" << std::flush;
    visible_ = true;
  }
  void Warning(const std::string& message) override {
    Clear();
    err_ << "tessaro-cli: " << (message.starts_with("THE TRANSMITTER") ? "" : "warning: ")
         << message << "\n"
         << std::flush;
  }
  void Clear() {
    if (!visible_) return;
    err_ << "\r\033[K" << std::flush;
    visible_ = false;
  }

 private:
  std::string label_;
  std::ostream& err_;
  bool enabled_;
  bool visible_ = false;
  int shownRows_ = -1;
  int shownLeft_ = -1;
};

}  // namespace

std::string DeviceListText() {
  std::string text;
  for (const send::AudioDevice& d : send::PlaybackDevices()) {
    text += d.name + "\n";
    if (!d.description.empty()) text += "    " + d.description + "\n";
  }
  return text;
}

void TellKeyedLeftBehind(std::ostream& err) {
  for (const std::string& message : send::KeyedMarksLeftBehind())
    err << "tessaro-cli: warning: " << message << "\n";
}

void PlaySound(const std::string& label, std::span<const int16_t> samples, int samplesPerRow,
               const send::SendSettings& settings, std::ostream& err, bool progress) {
  ProgressLine line(label, err, progress);
  int signal = 0;
  send::SendResult result;
  {
    const StopSignalsNoted noted;
    send::Sender sender;
    sender.Start(samples, samplesPerRow, settings, &line);
    while (!sender.WaitFor(std::chrono::milliseconds(50)))
      if (gStopSignal != 0) sender.Stop();
    result = sender.Wait();
    signal = gStopSignal;
  }
  line.Clear();
  if (signal != 0) {
    err << "tessaro-cli: sending stopped ("
        << (signal == SIGINT    ? "SIGINT"
            : signal == SIGTERM ? "SIGTERM"
                                : "SIGHUP")
        << ")" << (result.unkeyFailure ? "" : "; the transmitter is unkeyed") << "\n"
        << std::flush;
    // End of the signal as we would have without sending.
    raise(signal);
  }
  if (result.unkeyFailure) throw std::runtime_error(*result.unkeyFailure);
  if (result.ending == send::SendEnding::Failed)
    throw std::runtime_error("sending failed: " + result.error);
}

}  // namespace tessaro::cli
