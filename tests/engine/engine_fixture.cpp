/*
 * Puts the engine's globals back to a known start around each test and makes the WADs, records and
 * lists the tests feed it. The state lives in the mix namespace, so a test must open its WAD
 * before it uses helpers that depend on the map table or the catalogue. use_wad writes through dir
 * but opens by bare name, which needs the scratch directory to be the working directory. After a
 * run, map_things takes offsets from the map table in memory and bytes from the disk, so it sees
 * what was really written.
 */
#include "engine_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/catalogue.h"
#include "engine/mixlot.h"
#include "pages/run_screen.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "shell/log.h"
#include "shell/memory.h"
#include "shell/nav.h"

namespace engtest {

mix::RunResult last_run;

mix::RunOutcome start_run() {
  // Cleared before the call, so that a run left by an exception does not leave the previous run's
  // result here.
  last_run = mix::RunResult{};
  last_run = mix::startmixlot(mix::page_run_request());
  return last_run.outcome;
}

void EngineTest::SetUp() {
  pc::use_backend(&screen);
  // Maps handed to mixlot or restore_map one by one show on the run screen.
  mix::set_run_view(&mix::run_screen());
  last_run = mix::RunResult{};
  pc::con_reset();
  mix::close_wad();
  mix::wad = mix::WadState{};
  mix::reset_config();
  mix::reset_run_state();
  mix::nav = mix::Nav{};
  // Measured after the resets, so what they release does not count; a test that calls SetUp again
  // gets a new baseline.
  live_at_start = mix::mem_live_bytes();
}

void EngineTest::TearDown() {
  mix::log_close();
  mix::close_wad();
  mix::reset_config();
  mix::set_run_view(nullptr);
  pc::use_backend(nullptr);
  // Compared last, once the log, WAD and configuration are closed or reset; a block still held
  // then fails the test.
  EXPECT_EQ(mix::mem_live_bytes(), live_at_start);
}

void EngineTest::use_wad(const mixtest::WadBuilder& b) {
  b.write(dir.file("DOOM.WAD"));
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
}

void EngineTest::use_wad_copy(const std::string& path) {
  // Closed before the copy because the open WAD may be the same DOOM.WAD that is overwritten.
  mix::close_wad();
  std::filesystem::copy_file(path, dir.file("DOOM.WAD"), std::filesystem::copy_options::overwrite_existing);
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
  ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
  mix::config_path = "DEFAULT.MXL";
}

std::vector<mix::ThingRec> EngineTest::map_things(int i, const std::string& file) const {
  // Only the lump: the WADs of the whole-run tests are large.
  const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(i)];
  std::ifstream f(dir.file(file), std::ios::binary);
  std::vector<uint8_t> lump(e.size);
  f.seekg(e.filepos);
  f.read(reinterpret_cast<char*>(lump.data()), static_cast<std::streamsize>(lump.size()));
  EXPECT_TRUE(f.good()) << "map " << i;
  std::vector<mix::ThingRec> out;
  // The division drops an incomplete record at the end of the lump.
  for (uint32_t r = 0; r < e.size / mix::kThingSize; ++r)
    out.push_back(mix::thing_read(lump.data() + r * mix::kThingSize));
  return out;
}

std::vector<uint8_t> whole_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> out(static_cast<size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return out;
}

void EngineTest::randomize_maps(int last) {
  mix::runstate.episode = 1;
  mix::runstate.mapnum = 1;
  mix::runstate.recbase = 0;
  for (int i = 0; i <= last; ++i) mix::mixlot(mix::wad.things_sec[static_cast<size_t>(i)]);
}

std::vector<mix::ThingRec> things(const std::vector<uint16_t>& parts) {
  std::vector<mix::ThingRec> out;
  int16_t i = 0;
  for (uint16_t p : parts) {
    // Different places let same-Part records be told apart: the third is at x 128, y -64. x fits
    // int16_t for up to 512 records (64 * 511 = 32704).
    out.push_back({static_cast<int16_t>(64 * i), static_cast<int16_t>(-32 * i), 90, p, 7});
    ++i;
  }
  return out;
}

std::vector<mix::ThingRec> things(std::initializer_list<uint16_t> parts) {
  return things(std::vector<uint16_t>(parts));
}

std::vector<uint16_t> parts_of(const std::vector<mix::ThingRec>& recs) {
  std::vector<uint16_t> out;
  for (const auto& r : recs) out.push_back(r.part);
  return out;
}

void set_defaultlist(const std::vector<uint16_t>& parts) {
  if (mix::cfg.defaultlist != nullptr) mix::mem_free(mix::cfg.defaultlist, "_defaultlist");
  mix::cfg.defaultlist = mix::mem_alloc_big(2 * parts.size(), "_defaultlist");
  for (size_t i = 0; i < parts.size(); ++i) {
    // Low byte first: Part 3001 (0x0BB9) is stored as B9, 0B.
    mix::cfg.defaultlist[2 * i] = static_cast<uint8_t>(parts[i]);
    mix::cfg.defaultlist[2 * i + 1] = static_cast<uint8_t>(parts[i] >> 8);
  }
  mix::cfg.defaultlist_bytes = static_cast<uint32_t>(2 * parts.size());
}

// Negative for a Part the catalogue does not know, which only_parts checks before indexing. Part
// 65 is known only with a DOOM II WAD open.
int slot_of(uint16_t part) { return mix::catalogue_index(part) - mix::kFirstSlotEntry; }

void only_parts(std::initializer_list<std::pair<uint16_t, uint8_t>> parts) {
  for (auto& c : mix::cfg.custom_edit) c = mix::CustomEntry{0, 1};
  for (const auto& [part, weight] : parts) {
    int s = slot_of(part);
    EXPECT_GE(s, 0) << part << " has no custom slot";
    if (s >= 0) mix::cfg.custom_edit[static_cast<size_t>(s)] = mix::CustomEntry{1, weight};
  }
}

uint32_t lcg_after(uint32_t s, uint64_t n) {
  // Unsigned arithmetic wraps modulo 2^32; from state 0, two draws give 1 and then 0x015A4E36.
  for (uint64_t k = 0; k < n; ++k) s = s * 0x015A4E35u + 1u;
  return s;
}

std::string status_line() { return pc::screen_text(15, 21, 52, 21)[0]; }

std::string log_text() {
  std::ifstream f("TEXT.@@@", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace engtest
