#include "engine/run.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/lookup.h"
#include "engine/mixlot.h"
#include "engine/ranlst.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/backend.h"
#include "platform/process.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "ui/ui.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace mix {

const char kEmptyListStatus[] = "Randomize-from List EMPTY! No MIXLOT. ";

namespace {

constexpr uint8_t kRunAttr = 0x1E;

// Closes the configuration file on every way out, fatal ones included.
struct ConfigFile {
  ~ConfigFile() { close(); }
  void close() {
    if (runstate.config_handle >= 0) pc::f_close(runstate.config_handle);
    runstate.config_handle = -1;
  }
};

std::string g_refusal;

// The run in place: signals held, the WAD locked and its undo file written.
// A fatal ending undoes the run before its message (the cleanup set by the
// journal); unwinding (tests) passes here and finds it done.
struct InPlace {
  bool on = false;
  ~InPlace() {
    if (!on) return;
    if (run_in_place_active()) undo_run_in_place();
    pc::release_end_signals(false);
  }
};

void show_refusal(const std::string& status) {
  pc::con_attr(kRunAttr);
  pc::con_goto(15, 21);
  std::string text = status;
  text.resize(38, ' ');
  pc::con_puts(text.c_str());
}

// Interrupted between two maps: the maps go back as they were, the user
// hears so, and the signal ends the program as it would have.
RunOutcome interrupted(InPlace& in_place, ConfigFile& file) {
  bool undone = undo_run_in_place();
  file.close();
  g_refusal = "'" + wad.path + "': the run was interrupted" +
              (undone ? " and undone; the WAD is as it was before it"
                      : "; it could not be undone now, and will be at the next start");
  pc::restore_terminal();
  std::fprintf(stderr, "%s\n", g_refusal.c_str());
  in_place.on = false;
  pc::release_end_signals();
  return RunOutcome::Interrupted;
}

[[noreturn]] void run_fatal(const char* what) {
  fatal_file(Before::ClearScreen, std::string("Error: ") + what + config_path + "'. _startmixlot()\n",
             pc::last_error());
}

// Reads over the block's bytes, so a short file leaves the rest as it was.
void read_head_and_sts(int h) {
  uint8_t head[kHeadSize];
  head_write(cfg.head, head);
  if (pc::f_read(h, head, sizeof head) < 0) run_fatal("Reading _head info from file '");
  head_read(head, cfg.head);
  uint8_t sts[kStsSize];
  sts_write(cfg.sts, sts);
  if (!pc::f_seek(h, kHeadSize + kOptionsSize + kCustomSize) || pc::f_read(h, sts, sizeof sts) < 0)
    run_fatal("Reading _sts info from file '");
  sts_read(sts, cfg.sts);
  std::string why;
  if (!take_extension(h, why))
    fatal_text(Before::ClearScreen, "Error: Reading _extension info from file '" + config_path + "': " + why +
                                        ". _startmixlot()\n");
}

}  // namespace

const std::string& run_refusal() { return g_refusal; }

void progress_bar(int i, int total) {
  int p = ((i + 1) * 100) / total;
  for (int k = p / 2; k > 0; --k) pc::con_putc(0xB1);
}

namespace {

struct Place {
  int col, row;
  int width;
};
constexpr Place kPlaces[kRunStats] = {
    {18, 7, 5},  {18, 9, 4},  {18, 16, 4}, {5, 10, 4},  {5, 11, 4},  {5, 12, 4},  {5, 13, 4},
    {5, 14, 4},  {24, 10, 4}, {24, 11, 4}, {24, 12, 4}, {24, 13, 4}, {24, 14, 4}, {5, 17, 4},
    {5, 18, 4},  {5, 19, 4},  {5, 20, 4},  {24, 17, 4}, {24, 18, 4}, {24, 19, 4}, {24, 20, 4},
};

// What the run screen shows of the bar and the counters, so that after each
// map only what changed is written again: nothing else writes those cells
// during a run, and the screen ends exactly as a full redraw leaves it.
struct RunScreen {
  int bar = 0;  // bar characters from column 3 of row 5
  bool counters_shown = false;
  std::array<uint32_t, kRunStats> shown{};

