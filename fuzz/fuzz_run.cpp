// A WAD and a configuration together, through a whole randomizing or
// restoring run. Input: flags, seed (2 bytes), WAD length (2 bytes), the
// WAD, then the configuration file. Flag 0x04 starts a randomizing run from
// the maps as the file recorded them, whatever the file says.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "engine/run.h"
#include "pages/run_screen.h"
#include "fuzz_common.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "shell/log.h"
#include "shell/memory.h"
#include "shell/nav.h"
#include "wad/wad.h"

namespace {

void reset_all() {
  mix::log_close();
  mix::close_wad();
  mix::wad = mix::WadState{};
  mix::reset_config();
  mix::reset_run_state();
  mix::set_map_cover(mix::kMaxMaps);
  mix::nav = mix::Nav{};
  pc::con_reset();
}

std::string screen_text() {
  std::string out;
  for (const std::string& row : pc::screen_text(1, 1, pc::kCols, pc::kMaxRows)) out += row + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  static pc::HeadlessBackend screen;
  pc::use_backend(&screen);
  if (size < 5) return 0;
  const uint8_t flags = data[0];
  const uint16_t seed = static_cast<uint16_t>(data[1] | data[2] << 8);
  size_t wad_len = static_cast<size_t>(data[3] | data[4] << 8);
  data += 5;
  size -= 5;
  if (wad_len > size) wad_len = size;
  const std::vector<uint8_t> wad_bytes(data, data + wad_len);
  const std::vector<uint8_t> cfg_bytes(data + wad_len, data + size);

  reset_all();
  const int fds = fuzz::open_fds();
  const uint64_t live = mix::mem_live_bytes();
  fuzz::write_file("DOOM.WAD", wad_bytes.data(), wad_bytes.size());
  fuzz::write_file("CONF.MXL", cfg_bytes.data(), cfg_bytes.size());

  // The map table the run works on; a save reads the directory again, which
  // the run may have rewritten where it lies inside a THINGS lump.
  std::vector<mix::WadEntry> table;
  int maps = 0;
  try {
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
    table = mix::wad.things_sec;
    maps = mix::run_map_count();
    // No lump a run rewrites holds a byte of the header or the directory.
    const uint64_t dir_at = mix::wad.directory_at, dir_end = dir_at + uint64_t{mix::wad.directory_entries} * mix::kWadEntrySize;
    for (int i = 0; i < maps; ++i) {
      const mix::WadEntry& e = table[static_cast<size_t>(i)];
      if (e.size == 0) continue;
      FUZZ_CHECK(e.filepos >= 12);
      FUZZ_CHECK(uint64_t{e.filepos} + e.size <= dir_at || e.filepos >= dir_end);
    }
    if (flags & 0x08) mix::log_open();
    // As the load dialog leaves it: the list, then the options.
    mix::fill_deflist("CONF.MXL");
    mix::read_options("CONF.MXL");
    mix::config_path = "CONF.MXL";
    mix::restore_mode = (flags & 0x02) ? mix::RestoreMode::SavedBlock : mix::RestoreMode::DefaultList;
    mix::nav.restore_run = (flags & 0x01) != 0;
    mix::nav.seed = static_cast<uint16_t>(seed % 10000);
    if (flags & 0x04) mix::cfg.choices.from_original = true;
    mix::startmixlot(mix::page_run_request());
    if (flags & 0x10) {
      // Saving the WAD as it is now and loading that file back gives the
      // part of every record of the map table.
      mix::write_config_file("SAVED.MXL", (flags & 0x20) ? mix::kSaveHuge : mix::kSaveTiny);
      FUZZ_CHECK(mix::fill_deflist("SAVED.MXL") == 1);
      uint64_t records = 0;
      for (int i = 0; i < mix::run_map_count(); ++i)
        records += mix::wad.things_sec[static_cast<size_t>(i)].size / mix::kThingSize;
      FUZZ_CHECK(mix::defaultlist_count() == records);
      std::remove("SAVED.MXL");
    }
  } catch (const fuzz::Fatal& f) {
    fuzz::check_fatal_text(f.message);
  }
  FUZZ_CHECK(mix::runstate.config_handle == -1);

  // A run writes the THINGS lumps of the maps it covers and nothing else.
  maps = std::min(static_cast<int>(table.size()), mix::run_map_count());
  std::vector<uint8_t> now = fuzz::read_file("DOOM.WAD");
  FUZZ_CHECK(now.size() == wad_bytes.size());
  std::vector<bool> lump(wad_bytes.size(), false);
  for (int i = 0; i < maps; ++i) {
    const mix::WadEntry& e = table[static_cast<size_t>(i)];
    for (uint64_t k = e.filepos; k < uint64_t{e.filepos} + e.size && k < lump.size(); ++k) lump[k] = true;
  }
  for (size_t k = 0; k < now.size(); ++k)
    if (!lump[k]) FUZZ_CHECK(now[k] == wad_bytes[k]);
  FUZZ_CHECK(fuzz::read_file("CONF.MXL") == cfg_bytes);

  if (flags & 0x40) {
    // The same seed, configuration and WAD give the same bytes.
    std::vector<uint8_t> first = now;
    std::string first_screen = screen_text();
    reset_all();
    fuzz::write_file("DOOM.WAD", wad_bytes.data(), wad_bytes.size());
    try {
      mix::open_wad("DOOM.WAD");
      mix::find_sections();
      mix::fill_deflist("CONF.MXL");
      mix::read_options("CONF.MXL");
      mix::config_path = "CONF.MXL";
      mix::restore_mode = (flags & 0x02) ? mix::RestoreMode::SavedBlock : mix::RestoreMode::DefaultList;
      mix::nav.restore_run = (flags & 0x01) != 0;
      mix::nav.seed = static_cast<uint16_t>(seed % 10000);
      if (flags & 0x04) mix::cfg.choices.from_original = true;
      mix::startmixlot(mix::page_run_request());
    } catch (const fuzz::Fatal& f) {
      fuzz::check_fatal_text(f.message);
    }
    FUZZ_CHECK(fuzz::read_file("DOOM.WAD") == first);
    // The counters shown are the same with the debug log (the first run,
    // when asked) and without it, which count by different paths.
    if (!(flags & 0x10)) FUZZ_CHECK(screen_text() == first_screen);
  }

  // No temporary file of a save is left behind, whatever ended it.
  std::remove("SAVED.MXL");
  std::remove("TEXT.@@@");
  FUZZ_CHECK((fuzz::dir_names().size() == 2));

  reset_all();
  FUZZ_CHECK(fuzz::open_fds() == fds);
  FUZZ_CHECK(mix::mem_live_bytes() == live);
  pc::use_backend(nullptr);
  return 0;
}
