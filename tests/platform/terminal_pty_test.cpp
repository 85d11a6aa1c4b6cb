// The real terminal console on a pseudo-terminal: every way out gives the
// terminal back as it was, a fatal message is printed after that, keys
// arrive through the real input path, and the 50-row check asks for a
// bigger terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "shell/fatal.h"
#include "ui/ui.h"

namespace {

// A child on a pseudo-terminal of its own: the test types into it, signals
// it, resizes it, and reads back every byte it wrote and the terminal's
// settings afterwards.
class PtyChild {
 public:
  PtyChild() = default;
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild();

  // Runs body in a child whose standard input, output and error are the
  // terminal, cols x rows; the child ends with body's result.
  // With own_session false the child only takes a process group of its
  // own: a stop signal really stops it then (a new session's group is
  // orphaned, and the kernel drops stop signals sent to those).
  bool start(const std::function<int()>& body, int cols = 80, int rows = 50, bool own_session = true);
  // Waits up to ms for the child to stop.
  bool wait_stopped(int ms = 5000);
  // Reads what the child writes until text has appeared (searching from
  // byte `from` of the output) or ms have passed.
  bool wait_for(std::string_view text, int ms = 5000, size_t from = 0);
  void send(std::string_view bytes);
  void resize(int cols, int rows);
  void signal(int sig);
  // Waits up to ms for the child to end, reading its output; returns the
  // wait status, or -1 when it had to be killed.
  int finish(int ms = 10000);

  const std::string& output() const { return out_; }
  // The terminal's settings when the child started, and now.
  const termios& termios_before() const { return before_; }
  termios termios_now() const;
  void set_termios(const termios& t) { ::tcsetattr(slave_, TCSANOW, &t); }
  const rusage& usage() const { return usage_; }
  pid_t pid() const { return pid_; }

 private:
  void drain(int wait_ms);

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  std::string out_;
  termios before_{};
  rusage usage_{};
};

// True when both settings agree in every flag and control character.
bool same_termios(const termios& a, const termios& b);

// The DEC private modes (CSI ? n h / l) that a byte stream leaves set or
// reset, by mode number; modes it never names are absent.
std::map<int, bool> dec_modes(std::string_view bytes);



using Clock = std::chrono::steady_clock;

int ms_since(Clock::time_point t) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

PtyChild::~PtyChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

bool PtyChild::start(const std::function<int()>& body, int cols, int rows, bool own_session) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return false;
  ::tcgetattr(slave_, &before_);
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    if (own_session) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
    } else {
      ::setpgid(0, 0);
    }
    ::dup2(slave_, 0);
    ::dup2(slave_, 1);
    ::dup2(slave_, 2);
    ::close(master_);
    if (slave_ > 2) ::close(slave_);
    // A fatal error ends the child as it ends the program's main.
    int rc;
    try {
      rc = body();
    } catch (const mix::FatalError& e) {
      // The body's console went with its frame, given back as it went.
      pc::use_backend(nullptr);
      rc = mix::end_with_fatal(e);
    }
    std::fflush(nullptr);
    ::_exit(rc);
  }
  // The test keeps the slave open too, so that the terminal's settings
  // can be read after the child has gone and reads never see a hang-up.
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtyChild::drain(int wait_ms) {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, wait_ms) <= 0) return;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return;
    out_.append(buf, static_cast<size_t>(n));
  }
}

bool PtyChild::wait_for(std::string_view text, int ms, size_t from) {
  auto t0 = Clock::now();
  for (;;) {
    if (out_.size() >= from && out_.find(text, from) != std::string::npos) return true;
    if (ms_since(t0) >= ms) return false;
    drain(10);
  }
}

void PtyChild::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n <= 0) {
      drain(5);
      continue;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void PtyChild::resize(int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH
}

void PtyChild::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

int PtyChild::finish(int ms) {
  auto t0 = Clock::now();
  int status = 0;
  for (;;) {
    drain(10);
    pid_t r = ::wait4(pid_, &status, WNOHANG, &usage_);
    if (r == pid_) {
      pid_ = -1;
      drain(0);
      drain(20);
      return status;
    }
    if (ms_since(t0) >= ms) {
      ::kill(pid_, SIGKILL);
      ::wait4(pid_, &status, 0, &usage_);
      pid_ = -1;
      return -1;
    }
  }
}

bool PtyChild::wait_stopped(int ms) {
  auto t0 = Clock::now();
  for (;;) {
    drain(10);
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_) return WIFSTOPPED(status);
    if (ms_since(t0) >= ms) return false;
  }
}

