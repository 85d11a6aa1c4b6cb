// What an idle window costs: the program in a window of its own on a
// private X server (Xvfb), left alone for 10 s on a screen: the title
// picture, page 1, and page 1 with a number field open (its cursor blinks).
// The figure is the CPU time the program used, as a share of one core; it
// must stay under 1%. The X server's share is shown beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/fatal_catcher.h"
#include "support/wad_builder.h"
#include "support/xvfb.h"

namespace {

constexpr int kIdleSeconds = 10;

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
    mixtest::wait_until([&] { return !(win = x.window("MIXLOT")).empty(); }, 30000, 100);
    // A key is sent once the screen before it is up and taken once the
    // screen has changed: a screen drops the keys typed before it is shown.
    std::vector<uint32_t> shown;
    auto changed = [&] {
      return mixtest::wait_until(
          [&] {
            std::vector<uint32_t> now = mixtest::screenshot(x, win).pixels;
            if (now.empty() || now == shown) return false;
            shown = std::move(now);
            return true;
          },
          30000, 100);
    };
    auto key = [&](const std::string& k) {
      x.run("xdotool key --window " + win + " " + k);
      if (!changed()) state.SkipWithError(("nothing changed after " + k).c_str());
    };
    // The window may open black before the title comes.
    const bool title = mixtest::wait_until(
        [&] {
          shown = mixtest::screenshot(x, win).pixels;
          return !shown.empty() && std::find(shown.begin(), shown.end(), 0u) != shown.end() &&
                 std::find_if(shown.begin(), shown.end(), [](uint32_t p) { return p != 0; }) != shown.end();
        },
        30000, 100);
    if (!title) state.SkipWithError("the window shows no title");
    if (screen >= 1) {
      key("Return");
      key("Return");
    }
    if (screen >= 2) key("alt+a");  // the ammunition maximum's number field
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const pid_t server = x.pid();
    const double c0 = mixtest::cpu_seconds(child.pid()), s0 = server ? mixtest::cpu_seconds(server) : 0;
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double c1 = mixtest::cpu_seconds(child.pid()), s1 = server ? mixtest::cpu_seconds(server) : 0;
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
