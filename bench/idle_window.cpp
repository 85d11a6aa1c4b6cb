// What an idle window costs: the program in a window of its own on a
// private X server (Xvfb), left alone for 10 s on a screen: the title
// picture, page 1, and page 1 with a number field open (its cursor blinks).
// The figure is the CPU time the program used, as a share of one core; it
// must stay under 1%. The X server's share is shown beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/fatal_catcher.h"
#include "support/wad_builder.h"
#include "support/xvfb.h"

namespace {

constexpr int kIdleSeconds = 10;

// CPU time of a process so far, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_IdleWindow(benchmark::State& state) {
  const int screen = static_cast<int>(state.range(0));
  const std::string wad = mixtest::freedoom1_path();
  if (wad.empty() || !mixtest::have_x_tools()) {
    state.SkipWithError("needs freedoom1.wad, Xvfb and xdotool (scripts/setup)");
    return;
  }
  for (auto _ : state) {
    mixtest::ScratchDir dir;
    std::filesystem::copy_file(wad, dir.file("DOOM.WAD"));
    std::filesystem::copy_file(MIXLOT_BUILD_DIR "/MIXLOT.BIN", dir.file("MIXLOT.BIN"));
    mixtest::run_program(dir.path(), MIXLOT_BUILD_DIR "/mxl", "init --force");
    mixtest::Xvfb x;
    if (x.display().empty()) {
      state.SkipWithError("Xvfb did not start");
      return;
    }
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("MIXLOT_DISPLAY", "window", 1);
    setenv("MIXLOT_SOUND", "off", 1);
    mixtest::Child child(dir.path(), MIXLOT_BUILD_DIR "/mixlot", "</dev/null", 0);
    unsetenv("DISPLAY");
    std::string win;
    mixtest::wait_until([&] { return !(win = x.window("MIXLOT")).empty(); });
    auto key = [&](const std::string& k) {
      x.run("xdotool key --window " + win + " " + k);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    if (screen >= 1) {
      key("Return");
      key("Return");
    }
    if (screen >= 2) key("alt+a");  // the ammunition maximum's number field
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const pid_t server = x.pid();
    const double c0 = cpu_seconds(child.pid()), s0 = server ? cpu_seconds(server) : 0;
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double c1 = cpu_seconds(child.pid()), s1 = server ? cpu_seconds(server) : 0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(wall);
    state.counters["core_percent"] = 100.0 * (c1 - c0) / wall;
    state.counters["xserver_percent"] = 100.0 * (s1 - s0) / wall;
    child.signal(SIGTERM);
    child.wait();
  }
  unsetenv("MIXLOT_DISPLAY");
  unsetenv("MIXLOT_SOUND");
}

// 0 the title picture, 1 page 1, 2 page 1 with a number field open.
BENCHMARK(BM_IdleWindow)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