termios PtyChild::termios_now() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

bool same_termios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::map<int, bool> dec_modes(std::string_view s) {
  std::map<int, bool> modes;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] != '\x1b' || s[i + 1] != '[' || s[i + 2] != '?') continue;
    size_t j = i + 3;
    int v = 0;
    std::vector<int> nums;
    bool any = false;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
      if (s[j] == ';') {
        nums.push_back(v);
        v = 0;
      } else {
        v = v * 10 + (s[j] - '0');
      }
      any = true;
      ++j;
    }
    if (any) nums.push_back(v);
    if (j < s.size() && (s[j] == 'h' || s[j] == 'l'))
      for (int n : nums) modes[n] = s[j] == 'h';
  }
  return modes;
}



constexpr const char* kMessage = "Error: Unable to open WAD file 'DOOM.WAD'.\n     : File not found\n";

// Starts the console and draws a line that the test waits for.
// The child is a fork of the test program, so the console model may hold
// what an earlier test left in it.
void start_console(pc::TerminalBackend& tb) {
  pc::con_reset();
  pc::use_backend(&tb);
  tb.begin();
  pc::con_attr(0x1F);
  pc::con_clear();
  pc::con_goto(3, 2);
  pc::con_puts("CONSOLE UP");
  pc::key_waiting();  // shows the screen
}

// Whether the bytes move the cursor (CSI row ; column H), as painting does.
bool has_cursor_move(const std::string& s) {
  for (size_t at = s.find("\x1b["); at != std::string::npos; at = s.find("\x1b[", at + 1)) {
    size_t i = at + 2;
    bool digits = false, semicolon = false;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
      digits = digits || s[i] != ';';
      semicolon = semicolon || s[i] == ';';
      ++i;
    }
    if (digits && semicolon && i < s.size() && s[i] == 'H') return true;
  }
  return false;
}

// What a test checks after every ending: the modes the console set are
// back at their defaults, the last thing said to the terminal leaves the
// alternate screen, and the settings are as they were.
void expect_restored(const PtyChild& c) {
  const std::string& out = c.output();
  ASSERT_NE(out.find("\x1b[?1049h"), std::string::npos) << "the console never started";
  auto modes = dec_modes(out);
  EXPECT_FALSE(modes[1049]) << "alternate screen left on";
  EXPECT_FALSE(modes[1003]) << "mouse motion reports left on";
  EXPECT_FALSE(modes[1006]) << "SGR mouse reports left on";
  EXPECT_TRUE(modes[25]) << "cursor left hidden";
  EXPECT_TRUE(modes[7]) << "autowrap left off";
  EXPECT_TRUE(same_termios(c.termios_before(), c.termios_now())) << "termios not restored";
  // No mode is set and nothing is painted after the way back (a
  // sanitizer's coloured report may follow).
  size_t leave = out.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(out.find("\x1b[?", leave + 8), std::string::npos) << "a mode set after the restore";
  EXPECT_FALSE(has_cursor_move(out.substr(leave + 8))) << "painting after the restore";
}

// The ways a child ends. Each starts the console, is told once it is up (a
// key typed or a signal sent) and ends its own way; every one gives the
// terminal back.
enum class Ending { Exits, BySignal, NotClean };  // NotClean: a sanitizer's report may end it instead

struct EndCase {
  const char* name;
  int (*after_console)();  // the child once its console is up
  const char* keys;        // typed, or nullptr
  int sig;                 // sent when no keys are typed
  Ending ending;
  int code;                // the exit status or the signal
  const char* shown = nullptr;  // a message that comes after the restore
};

void PrintTo(const EndCase& e, std::ostream* os) { *os << e.name; }

int loop_on_keys() {
  for (;;) pc::get_key();
}

class TerminalEnd : public testing::TestWithParam<EndCase> {};

