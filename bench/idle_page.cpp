// What an idle page costs: a process on a pseudo-terminal shows a page
// through the real terminal console, with the pointer shown, and then polls
// the mouse and the keyboard the way every page does while nobody touches
// anything, for 10 s. The figure is the CPU time it used, as a share of one
// core; it must stay under 1%. The audio variants play the tones through
// SDL's dummy device (this machine may have no other): once at the start,
// after which the device closes, and every 2 s, which keeps it open.
//
// BM_OptionPageIdle/N runs page N (1 or 2) itself, with the images of the
// built MIXLOT.BIN, idle for 10 s: the same figure for the real pages.
// BM_PageKeys/N: the bytes page N sends to the terminal for its whole first
// frame and for single keys: a cursor move, a toggle, a step of a value,
// and the switch to the other option page and back; on page 2 also a move
// past the list's last row, which scrolls it one row.
// BM_Scrolls/M: the bytes of one row of page 2's scroll and of one column
// of page 3's (a directory of 150 weight files and 40 directories). The
// terminal answers the console's questions: M = 0 not at all; M = 1 as
// xterm does, that it has left and right margins and no new-line mode, with
// its name; M = 2 as tmux 3.3 does, with its name only; M = 3 only that it
// has margins.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/startup.h"
#include "config/config.h"
#include "pages/pages.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/speaker.h"
#include "platform/terminal.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "support/child_process.h"
#include "support/wad_builder.h"
#include "ui/ui.h"

namespace {


constexpr int kIdleSeconds = 10;

// The child: a full screen, the pointer, then a page's polling loop;
// with audio, a refusal's tones every beep_ms (once for -1).
[[noreturn]] void idle_page(bool audio, int beep_ms) {
  if (audio) {
    setenv("MIXLOT_SOUND", "audio", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else {
    setenv("MIXLOT_SOUND", "bell", 1);
  }
  pc::TerminalBackend tb;
  pc::use_backend(&tb);
  tb.begin();
  mix::pointer_reset();
  mix::pointer_shape(0, 0xFFFF, 0x4F00);
  mix::pointer_xrange(1, 639);
  mix::pointer_yrange(1, 399);
  mix::cursor_show(0);
  mix::pointer_show(0);
  pc::con_attr(0x70);
  pc::con_clear();
  for (int row = 2; row < 50; ++row) {
    pc::con_goto(2, row);
    pc::con_printf("Row %2d of an idle page: nothing happens here for a while.", row);
  }
  mix::pointer_show(1);
  if (audio && tb.sound() != pc::SoundKind::Audio) _exit(3);
  const uint64_t end = pc::clock_ms() + kIdleSeconds * 1000;
  uint64_t next_beep = pc::clock_ms();
  while (pc::clock_ms() < end) {
    if (audio && beep_ms != 0 && pc::clock_ms() >= next_beep) {
      mix::refuse_beep();
      next_beep = beep_ms < 0 ? end : next_beep + static_cast<uint64_t>(beep_ms);
    }
    mix::pointer_read();
    if (mix::mouse.buttons) mix::wait_release();
    if (pc::key_waiting()) pc::get_key();
  }
  pc::restore_terminal();
  _exit(0);
}

void BM_IdlePage(benchmark::State& state) {
  const bool audio = state.range(0) != 0;
  const int beep_ms = static_cast<int>(state.range(1));
  for (auto _ : state) {
    int master = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 50;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
      state.SkipWithError("forkpty failed");
      return;
    }
    if (pid == 0) idle_page(audio, beep_ms);
    auto t0 = std::chrono::steady_clock::now();
    // Read what it draws, as a terminal would.
    char buf[65536];
    int status = 0;
    rusage ru{};
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && ::read(master, buf, sizeof buf) < 0) {
        // EIO once the child has closed its side.
      }
      if (wait4(pid, &status, WNOHANG, &ru) == pid) break;
    }
    close(master);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    state.SetIterationTime(wall);
    state.counters["cpu_ms"] = cpu * 1000.0;
    state.counters["core_percent"] = 100.0 * cpu / wall;
    state.counters["wakeups"] = static_cast<double>(ru.ru_nvcsw + ru.ru_nivcsw);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the idle page did not end cleanly");
  }
}