  void update(int i, int total) {
    int k = (((i + 1) * 100) / total) / 2;
    if (k > bar) {
      pc::con_goto(3 + bar, 5);
      for (int n = bar; n < k; ++n) pc::con_putc(0xB1);
      bar = k;
    }
    for (size_t c = 0; c < kRunStats; ++c) {
      if (counters_shown && shown[c] == runstate.runstats[c]) continue;
      put_number(kPlaces[c].col, kPlaces[c].row, runstate.runstats[c], kPlaces[c].width);
      shown[c] = runstate.runstats[c];
    }
    counters_shown = true;
    // The cursor where the last counter's text leaves it.
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%u", runstate.runstats[kRunStats - 1]);
    const Place& last = kPlaces[kRunStats - 1];
    pc::con_goto(last.col + (n > last.width ? n : last.width), last.row);
  }
};

}  // namespace

void show_stats() {
  for (size_t k = 0; k < kRunStats; ++k)
    put_number(kPlaces[k].col, kPlaces[k].row, runstate.runstats[k], kPlaces[k].width);
}

RunOutcome startmixlot() {
  rng_seed(nav.seed);
  runstate.episode = 1;
  runstate.mapnum = 1;
  runstate.runstats = {};
  runstate.fit_originals = 0;
  runstate.fit_unfitted_maps = 0;
  runstate.doom2 = doom2_wad();
  runstate.slot = 0;
  runstate.changed = 0;

  ConfigFile file;
  runstate.config_handle = pc::f_open(config_path, pc::OpenMode::Read);
  if (runstate.config_handle < 0) run_fatal("Cannot Read file '");
  read_head_and_sts(runstate.config_handle);

  build_ranlst();
  runstate.recbase = 0;

  if (!nav.restore_run && ranlst_count() == 0) {
    // Every record would need a Part from the list; leave the WAD alone.
    pc::con_attr(kRunAttr);
    pc::con_goto(15, 21);
    pc::con_puts(kEmptyListStatus);
    file.close();
    refuse_beep();
    return RunOutcome::EmptyList;
  }

  g_refusal.clear();
  InPlace in_place;
  if (wad.in_place) {
    pc::hold_end_signals();
    in_place.on = true;
    std::string status;
    if (!begin_run_in_place(nav.restore_run ? kWorkRestore : kWorkRandomize, g_refusal, status)) {
      show_refusal(status);
      file.close();
      in_place.on = false;
      pc::release_end_signals();
      refuse_beep();
      return RunOutcome::Refused;
    }
  }
  pc::run_pause_point();

  const bool huge = is_huge(cfg.head.model);
  uint32_t floc = 0;
  RunScreen run_screen;
  // Only the maps the file covers: no map changes without a record to
  // restore it from.
  const int maps = static_cast<uint32_t>(wad.map_count) < covered_maps() ? wad.map_count : static_cast<int>(covered_maps());
  for (int i = 0; i < maps; ++i) {
    if (in_place.on && pc::held_end_signal() != 0) return interrupted(in_place, file);
    const WadEntry& entry = wad.things_sec[static_cast<size_t>(i)];
    pc::con_attr(kRunAttr);
    if (nav.restore_run) {
      cursts = sts_of(static_cast<uint32_t>(i));
      if (huge) {
        uint64_t loc = cfg.extended ? sections_at() + floc : uint32_t{static_cast<uint32_t>(kPrefixSize) + floc};
        log_printf("loc:%lX - recsize:%u - floc:0x%lX\n", static_cast<unsigned long>(loc), cursts.recsize,
                   static_cast<unsigned long>(floc));
        pc::f_seek(runstate.config_handle, loc);
      }
      restore_map(entry, cursts);
      floc += cursts.recsize;
    } else {
      mixlot(entry);
    }
    run_screen.update(i, maps);
    // The bar grows as the maps are done, not only when the run ends.
    pc::show_screen();
    pc::run_pause_point();
  }
  if (in_place.on && pc::held_end_signal() != 0) return interrupted(in_place, file);
  if (in_place.on) {
    std::string why;
    // A failed sync undoes the run through the fatal ending's cleanup.
    if (!finish_run_in_place(why))
      fatal_lines(Before::ClearScreen, "\r\nError: writing to the WAD file.\r\n", pc::last_error(), "\r\n");
    in_place.on = false;
    pc::release_end_signals();
  }
  file.close();
  if (runstate.fit_unfitted_maps > 0) {
    // What the status line said of each such map, once more at the end.
    char text[40];
    int n = std::snprintf(text, sizeof text, "No Fit Scan on %u map(s): geometry.   ", runstate.fit_unfitted_maps);
    put_text(15, 21, text, static_cast<size_t>(n < 38 ? n : 38));
  }
  refuse_beep();
  return RunOutcome::Done;
}

}  // namespace mix
