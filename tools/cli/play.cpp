// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/play.h"

#include <signal.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "core/threads.h"
#include "send/audio.h"
#include "send/keyedmark.h"

namespace tessaro::cli {
namespace {

// Every signal a terminal or a desktop sends. The stopping ones (Ctrl-Z,
// a background job touching the terminal) must not leave the transmitter
// keyed while the process sleeps: the sending ends first.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
volatile sig_atomic_t gStopSignal = 0;

void NoteStopSignal(int sig) {
  gStopSignal = sig;
}

bool Suspends(int sig) {
  return sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
}

// While sending, a stop signal only asks the sending to stop; the handlers
// that were there before (ignored ones stay ignored) come back afterwards.
class StopSignalsNoted {
 public:
  StopSignalsNoted() {
    gStopSignal = 0;
    sigset_t none;
    sigemptyset(&none);
    HandleUnlessIgnored(kStopSignals, NoteStopSignal, none, SA_RESTART, old_);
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
    const bool keyed = message.find("THE TRANSMITTER MAY STILL BE KEYED") != std::string::npos;
    if (message.starts_with("THE TRANSMITTER")) told_ = message;
    err_ << "tessaro-cli: " << (keyed ? "" : "warning: ") << message << "\n" << std::flush;
  }
  // Whether `message` was told already, as it happened.
  bool Told(const std::string& message) const { return told_ == message; }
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
  std::string told_;
  int shownRows_ = -1;
  int shownLeft_ = -1;
};

// Hamlib's trace holds what the rig (or whatever answered on its port)
// sent: printable characters, line breaks and tabs only reach the terminal.
std::string PlainText(const std::string& text) {
  std::string plain;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    plain += (c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t' ? ch : '?';
  }
  while (!plain.empty() && (plain.back() == '\n' || plain.back() == ' ')) plain.pop_back();
  return plain;
}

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
    while (!sender.WaitFor(std::chrono::milliseconds(20)))
      if (gStopSignal != 0) sender.Stop();
    result = sender.Wait();
    signal = gStopSignal;
  }
  line.Clear();
  if (const auto gaps = send::GapsText(result))
    err << "tessaro-cli: warning: " << label << ": " << *gaps << "\n";
  if (signal != 0) {
    const char* name = sigabbrev_np(signal);
    err << "tessaro-cli: sending stopped (SIG" << (name ? name : "?") << ")"
        << (result.unkeyFailure ? "" : "; the transmitter is unkeyed") << "\n"
        << std::flush;
    if (result.unkeyFailure) err << "tessaro-cli: " << *result.unkeyFailure << "\n" << std::flush;
    // Stop or end of the signal as we would have without sending, now that
    // nothing is keyed.
    raise(signal);
    if (Suspends(signal))
      throw std::runtime_error(std::string("sending stopped by SIG") + (name ? name : "?"));
    // A signal that ends us but was handled elsewhere: end as it asked.
    throw std::runtime_error("sending stopped by a signal");
  }
  if (result.unkeyFailure)
    throw std::runtime_error(line.Told(*result.unkeyFailure)
                                 ? "sending failed: the transmitter may still be keyed"
                                 : *result.unkeyFailure);
  if (result.ending == send::SendEnding::Failed)
    throw SendingFailed("sending failed: " + result.error, PlainText(result.trace));
}

}  // namespace tessaro::cli
