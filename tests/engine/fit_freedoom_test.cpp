// Fit mode over Freedoom's two WADs, seeds 0 to 19, the start-up options and
// two option sets: no changed monster or solid thing left where it cannot
// stand, and every map holds what the plain run gives it but for the records
// that took their original Part.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/catalogue.h"
#include "engine/option_bits.h"
#include "engine/fit.h"
#include "engine/fitscan.h"
#include "engine/mixlot.h"
#include "engine/run.h"
#include "engine_fixture.h"
#include "platform/files.h"
#include "shell/nav.h"

namespace engtest {
namespace {

using Parts = std::vector<std::vector<uint16_t>>;

class FitFreedoom : public EngineTest {
 protected:
  void open(const std::string& iwad) {
    use_wad_copy(iwad);
    original = parts();
  }
  Parts parts() const {
    Parts out;
    for (int m = 0; m < mix::wad.map_count; ++m) out.push_back(parts_of(map_things(m)));
    return out;
  }
  // Every map's THINGS lump as it was, for the next run.
  void put_back() {
    for (int m = 0; m < mix::wad.map_count; ++m) {
      const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(m)];
      std::vector<mix::ThingRec> recs = map_things(m);
      for (size_t i = 0; i < recs.size(); ++i) recs[i].part = original[static_cast<size_t>(m)][i];
      std::vector<uint8_t> bytes = mixtest::things_bytes(recs);
      pc::f_seek(mix::wad.handle, e.filepos);
      ASSERT_EQ(pc::f_write(mix::wad.handle, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    }
  }
  Parts run(uint16_t seed, const mix::Options& o, bool fit) {
    mix::cfg.options_edit = o;
    if (fit) mix::cfg.options_edit.special_bits |= mix::kFitMode.bit;
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    EXPECT_EQ(start_run(), mix::RunOutcome::Done);
    mix::cfg.options_edit = o;
    Parts p = parts();
    return p;
  }
  Parts original;
};

struct Figures {
  uint64_t records = 0, plain_misfits = 0, fit_misfits = 0, originals = 0, count_changes = 0;
};

TEST_F(FitFreedoom, NoChangedThingLeftWhereItCannotStand) {
  std::vector<std::string> wads;
  for (const std::string& w : {mixtest::freedoom1_path(), mixtest::freedoom2_path()})
    if (!w.empty()) wads.push_back(w);
  if (wads.empty()) GTEST_SKIP() << "Freedoom's WADs are not installed";

  mix::Options startup;
  mix::Options busy = startup;  // retained decorations, every request, promotion, factor, two bosses
  busy.retain_bits = 0x02;
  busy.special_bits = 0x1F;
  busy.maximum_bits = 0x04;
  busy.maximum = {0, 0, 2, 0, 0, 0};
  busy.factor = 50;
  mix::Options monsters = startup;  // ammunition, armour, health, decorations and power-ups left out
  monsters.exclude_bits = 0x73;
  monsters.factor = 1;
  const std::pair<const char*, mix::Options> kOptions[] = {
      {"start-up", startup}, {"busy", busy}, {"monsters", monsters}};

  for (const std::string& w : wads) {
    open(w);
    for (const auto& [name, o] : kOptions) {
      Figures f;
      for (uint16_t seed = 0; seed < 20; ++seed) {
        SCOPED_TRACE(w + ", " + name + " options, seed " + std::to_string(seed));
        Parts plain = run(seed, o, false);
        std::vector<mix::MisfitThing> misfits;
        std::string problem;
        uint32_t records = 0;
        for (int m = 0; m < mix::wad.map_count; ++m) {
          ASSERT_TRUE(mix::map_misfits(m, misfits, problem, records, &original[static_cast<size_t>(m)])) << problem;
          f.plain_misfits += misfits.size();
        }
        put_back();
        Parts fit = run(seed, o, true);
        EXPECT_EQ(mix::runstate.fit_unfitted_maps, 0u);
        f.originals += mix::runstate.fit_originals;
        for (int m = 0; m < mix::wad.map_count; ++m) {
          ASSERT_TRUE(mix::map_misfits(m, misfits, problem, records, &original[static_cast<size_t>(m)])) << problem;
          f.records += records;
          for (const mix::MisfitThing& t : misfits) {
            // Player starts move only with the requested swap, onto the
            // places of teleporter destinations; the pass leaves them be.
            if (mix::catalogue_entry(std::max(0, mix::catalogue_index(t.rec.part))).group &
                mix::kProtectedBits)
              continue;
            ++f.fit_misfits;
            ADD_FAILURE() << "map " << m + 1 << " record " << t.index + 1 << " Part " << t.rec.part << " at (" << t.rec.x
                          << ", " << t.rec.y << ") " << mix::misfit_text(static_cast<mix::Misfit>(t.why));
          }
          // Nothing the run does not change on its own: no player start, key
          // or teleporter destination where the plain run has none.
          for (size_t i = 0; i < fit[static_cast<size_t>(m)].size(); ++i) {
            uint16_t a = plain[static_cast<size_t>(m)][i], b = fit[static_cast<size_t>(m)][i];
            auto guarded = [](uint16_t p) {
              int e = mix::catalogue_index(p);
              return e >= 0 && (mix::catalogue_entry(e).group & mix::kProtectedBits);
            };
            if (a != b) {
              EXPECT_FALSE(guarded(a) || guarded(b)) << "map " << m + 1 << " record " << i + 1;
            }
          }
          // The same Parts in the same numbers, but for the originals taken.
          std::map<uint16_t, int> count;
          for (uint16_t p : plain[static_cast<size_t>(m)]) ++count[p];
          for (uint16_t p : fit[static_cast<size_t>(m)]) --count[p];
          for (const auto& [part, n] : count) f.count_changes += n > 0 ? static_cast<uint64_t>(n) : 0;
        }
        put_back();
      }
      // Every change of the counts is a record that took its original Part,
      // and those are well under 1% of the records.
      EXPECT_LE(f.count_changes, f.originals) << w << " " << name;
      EXPECT_LT(f.originals * 100, f.records) << w << " " << name;
      EXPECT_GT(f.plain_misfits, 0u) << "without fit mode things are misplaced";
      std::printf("%s, %s options: %llu records, %llu misfits plain, %llu with fit, %llu took their original Part\n",
                  std::filesystem::path(w).filename().c_str(), name, static_cast<unsigned long long>(f.records),
                  static_cast<unsigned long long>(f.plain_misfits), static_cast<unsigned long long>(f.fit_misfits),
                  static_cast<unsigned long long>(f.originals));
    }
  }
}

}  // namespace
}  // namespace engtest
