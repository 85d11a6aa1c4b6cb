#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/files.h"

namespace pc {

namespace {

// Endings asked for, and faults. Only the first kinds are held and remove
// the temporary files: a program that faulted may have damaged the list of
// names, and must not unlink what it reads there. Ctrl+\ (SIGQUIT) ends a
// run as surely as Ctrl+C does.
constexpr int kRequests[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kRequestCount = sizeof kRequests / sizeof kRequests[0];
static_assert(kRequests[0] == kSignals[0] && kRequests[kRequestCount - 1] == kSignals[kRequestCount - 1]);

// What the handler reads: set before the handler is installed, or plain
// flags and a lock-free pointer.
struct sigaction g_before[kCount];  // each signal's action from before ours
volatile sig_atomic_t g_holding = 0;
volatile sig_atomic_t g_held = 0;
std::atomic<void (*)()> g_leave{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

int index_of(int sig) {
  for (int i = 0; i < kCount; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

// The one handler of every ending signal. Its steps, each safe in a handler:
// 1. an ending asked for while a run holds the endings: noted, nothing more;
// 2. the screen given back (the backend's leave step, when it set one);
// 3. for an ending asked for, the temporary files not yet put in place
//    removed;
// 4. the action from before ours takes the signal. When that is a handler
//    that returns, ours is put back.
void on_signal(int sig) {
  const int saved_errno = errno;
  const int i = index_of(sig);
  const bool request = i >= 0 && i < kRequestCount;
  if (request && g_holding) {
    if (g_held == 0) g_held = sig;
    errno = saved_errno;
    return;
  }
  if (void (*leave)() = g_leave.load()) leave();
  if (request) f_remove_pending_temps();
  if (i >= 0) {
    struct sigaction mine {};
    sigaction(sig, &g_before[i], &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    raise(sig);
    // Blocked while this handler runs: delivered here, to the former action.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    sigaction(sig, &mine, nullptr);
  }
  errno = saved_errno;
}

// Ours on the first n signals, each unless it is ignored (started under
// nohup and the like) or ours already.
void take(int n) {
  struct sigaction mine {};
  sigemptyset(&mine.sa_mask);
  mine.sa_handler = on_signal;
  mine.sa_flags = SA_RESTART;
  for (int i = 0; i < n; ++i) {
    struct sigaction now {};
    if (sigaction(kSignals[i], nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_IGN || now.sa_handler == on_signal) continue;
    g_before[i] = now;
    sigaction(kSignals[i], &mine, nullptr);
  }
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
  take(kRequestCount);
}

void set_screen_leave(void (*leave)()) {
  g_leave.store(leave);
  if (leave != nullptr) take(kCount);
}

void hold_end_signals() {
  if (g_holding) return;
  g_held = 0;
  take(kRequestCount);
  g_holding = 1;
}

int held_end_signal() { return g_held; }

void release_end_signals(bool deliver) {
  if (!g_holding) return;
  g_holding = 0;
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