// Arguments: audio (0 the bell, 1 SDL's dummy device), tones every ms (-1 once).
BENCHMARK(BM_IdlePage)
    ->Args({0, 0})
    ->Args({1, -1})
    ->Args({1, 2000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The child: a full screen, the bars and the page, then the pages' loop
// until one of them quits.
[[noreturn]] void run_page(int page) {
  setenv("MIXLOT_SOUND", "bell", 1);
  pc::TerminalBackend tb;
  pc::use_backend(&tb);
  tb.begin();
  mix::pointer_reset();
  mix::pointer_shape(0, 0xFFFF, 0x4F00);
  mix::pointer_xrange(1, 639);
  mix::pointer_yrange(1, 399);
  mix::cursor_show(0);
  mix::shell.res_path = MIXLOT_BUILD_DIR "/MIXLOT.BIN";
  mix::open_resources();
  mix::alloc_images(&mix::cfg.defaultlist);
  mix::read_images();
  mix::set_option_defaults();
  mix::build_drive_list();
  mix::shell.browse_dir = mix::drive_path(pc::current_dir());
  pc::con_attr(0x70);
  pc::con_clear();
  mix::draw_bars(false);
  mix::nav.page = static_cast<uint8_t>(page);
  while (!mix::nav.page_done) {
    if (mix::nav.page == 1)
      mix::page1();
    else if (mix::nav.page == 2)
      mix::page2();
    else if (mix::nav.page == 3)
      mix::page3();
    else
      break;
  }
  pc::restore_terminal();
  _exit(0);
}

struct Child {
  pid_t pid = -1;
  int master = -1;
};

Child start(int page) {
  Child c;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 50;
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) run_page(page);
  return c;
}

// Reads what the child draws until it has been quiet for a while; the
// number of bytes.
size_t drain(const Child& c, int quiet_ms = 200) {
  size_t n = 0;
  char buf[65536];
  for (;;) {
    pollfd p{c.master, POLLIN, 0};
    if (::poll(&p, 1, quiet_ms) <= 0) return n;
    ssize_t r = ::read(c.master, buf, sizeof buf);
    if (r <= 0) return n;
    n += static_cast<size_t>(r);
  }
}

size_t send(const Child& c, const std::string& bytes) {
  if (::write(c.master, bytes.data(), bytes.size()) < 0) return 0;
  return drain(c);
}

bool finish(Child& c) {
  // Esc, alone long enough to be the Esc key, quits either page.
  send(c, "\x1b");
  int status = 0;
  for (int i = 0; i < 100 && waitpid(c.pid, &status, WNOHANG) != c.pid; ++i) drain(c, 50);
  close(c.master);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_OptionPageIdle(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Child c = start(page);
    if (c.pid < 0) {
      state.SkipWithError("forkpty failed");
      return;
    }
    drain(c, 1500);
    double cpu0 = mixtest::cpu_seconds(c.pid);
    auto t0 = std::chrono::steady_clock::now();
    // Read what it draws, as a terminal would, while nothing happens.
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(kIdleSeconds)) drain(c, 100);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = mixtest::cpu_seconds(c.pid) - cpu0;
    state.SetIterationTime(wall);
    state.counters["cpu_ms"] = cpu * 1000.0;
    state.counters["core_percent"] = 100.0 * cpu / wall;
    if (!finish(c)) state.SkipWithError("the page did not end cleanly");
  }
}

void BM_PageKeys(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  const std::string down = "\x1b[B", right = "\x1b[C", space = " ";
  for (auto _ : state) {
    Child c = start(page);
    if (c.pid < 0) {
      state.SkipWithError("forkpty failed");
      return;
    }
    auto t0 = std::chrono::steady_clock::now();
    state.counters["first_frame_bytes"] = static_cast<double>(drain(c, 1500));
    double moves = 0, toggles = 0, steps = 0;
    constexpr int kTimes = 10;
    for (int i = 0; i < kTimes; ++i) {
      moves += static_cast<double>(send(c, down));
      toggles += static_cast<double>(send(c, space));
      steps += static_cast<double>(send(c, right));
    }
    state.counters["bytes_per_move"] = moves / kTimes;
    state.counters["bytes_per_toggle"] = toggles / kTimes;
    state.counters["bytes_per_step"] = steps / kTimes;
    if (page == 2) {
      // The cursor on the list's last row, then each move down scrolls.
      for (int i = 0; i < 30; ++i) send(c, down);
      double scrolls = 0;
      for (int i = 0; i < kTimes; ++i) scrolls += static_cast<double>(send(c, down));
      state.counters["bytes_per_scroll"] = scrolls / kTimes;
    }
    // To the other option page and back: Shift+Tab from page 1, Tab from 2.
    state.counters["bytes_switch_away"] = static_cast<double>(send(c, page == 1 ? "\x1b[Z" : "\t"));
    state.counters["bytes_switch_back"] = static_cast<double>(send(c, page == 1 ? "\t" : "\x1b[Z"));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!finish(c)) state.SkipWithError("the page did not end cleanly");
  }
}

// The bytes of one scroll of a list, after the terminal has answered.
double scroll_bytes(int page, const std::string& answer, const std::string& key, int lead, int times) {
  Child c = start(page);
  if (c.pid < 0) return -1;
  drain(c, 1500);
  if (!answer.empty() && ::write(c.master, answer.data(), answer.size()) < 0) return -1;
  for (int i = 0; i < lead; ++i) send(c, key);
  double bytes = 0;
  for (int i = 0; i < times; ++i) bytes += static_cast<double>(send(c, key));
  return finish(c) ? bytes / times : -1;
}

void BM_Scrolls(benchmark::State& state) {
  const char* answers[] = {"", "\x1b[?69;2$y\x1bP>|XTerm(390)\x1b\\\x1b[20;2$y", "\x1bP>|tmux 3.3a\x1b\\", "\x1b[?69;2$y"};
  const std::string answer = answers[state.range(0)];
  mixtest::ScratchDir dir;
  for (int i = 1; i <= 150; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/W%03dX.W", i);
    mixtest::write_file(dir.path() + name, {});
  }
  for (int i = 1; i <= 40; ++i) std::filesystem::create_directory(dir.path() + "/DIR" + std::to_string(i));
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Page 2: down to the last row, then a row at a time.
    const double rows = scroll_bytes(2, answer, "\x1b[B", 30, 10);
    // Page 3: right to the fifth column, then a column at a time.
    const double cols = scroll_bytes(3, answer, "\x1b[C", 4, 10);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (rows < 0 || cols < 0) {
      state.SkipWithError("a page did not end cleanly");
      return;
    }
    state.counters["page2_bytes_per_row"] = rows;
    state.counters["page3_bytes_per_column"] = cols;
  }
}

BENCHMARK(BM_OptionPageIdle)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PageKeys)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Scrolls)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
