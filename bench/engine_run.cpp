// What a run costs against the I/O it cannot avoid. In one process: a full
// randomizing run over the 30 maps of freedoom1.wad, against a loop that
// only reads and writes back those 30 THINGS lumps; the target is a ratio of
// at most 3. As whole processes: `mxl randomize` against a process that
// opens the WAD and does only that I/O. And fit mode against a plain run,
// in one process and as processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/run.h"
#include "platform/files.h"
#include "shell/nav.h"
#include "wad/wad.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kFreedoom = "/usr/share/games/doom/freedoom1.wad";

// A play directory beside the benchmark: DOOM.WAD and its DEFAULT.MXL.
struct PlayDir {
  std::string path;
  bool ready = false;
  PlayDir() {
    if (!fs::exists(kFreedoom)) return;
    path = (fs::temp_directory_path() / ("mixlot-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(path);
    fs::copy_file(kFreedoom, path + "/DOOM.WAD", fs::copy_options::overwrite_existing);
    fs::current_path(path);
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    mix::fill_deflist("DEFAULT.MXL");
    mix::config_path = "DEFAULT.MXL";
    mix::set_option_defaults();
    ready = true;
  }
  ~PlayDir() {
    if (path.empty()) return;
    mix::close_wad();
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(path, ec);
  }
};

PlayDir& play() {
  static PlayDir dir;
  return dir;
}

void full_run(uint16_t seed) {
  mix::nav.seed = seed;
  mix::nav.restore_run = false;
  mix::startmixlot();
}

// Only the I/O of a run: every THINGS lump read and written back in place.
void io_only() {
  static std::vector<uint8_t> buf;
  for (int i = 0; i < mix::wad.map_count; ++i) {
    const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(i)];
    buf.resize(e.size);
    pc::f_seek(mix::wad.handle, e.filepos);
    if (pc::f_read(mix::wad.handle, buf.data(), e.size) != static_cast<long>(e.size)) std::abort();
    pc::f_seek(mix::wad.handle, e.filepos);
    if (pc::f_write(mix::wad.handle, buf.data(), e.size) != static_cast<long>(e.size)) std::abort();
  }
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_RunAgainstIo(benchmark::State& state) {
  if (!play().ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  Clock::duration run{}, io{};
  uint16_t seed = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    full_run(seed++ % 10000);
    auto t1 = Clock::now();
    io_only();
    auto t2 = Clock::now();
    run += t1 - t0;
    io += t2 - t1;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["run_us"] = seconds(run) / n * 1e6;
  state.counters["io_us"] = seconds(io) / n * 1e6;
  state.counters["ratio"] = seconds(run) / seconds(io);
  state.counters["maps"] = mix::wad.map_count;
}
BENCHMARK(BM_RunAgainstIo)->Unit(benchmark::kMicrosecond);

// Fit mode against a plain run with the same seeds, in one process: the
// target is a ratio of at most 2.
void BM_FitRunAgainstPlainRun(benchmark::State& state) {
  if (!play().ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  Clock::duration plain{}, fit{};
  uint16_t seed = 0;
  for (auto _ : state) {
    uint16_t s = seed++ % 10000;
    auto t0 = Clock::now();
    full_run(s);
    auto t1 = Clock::now();
    mix::cfg.options_edit.special_bits |= mix::kFitModeBit;
    full_run(s);
    mix::cfg.options_edit.special_bits &= static_cast<uint16_t>(~mix::kFitModeBit);
    auto t2 = Clock::now();
    plain += t1 - t0;
    fit += t2 - t1;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["plain_us"] = seconds(plain) / n * 1e6;
  state.counters["fit_us"] = seconds(fit) / n * 1e6;
  state.counters["ratio"] = seconds(fit) / seconds(plain);
}
BENCHMARK(BM_FitRunAgainstPlainRun)->Unit(benchmark::kMicrosecond);

std::string self_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return fs::path(buf).parent_path().string();
}

std::string mxl_path() {
  if (const char* p = std::getenv("MIXLOT_MXL")) return p;
  return (fs::path(self_dir()) / ".." / "mxl").lexically_normal().string();
}

std::string self_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  buf[n > 0 ? n : 0] = 0;
  return buf;
}

// Runs a program with its output thrown away; false when it fails.
bool spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_MxlAgainstIoProcess(benchmark::State& state) {
  if (!play().ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  std::string mxl = mxl_path(), self = self_path();
  if (!fs::exists(mxl)) {
    state.SkipWithError("mxl is not built");
    return;
  }
  Clock::duration run{}, io{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = spawn({mxl, "randomize", "--seed", "1234"});
    auto t1 = Clock::now();
    ok = spawn({self, "--io-only", "DOOM.WAD"}) && ok;
    auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("a process failed");
      return;
    }
    run += t1 - t0;
    io += t2 - t1;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["mxl_us"] = seconds(run) / n * 1e6;
  state.counters["io_us"] = seconds(io) / n * 1e6;
  state.counters["ratio"] = seconds(run) / seconds(io);
}
BENCHMARK(BM_MxlAgainstIoProcess)->Unit(benchmark::kMillisecond);

// The same as whole processes: mxl randomize --fit against mxl randomize.
void BM_MxlFitAgainstPlainProcess(benchmark::State& state) {
  if (!play().ready) {
    state.SkipWithError("freedoom1.wad is not installed");
    return;
  }
  std::string mxl = mxl_path();
  if (!fs::exists(mxl)) {
    state.SkipWithError("mxl is not built");
    return;
  }
  Clock::duration plain{}, fit{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = spawn({mxl, "randomize", "--seed", "1234"});
    auto t1 = Clock::now();
    ok = spawn({mxl, "randomize", "--seed", "1234", "--fit"}) && ok;
    auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("a process failed");
      return;
    }
    plain += t1 - t0;
    fit += t2 - t1;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["plain_us"] = seconds(plain) / n * 1e6;
  state.counters["fit_us"] = seconds(fit) / n * 1e6;
  state.counters["ratio"] = seconds(fit) / seconds(plain);
}
BENCHMARK(BM_MxlFitAgainstPlainProcess)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The I/O-only process: the WAD's map table, then every lump read and
  // written back.
  if (argc == 3 && std::strcmp(argv[1], "--io-only") == 0) {
    mix::open_wad(argv[2]);
    mix::find_sections();
    io_only();
    mix::close_wad();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
