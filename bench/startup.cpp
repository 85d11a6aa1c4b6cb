// Start-up to the first frame: the built program starts on a pseudo-terminal
// of 80 x 50 in a play directory (freedoom1.wad as DOOM.WAD, its HUGE
// DEFAULT.MXL, the built MIXLOT.BIN); the time runs from the fork to the end
// of the first full paint (the cursor hidden after the cells). Argument 0
// sounds the bell, 1 SDL's audio through its dummy driver. The figure is the
// median of kStarts starts; start-up must stay under 10 ms with audio.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "play.h"
#include "support/wad_builder.h"

namespace {

constexpr int kStarts = 31;

// Milliseconds to the first frame, or a negative number when none came.
double one_start(const std::string& dir, bool audio) {
  int master = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 50;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(2);
    for (const char* v : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "SDL_AUDIODRIVER"}) unsetenv(v);
    setenv("MIXLOT_SOUND", audio ? "audio" : "bell", 1);
    if (audio) setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(MIXLOT_BUILD_DIR "/mixlot", "mixlot", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  double ms = -1;
  char buf[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    // The full screen is taken, then the first paint clears it, writes the
    // cells and hides the cursor.
    size_t enter = seen.find("\x1b[?1049h");
    if (enter == std::string::npos) continue;
    size_t paint = seen.find("\x1b[2J", enter + 8);
    if (paint == std::string::npos) continue;
    paint = seen.find("\x1b[2J", paint + 4);
    if (paint != std::string::npos && seen.find("\x1b[?25l", paint) != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      break;
    }
  }
  kill(pid, SIGTERM);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0 || ::read(master, buf, sizeof buf) <= 0) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return ms;
}

void BM_StartUp(benchmark::State& state) {
  const bool audio = state.range(0) != 0;
  mixtest::ScratchDir dir;
  const std::string d = dir.path();
  const std::string wad = mixtest::freedoom1_path();
  std::error_code err;
  if (wad.empty() || !bench::fs::copy_file(wad, d + "/DOOM.WAD", err) ||
      !bench::fs::copy_file(MIXLOT_BUILD_DIR "/MIXLOT.BIN", d + "/MIXLOT.BIN", err) ||
      !bench::spawn({bench::mxl_path(), "init", "--huge", "--wad", d + "/DOOM.WAD", "--out", d + "/DEFAULT.MXL"})) {
    state.SkipWithError("no play directory (freedoom1.wad, MIXLOT.BIN, mxl init)");
    return;
  }
  for (auto _ : state) {
    std::vector<double> ms;
    for (int i = 0; i < kStarts; ++i) {
      double t = one_start(d, audio);
      if (t < 0) {
        state.SkipWithError("no first frame");
        return;
      }
      ms.push_back(t);
    }
    std::sort(ms.begin(), ms.end());
    state.SetIterationTime(ms[ms.size() / 2] / 1000.0);
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["min_ms"] = ms.front();
    state.counters["max_ms"] = ms.back();
  }
}

BENCHMARK(BM_StartUp)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
