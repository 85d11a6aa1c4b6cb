#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/files.h"

namespace pc {

namespace {

// Ctrl+\ (SIGQUIT) ends a run as surely as Ctrl+C does.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kEnds = sizeof kEndSignals / sizeof kEndSignals[0];

struct sigaction g_before_guard[kEnds];
bool g_guarded[kEnds];

// Only calls that are safe in a handler: unlink, sigaction, raise.
void on_end_remove_temps(int sig) {
  f_remove_pending_temps();
  for (int i = 0; i < kEnds; ++i)
    if (kEndSignals[i] == sig && g_guarded[i]) sigaction(sig, &g_before_guard[i], nullptr);
  raise(sig);
}

volatile sig_atomic_t g_held = 0;
struct sigaction g_before_hold[kEnds];
bool g_holding = false;

void on_end_hold(int sig) {
  if (g_held == 0) g_held = sig;
}

}  // namespace

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // The lowest free number is taken: fd itself, those below it being open.
    if (got != fd) _exit(1);
  }
}

void guard_process_signals() {
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_end_remove_temps;
  for (int i = 0; i < kEnds; ++i) {
    if (g_guarded[i]) continue;
    struct sigaction old {};
    sigaction(kEndSignals[i], nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // started under nohup and the like
    g_before_guard[i] = old;
    g_guarded[i] = sigaction(kEndSignals[i], &sa, nullptr) == 0;
  }
}

void hold_end_signals() {
  if (g_holding) return;
  g_holding = true;
  g_held = 0;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_end_hold;
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < kEnds; ++i) {
    sigaction(kEndSignals[i], nullptr, &g_before_hold[i]);
    // An ignored signal stays ignored.
    if (g_before_hold[i].sa_handler != SIG_IGN) sigaction(kEndSignals[i], &sa, nullptr);
  }
}

int held_end_signal() { return g_held; }

void release_end_signals(bool deliver) {
  if (!g_holding) return;
  g_holding = false;
  for (int i = 0; i < kEnds; ++i) sigaction(kEndSignals[i], &g_before_hold[i], nullptr);
  int sig = g_held;
  g_held = 0;
  if (sig != 0 && deliver) raise(sig);
}

void run_pause_point() {
  static const long ms = [] {
    const char* v = std::getenv("MIXLOT_RUN_PAUSE_MS");
    return v == nullptr ? 0L : std::strtol(v, nullptr, 10);
  }();
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // A signal held cuts the pause short.
  while (nanosleep(&ts, &ts) != 0 && g_held == 0) {
  }
}

}  // namespace pc
