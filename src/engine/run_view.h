// What a run shows as it goes. The engine draws nothing itself: it tells a
// view, which the program gives it as its run screen and mxl as nothing.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace mix {

struct MapBalance;

// The run statistics, in the order of the run screen's counters.
enum RunStat : uint8_t {
  kStatThings,
  kStatMonsters,
  kStatItems,  // items, decorations and player starts
  kStatFormerHumans,
  kStatSergeants,
  kStatImps,
  kStatDemons,
  kStatSpectres,
  kStatLostSouls,
  kStatCacodemons,
  kStatBarons,
  kStatCyberdemons,
  kStatSpiders,
  kStatDecorations,
  kStatHealth,
  kStatAmmo,
  kStatWeapons,
  kStatArmour,
  kStatPowerups,
  kStatGore,
  kStatOther,  // keys, barrels and player starts
};
inline constexpr int kRunStats = kStatOther + 1;
using RunStats = std::array<uint32_t, kRunStats>;

class RunView {
 public:
  virtual ~RunView() = default;
  // The status line, as the run words it: a map's name and its pass, or
  // the run's last word.
  virtual void status(std::string_view text) = 0;
  // Map i of total is written; stats counts the run so far.
  virtual void map_done(int i, int total, const RunStats& stats) = 0;
  // Before the first map: the WAD holds more maps than the configuration
  // covers, and the left_out past the first covered stay as they are.
  virtual void maps_left_out(int held, int covered, int left_out) = 0;
  // The run was refused before its first map, for the reason the status
  // line gives.
  virtual void refusal(std::string_view status) = 0;
  // A draw gave up avoiding the Parts it should and took one anyway.
  virtual void conflict() = 0;
  // Balance mode: how the map in hand came out; of the maps so far,
  // maps_met came within 10% on every total.
  virtual void balanced(const MapBalance& /*map*/, uint32_t /*maps*/, uint32_t /*maps_met*/) {}
  // The run is over, done or refused: its tones.
  virtual void finished() = 0;
};

// Shows nothing.
class NullRunView final : public RunView {
 public:
  void status(std::string_view) override {}
  void map_done(int, int, const RunStats&) override {}
  void maps_left_out(int, int, int) override {}
  void refusal(std::string_view) override {}
  void conflict() override {}
  void finished() override {}
};

// The view the engine tells: the run's own while a run is on, else the one
// set here (a null view until one is).
RunView& run_view();
void set_run_view(RunView* view);

}  // namespace mix