// One handler gives the terminal back and, for an ending asked for, removes
// the temporary files; a fault leaves them, as its list may be damaged.
TEST(TerminalPty, AnEndingRequestedRemovesTheTemporariesAndAFaultDoesNot) {
  const struct {
    int sig;
    bool removed;
  } cases[] = {{SIGTERM, true}, {SIGHUP, true}, {SIGABRT, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(strsignal(k.sig));
    char tmpl[] = "/tmp/mixlot-signal-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    PtyChild c;
    ASSERT_TRUE(c.start([&]() -> int {
      if (::chdir(dir.c_str()) != 0) return 3;
      pc::guard_process_signals();
      pc::File temp = pc::File::temp_beside("X.MXL");
      if (!temp) return 3;
      pc::TerminalBackend tb;
      start_console(tb);
      for (;;) pc::get_key();
    }));
    ASSERT_TRUE(c.wait_for("CONSOLE UP"));
    c.signal(k.sig);
    int st = c.finish();
    ASSERT_TRUE(WIFSIGNALED(st)) << "status " << st;
    EXPECT_EQ(WTERMSIG(st), k.sig);
    expect_restored(c);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left.empty(), k.removed) << (left.empty() ? "" : left[0]);
    std::filesystem::remove_all(dir);
  }
}

