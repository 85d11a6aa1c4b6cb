// A scan of the file page's directory: 5,000 files (configuration, weight
// and other files, and a few directories), of which the list keeps 1080
// slots. The pop-up and its counter are drawn on the console model, as in
// the program. The figure to keep is under 50 ms a scan.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <string>

#include "app/startup.h"
#include "pages/filelist.h"
#include "platform/files.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "support/wad_builder.h"

namespace {

void BM_ScanOf5000Files(benchmark::State& state) {
  mixtest::ScratchDir dir;
  for (int i = 0; i < 5000; ++i) {
    const char* ext = i % 5 == 0 ? ".W" : i % 5 == 1 ? ".TXT" : ".MXL";
    mixtest::write_file(dir.file("F" + std::to_string(10000 + i) + ext), {});
  }
  for (int i = 0; i < 20; ++i) ::mkdir(dir.file("DIR" + std::to_string(i)).c_str(), 0755);
  static uint8_t popup[24 * 5 * 2];
  mix::images.MXLGET = popup;
  mix::build_drive_list();
  mix::shell.browse_dir = mix::drive_path(pc::current_dir());
  for (auto _ : state) {
    mix::scan();
    benchmark::DoNotOptimize(mix::list_length);
  }
  state.counters["entries"] = mix::list_length;
  mix::images.MXLGET = nullptr;
}
BENCHMARK(BM_ScanOf5000Files)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
