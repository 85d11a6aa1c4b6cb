#include "engine/run.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The configuration file, open for the run and named in runstate while it is.
struct ConfigFile {
  pc::File file;
  ~ConfigFile() { runstate.config_handle = -1; }
  void close() {
    file.close();
    runstate.config_handle = -1;
  }
};

std::string g_refusal;

// The run in place: signals held, the WAD locked and its undo file written.
// Every way out but a fatal error ends it here; startmixlot undoes it on
// that one.
struct InPlace {
  bool on = false;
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

namespace {

// Inside the box below the counters, where the run screen has room: the maps
// that no run changes while the configuration does not cover them.
void show_maps_left_out() {
  char line[2][80];
  std::snprintf(line[0], sizeof line[0], "DOOM.WAD holds %d maps; the configuration covers the first %d:", wad.map_count,
                run_map_count());
  std::snprintf(line[1], sizeof line[1], "the other %d stay as they are.", maps_left_out());
  pc::con_attr(kRunAttr);
  for (int r = 0; r < 2; ++r) put_text(10, 41 + r, line[r], std::strlen(line[r]) < 62 ? std::strlen(line[r]) : 62);
}

}  // namespace

void show_stats() {
  for (size_t k = 0; k < kRunStats; ++k)
    put_number(kPlaces[k].col, kPlaces[k].row, runstate.runstats[k], kPlaces[k].width);
}

namespace {

RunOutcome run_maps() {
  rng_seed(nav.seed);
  runstate.episode = 1;
  runstate.mapnum = 1;
  runstate.runstats = {};
  runstate.fit_originals = 0;
  runstate.fit_unfitted_maps = 0;
  runstate.doom2 = doom2_wad();
  runstate.slot = 0;
  runstate.notes.clear();

  ConfigFile file;
  file.file = pc::File::open(config_path, pc::OpenMode::Read);
  if (!file.file) run_fatal("Cannot Read file '");
  runstate.config_handle = file.file.get();
  read_head_and_sts(runstate.config_handle);
  // The maps the file covers are the ones the run, its undo file and its
  // notes take.
  set_map_cover(static_cast<int>(covered_maps()));
  runstate.changed.assign(static_cast<size_t>(run_map_count()), false);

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
  const int maps = run_map_count();
  if (wad.dehacked) add_note("The WAD holds a DEHACKED lump: its parts may mean something else there");
  if (maps_left_out() > 0) show_maps_left_out();
  for (int i = 0; i < maps; ++i) {
    if (in_place.on && pc::held_end_signal() != 0) return interrupted(in_place, file);
    const WadEntry& entry = wad.things_sec[static_cast<size_t>(i)];
    pc::con_attr(kRunAttr);
    std::string note;
    const char* alone = map_left_alone(i, nav.restore_run, note);
    if (alone != nullptr) {
      leave_map(entry, alone, note);
      if (nav.restore_run) floc += sts_of(static_cast<uint32_t>(i)).recsize;
    } else if (nav.restore_run) {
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
    // A failed sync undoes the run as the fatal error passes startmixlot.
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

}  // namespace

RunOutcome startmixlot() {
  try {
    return run_maps();
  } catch (FatalError& e) {
    // A run in place is undone before the message, which says so; a signal
    // held meanwhile is dropped, as the fatal ending is the program's end.
    e.message += undo_at_fatal();
    pc::release_end_signals(false);
    throw;
  }
}

}  // namespace mix