TEST_P(TerminalEnd, RestoresAndEndsAsItShould) {
  const EndCase& e = GetParam();
  PtyChild c;
  ASSERT_TRUE(c.start([&e]() -> int {
    pc::TerminalBackend tb;
    start_console(tb);
    return e.after_console();
  }));
  ASSERT_TRUE(c.wait_for("CONSOLE UP"));
  if (e.keys != nullptr)
    c.send(e.keys);
  else
    c.signal(e.sig);
  int st = c.finish();
  switch (e.ending) {
    case Ending::Exits:
      ASSERT_TRUE(WIFEXITED(st)) << "status " << st;
      EXPECT_EQ(WEXITSTATUS(st), e.code);
      break;
    case Ending::BySignal:
      ASSERT_TRUE(WIFSIGNALED(st)) << "status " << st;
      EXPECT_EQ(WTERMSIG(st), e.code);
      break;
    case Ending::NotClean:
      EXPECT_TRUE(WIFSIGNALED(st) || (WIFEXITED(st) && WEXITSTATUS(st) != 0)) << st;
      break;
  }
  if (e.shown != nullptr) {
    const std::string& out = c.output();
    size_t leave = out.rfind("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    size_t msg = out.find(e.shown);
    ASSERT_NE(msg, std::string::npos) << out.substr(leave);
    EXPECT_GT(msg, leave);
  }
  expect_restored(c);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalEnd,
    testing::Values(
        EndCase{"NormalEnd", []() -> int {
                  while (pc::get_key() != 'q') {
                  }
                  pc::restore_terminal();
                  return 0;
                }, "q", 0, Ending::Exits, 0},
        // No end(): the exit handler gives the terminal back.
        EndCase{"ExitWithoutEnd", []() -> int {
                  pc::get_key();
                  std::exit(4);
                }, "x", 0, Ending::Exits, 4},
        // The message comes after the restore, with the terminal's own line ends.
        EndCase{"FatalError", []() -> int {
                  pc::get_key();
                  mix::fatal_text(mix::Before::ClearScreen, kMessage);
                }, "f", 0, Ending::Exits, 1,
                "Error: Unable to open WAD file 'DOOM.WAD'.\r\n     : File not found\r\n"},
        EndCase{"SIGTERM", loop_on_keys, nullptr, SIGTERM, Ending::BySignal, SIGTERM},
        EndCase{"SIGINT", loop_on_keys, nullptr, SIGINT, Ending::BySignal, SIGINT},
        EndCase{"SIGHUP", loop_on_keys, nullptr, SIGHUP, Ending::BySignal, SIGHUP},
        // The terminal turns Ctrl+C into SIGINT.
        EndCase{"CtrlC", loop_on_keys, "\x03", 0, Ending::BySignal, SIGINT},
        EndCase{"Crash", []() -> int {
                  pc::get_key();
                  raise(SIGSEGV);
                  return 0;
                }, "x", 0, Ending::NotClean, 0},
        EndCase{"SIGABRT", loop_on_keys, nullptr, SIGABRT, Ending::NotClean, 0},
        EndCase{"SIGQUIT", loop_on_keys, nullptr, SIGQUIT, Ending::NotClean, 0},
        EndCase{"UncaughtException", []() -> int {
                  pc::get_key();
                  throw std::runtime_error("nobody catches this");
                }, "x", 0, Ending::NotClean, 0}),
    [](const testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

TEST(TerminalPty, SuspendGivesTheTerminalBackAndResumeTakesItAgain) {
  PtyChild c;
  ASSERT_TRUE(c.start(
      []() -> int {
        pc::TerminalBackend tb;
        start_console(tb);
        for (;;) pc::get_key();
      },
      80, 50, false));
  ASSERT_TRUE(c.wait_for("CONSOLE UP"));
  c.signal(SIGTSTP);
  ASSERT_TRUE(c.wait_stopped());
  EXPECT_TRUE(same_termios(c.termios_before(), c.termios_now())) << "stopped on a raw terminal";
  size_t stopped_at = c.output().size();
  EXPECT_FALSE(dec_modes(c.output())[1049]);
  c.signal(SIGCONT);
  // Back in: the screen is entered again and drawn whole at the next poll.
  ASSERT_TRUE(c.wait_for("\x1b[?1049h", 5000, stopped_at));
  ASSERT_TRUE(c.wait_for("CONSOLE UP", 5000, stopped_at));
  EXPECT_FALSE(same_termios(c.termios_before(), c.termios_now()));
  c.signal(SIGTERM);
  int st = c.finish();
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGTERM);
  expect_restored(c);
}

TEST(TerminalPty, ContinuedAfterAStrangersStopItTakesTheTerminalBackAndRedraws) {
  PtyChild c;
  ASSERT_TRUE(c.start(
      []() -> int {
        pc::TerminalBackend tb;
        start_console(tb);
        for (;;) pc::get_key();
      },
      80, 50, false));
  ASSERT_TRUE(c.wait_for("CONSOLE UP"));
  termios raw = c.termios_now();
  c.signal(SIGSTOP);
  ASSERT_TRUE(c.wait_stopped());
  // What a shell does with the terminal meanwhile.
  c.set_termios(c.termios_before());
  size_t stopped_at = c.output().size();
  c.signal(SIGCONT);
  ASSERT_TRUE(c.wait_for("CONSOLE UP", 5000, stopped_at)) << "not redrawn";
  EXPECT_TRUE(same_termios(raw, c.termios_now())) << "left in the shell's settings";
  c.signal(SIGTERM);
  c.finish();
  expect_restored(c);
}

TEST(TerminalPty, KeysAndClicksArriveAsPcBytes) {
  PtyChild c;
  ASSERT_TRUE(c.start([]() -> int {
    pc::TerminalBackend tb;
    start_console(tb);
    std::string seen, clicks;
    pc::MouseState m;
    uint16_t last_buttons = 0;
    int presses = 0;
    while (presses < 1 || last_buttons != 0 || seen.size() < 9) {
      pc::mouse_read(m);
      if (m.buttons != last_buttons) {
        char b[48];
        std::snprintf(b, sizeof b, "[M %u %u %u]", m.buttons, m.x, m.y);
        clicks += b;
        if (m.buttons) ++presses;
        last_buttons = m.buttons;
      }
      while (pc::key_waiting()) {
        char b[8];
        std::snprintf(b, sizeof b, "%02X ", pc::get_key());
        seen += b;
      }
    }
    pc::restore_terminal();
    std::printf("SEEN:%s|%s:END\n", seen.c_str(), clicks.c_str());
    return 0;
  }));
  ASSERT_TRUE(c.wait_for("CONSOLE UP"));
  c.send("a\x1b[A");
  c.send("\x1b");  // a lone Esc, told apart by the pause after it
  usleep(200 * 1000);
  c.send("\x1bx");  // Alt+X
  c.send("\x1b[<0;10;5M");
  usleep(50 * 1000);
  c.send("\x1b[<0;10;5m");
  int st = c.finish();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  const std::string& out = c.output();
  size_t at = out.find("SEEN:");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.substr(at, out.find(":END", at) - at),
            "SEEN:61 00 48 1B 00 2D |[M 1 72 32][M 0 72 32]");
  expect_restored(c);
}

// A pty that starts at 80 x 30: the console reports the 25-row mode, and the
// switch asks the terminal for 50 rows.
int rows_check_child() {
  pc::TerminalBackend tb;
  pc::con_reset();
  pc::use_backend(&tb);
  tb.begin();
  int start_rows = pc::con_rows();
  bool switched = pc::con_set_50_rows();
  int screen_rows = pc::con_rows();
  if (screen_rows < 50) {
    if (start_rows <= 25) pc::con_set_25_rows();
    mix::fatal_text(mix::Before::Nothing,
                    "Sorry this program will only RUN with VGA cards capable of 50 line text mode.\n");
  }
  pc::restore_terminal();
  std::printf("ROWS %d %d %d\n", start_rows, switched ? 1 : 0, screen_rows);
  return 0;
}

TEST(TerminalPty, TooSmallTerminalIsRefusedAfterTheRestore) {
  PtyChild c;
  ASSERT_TRUE(c.start(rows_check_child, 80, 30));
  ASSERT_TRUE(c.wait_for("\x1b[8;50;80t")) << "no resize was asked for";
  int st = c.finish();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  const std::string& out = c.output();
  size_t msg = out.find("Sorry this program will only RUN with VGA cards capable of 50 line text mode.\r\n");
  ASSERT_NE(msg, std::string::npos);
  EXPECT_GT(msg, out.rfind("\x1b[?1049l"));
  expect_restored(c);
}

TEST(TerminalPty, TerminalThatGrowsWhenAskedIsUsedAndGivenBackItsSize) {
  PtyChild c;
  ASSERT_TRUE(c.start(rows_check_child, 80, 30));
  ASSERT_TRUE(c.wait_for("\x1b[8;50;80t"));
  c.resize(80, 50);  // what xterm does when it honours the request
  int st = c.finish();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_NE(c.output().find("ROWS 25 1 50"), std::string::npos) << c.output();
  // The size it had is asked for again on the way out.
  EXPECT_NE(c.output().find("\x1b[8;30;80t"), std::string::npos);
  expect_restored(c);
}

TEST(TerminalPty, BigEnoughTerminalIsNotAskedToResize) {
  PtyChild c;
  ASSERT_TRUE(c.start(rows_check_child, 100, 60));
  int st = c.finish();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_NE(c.output().find("ROWS 50 1 50"), std::string::npos);
  EXPECT_EQ(c.output().find("\x1b[8;"), std::string::npos);
  expect_restored(c);
}

// Keys typed ahead are taken at the pace of a page's loop even when they
// came more than the idle second ago: the long idle sleep is for a quiet
// user, not for keys still waiting. The bound is ten times what the loop
// needs, and half of what twenty idle sleeps would take.
TEST(TerminalPty, KeysTypedAheadAreNotTakenAtTheIdlePace) {
  PtyChild c;
  ASSERT_TRUE(c.start([]() -> int {
    pc::TerminalBackend tb;
    start_console(tb);
    while (!pc::key_waiting()) {
    }
    usleep((pc::TerminalBackend::kIdleAfterMs + 200) * 1000);
    uint64_t start = tb.now_ms();
    pc::MouseState m;
    int taken = 0;
    while (taken < 20) {
      // A page's loop: a key when one waits, then a look at the mouse.
      if (pc::key_waiting()) pc::get_key(), ++taken;
      pc::mouse_read(m);
    }
    uint64_t took = tb.now_ms() - start;
    pc::restore_terminal();
    std::printf("TOOK %llu\n", static_cast<unsigned long long>(took));
    return 0;
  }));
  ASSERT_TRUE(c.wait_for("CONSOLE UP"));
  c.send(std::string(40, 'k'));
  int st = c.finish();
  ASSERT_TRUE(WIFEXITED(st));
  size_t at = c.output().find("TOOK ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::stoul(c.output().substr(at + 5)), 20u * pc::TerminalBackend::kIdleWaitMs / 2);
  expect_restored(c);
}

// A wait for a key drops what was typed before it, not a key typed once
// its screen is up: after the idle second the first look at the input would
// otherwise wait 100 ms with the new screen shown and drop the answer.
TEST(TerminalPty, WaitAnyKeepsAKeyTypedOnceItsScreenIsUp) {
  PtyChild c;
  ASSERT_TRUE(c.start([]() -> int {
    pc::TerminalBackend tb;
    start_console(tb);
    for (int round = 0; round < 5; ++round) {
      usleep((pc::TerminalBackend::kIdleAfterMs + 100) * 1000);
      pc::con_goto(3, 4 + round);
      pc::con_puts(("ASK-" + std::to_string(round)).c_str());
      mix::wait_any();
    }
    pc::restore_terminal();
    std::printf("ALL ANSWERED\n");
    return 0;
  }));
  ASSERT_TRUE(c.wait_for("CONSOLE UP"));
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(c.wait_for("ASK-" + std::to_string(round))) << round;
    c.send("k");
  }
  int st = c.finish();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_NE(c.output().find("ALL ANSWERED"), std::string::npos);
  expect_restored(c);
}

}  // namespace
