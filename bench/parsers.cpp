// The parsers of outside input over large inputs: the weight-file text (one
// long line, many short lines) and the WAD directory. Each should cost in
// proportion to its input (compare the bytes/s across sizes).
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "engine/weights.h"
#include "support/wad_builder.h"
#include "wad/wad.h"

namespace {

void WeightsOneLine(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string text = "IMP 1.5 " + std::string(n, 'B');
  for (auto _ : state) benchmark::DoNotOptimize(mix::parse_weight_text(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(WeightsOneLine)->Arg(1 << 20)->Arg(4 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);

void WeightsManyLines(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += "IMP 1.5\nBARON 0 ; off\n";
  for (auto _ : state) benchmark::DoNotOptimize(mix::parse_weight_text(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(WeightsManyLines)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// A weight file read and applied with the debug log off, as a user's load
// does: the log's lines cost nothing then.
void WeightsImport(benchmark::State& state) {
  mixtest::ScratchDir dir;
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += "IMP 1.5\nBARON 0 ; off\n";
  mixtest::write_file("W.W", std::vector<uint8_t>(text.begin(), text.end()));
  std::array<mix::CustomEntry, mix::kCustomSlots> custom{};
  int error = 0;
  for (auto _ : state) benchmark::DoNotOptimize(mix::import_weight_file("W.W", custom, nullptr, error));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(WeightsImport)->Arg(64 << 10)->Arg(512 << 10)->Unit(benchmark::kMillisecond);

void WadDirectory(benchmark::State& state) {
  mixtest::ScratchDir dir;
  mixtest::WadBuilder b;
  const int entries = static_cast<int>(state.range(0));
  for (int i = 0; i < entries; ++i) b.lump(i % 1000 == 999 ? "THINGS" : "LUMP", {});
  b.write("DOOM.WAD");
  for (auto _ : state) {
    mix::open_wad("DOOM.WAD", mix::WadAccess::ReadOnly);
    mix::find_sections();
    mix::close_wad();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * entries);
}
BENCHMARK(WadDirectory)->Arg(1 << 14)->Arg(1 << 16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
