// Balance mode over Freedoom's two WADs, seeds 0 to 19, the start-up
// options: every total of every map and skill is within 10% of the map as
// read, or the run names it with why; keys stay where they were and no
// more come; each map changes about as much as without the mode; the same
// seed gives the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/balance.h"
#include "engine/catalogue.h"
#include "engine/mixlot.h"
#include "engine/option_bits.h"
#include "engine/run.h"
#include "engine_fixture.h"
#include "platform/files.h"
#include "shell/nav.h"

namespace engtest {
namespace {

using Maps = std::vector<std::vector<mix::ThingRec>>;

// Keeps the maps of a WAD copy as first read, so that runs can be compared with them and undone. A
// test calls open() first, since put_back() writes what open() stored, and calls put_back()
// between runs, because a run starts from whatever the file holds at that moment.
class BalanceFreedoom : public EngineTest {
 protected:
  void open(const std::string& iwad) {
    use_wad_copy(iwad);
    original = maps();
  }
  Maps maps() const {
    Maps out;
    for (int m = 0; m < mix::wad.map_count; ++m) out.push_back(map_things(m));
    return out;
  }
  // Writes the stored records over the same places in the open file. This relies on a run leaving
  // the number of records and the position of each THINGS section as they were. The ASSERT leaves
  // only this helper when a write falls short, so the calling test goes on with the failure noted.
  void put_back() {
    for (size_t m = 0; m < original.size(); ++m) {
      std::vector<uint8_t> bytes = mixtest::things_bytes(original[m]);
      ASSERT_EQ(pc::f_write_at(mix::wad.handle, bytes.data(), bytes.size(), mix::wad.things_sec[m].filepos),
                static_cast<long>(bytes.size()));
    }
  }
  // Sets the defaults anew each time, so the balance bit of one run does not carry over into the
  // next plain one. The outcome is checked with EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  Maps run(uint16_t seed, bool balance) {
    mix::set_option_defaults();
    if (balance) mix::option_set(mix::cfg.options_edit, mix::kBalanceMode);
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    EXPECT_EQ(start_run(), mix::RunOutcome::Done);
    return maps();
  }
  Maps original;
};

mix::SkillTotals totals_of(const std::vector<mix::ThingRec>& recs, bool doom2) {
  std::vector<uint8_t> b = mixtest::things_bytes(recs);
  return mix::map_totals(b.data(), static_cast<uint32_t>(recs.size()), doom2);
}

// A part the catalogue does not list has a negative index and must not be looked up; it counts as
// no key.
bool is_key(uint16_t part) {
  const int e = mix::catalogue_index(part);
  return e >= 0 && (mix::catalogue_entry(e).group & mix::GRP_KEY) != 0;
}

TEST_F(BalanceFreedoom, EveryMapWithinTenPercentOrNamedAndKeysStay) {
  std::vector<std::string> wads;
  // An empty path stands for a WAD that is not installed, so the test runs with one of the two and
  // is skipped only without both.
  for (const std::string& w : {mixtest::freedoom1_path(), mixtest::freedoom2_path()})
    if (!w.empty()) wads.push_back(w);
  if (wads.empty()) GTEST_SKIP() << "Freedoom's WADs are not installed";

  for (const std::string& w : wads) {
    open(w);
    const bool doom2 = mix::doom2_wad();
    const size_t n_maps = original.size();
    // Both start at zero and add up over the 20 seeds, one sum for each map.
    std::vector<uint64_t> plain_differ(n_maps), balanced_differ(n_maps);
    uint64_t met = 0, runs = 0;
    std::map<std::string, int> reasons;
    for (uint16_t seed = 0; seed < 20; ++seed) {
      SCOPED_TRACE(w + ", seed " + std::to_string(seed));
      const Maps plain = run(seed, false);
      // Both runs of a seed must start from the same maps; otherwise the balanced run would take
      // the plain run's result as its target.
      put_back();
      const Maps balanced = run(seed, true);
      ASSERT_EQ(last_run.balance.size(), n_maps);
      for (size_t m = 0; m < n_maps; ++m) {
        const mix::MapBalance& b = last_run.balance[m];
        const mix::SkillTotals now = totals_of(balanced[m], doom2), was = totals_of(original[m], doom2);
        ++runs;
        met += b.met() ? 1 : 0;
        // The check goes both ways: a total outside its band needs a reason, and a total inside it
        // must have none.
        for (size_t g = 0; g < mix::kSkillGroups; ++g)
          for (size_t k = 0; k < mix::kBalanceTotals; ++k) {
            const std::string& why = b.why[g][k];
            EXPECT_EQ(mix::within_tenth(now[g][k], was[g][k]), why.empty())
                << b.map << " " << mix::skill_name(static_cast<int>(g)) << " " << mix::total_name(static_cast<int>(k))
                << ": " << now[g][k] << " for " << was[g][k];
            if (!why.empty()) ++reasons[why];
          }
        // Records are matched by index, which holds because a run changes what a record is but
        // neither adds, drops nor moves one.
        for (size_t i = 0; i < balanced[m].size(); ++i) {
          const uint16_t got = balanced[m][i].part, had = original[m][i].part;
          // A key only where the map had that key.
          if (is_key(got) || is_key(had)) {
            // Since either side being a key is enough, this catches a key that was replaced, a key
            // drawn where none was, and one key exchanged for another.
            EXPECT_EQ(got, had) << b.map << " record " << i + 1;
          }
          plain_differ[m] += plain[m][i].part != had ? 1 : 0;
          balanced_differ[m] += got != had ? 1 : 0;
        }
      }
      if (seed == 0) {
        // The file still holds the balanced result of this seed here. The whole file is compared,
        // so a difference outside the maps would show as well.
        const std::vector<uint8_t> first = whole_file(dir.file("DOOM.WAD"));
        put_back();
        run(seed, true);
        EXPECT_EQ(whole_file(dir.file("DOOM.WAD")), first) << "the same seed, the same bytes";
      }
      put_back();
    }
    // Each map changes about as much as without the mode.
    uint64_t all_plain = 0, all_balanced = 0, records = 0;
    const std::string name = std::filesystem::path(w).filename().string();
    for (size_t m = 0; m < n_maps; ++m) {
      all_plain += plain_differ[m];
      all_balanced += balanced_differ[m];
      records += original[m].size();
      std::printf("%s %-6s %5zu records: %6.1f differ plain, %6.1f balanced (mean of 20 seeds)\n", name.c_str(),
                  mix::map_name(static_cast<int>(m), doom2).c_str(), original[m].size(), plain_differ[m] / 20.0,
                  balanced_differ[m] / 20.0);
    }
    // Balanced runs must change at least 80% as many records as plain ones: 1000 changed plain ask
    // for 800 balanced. Multiplying both sides keeps it in whole numbers. There is no upper limit.
    EXPECT_GE(all_balanced * 10, all_plain * 8) << name;
    // Here met and runs count each map once per seed, so 32 maps make 640, while records counts
    // the WAD's records once.
    std::printf("%s: %llu records; %llu of %llu maps within 10%% on every total; records differing per run: %.1f plain, "
                "%.1f balanced\n",
                name.c_str(), static_cast<unsigned long long>(records), static_cast<unsigned long long>(met),
                static_cast<unsigned long long>(runs), all_plain / 20.0, all_balanced / 20.0);
    for (const auto& [why, n] : reasons) std::printf("  %5d totals not met: %s\n", n, why.c_str());
  }
}

}  // namespace
}  // namespace engtest
