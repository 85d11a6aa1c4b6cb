#include "app/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "pages/pages.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/speaker.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/memory.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "shell/resources.h"
#include "app/version.h"
#include "ui/ui.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace mix {

namespace {

void say_maps_left_out() {
  if (maps_left_out() > 0)
    std::printf("%s holds %d maps; only the first %d are used, %d left out.\n", wad.path.c_str(), wad.map_count,
                run_map_count(), maps_left_out());
}

// Steps 9 and 10: an 80 x 50 console, or the program cannot run.
void switch_to_50_rows() {
  pc::backend().begin();
  log_line(pc::display_log_line());
  // Asking for the note starts the sound system, which is slow: only the
  // log wants it before the first tone.
  if (fileit()) log_line(pc::backend().sound_note());
  // The audio device opens at the first tone; where it does not, the log
  // says so then.
  pc::backend().on_sound_note([](const std::string& note) { log_line(note); });
  shell.start_rows = pc::con_rows();
  pc::con_clear();
  if (shell.start_rows < 44) pc::con_set_50_rows();
  shell.screen_rows = pc::con_rows();
  if (shell.screen_rows < 50) {
    if (shell.start_rows <= 25) pc::con_set_25_rows();
    fatal_text(Before::Nothing,
               "Sorry this program will only RUN with VGA cards capable of 50 line text mode.\n" + pc::display_help());
  }
}

void set_up_pointer() {
  pointer_reset();
  pointer_shape(0, 0xFFFF, 0x4F00);
  pointer_xrange(1, 639);
  pointer_yrange(1, 399);
  pointer_show(0);
}

// MIXLOT.BIN of the working directory, else the one installed beside the
// program (bin/../share/mixlot), so that an installed program starts in
// any directory that holds a DOOM.WAD.
std::string resource_path() {
  const std::string here = "MIXLOT.BIN";
  if (file_exists(here)) return here;
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return here;
  std::string dir(exe, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  const std::string installed = dir.substr(0, dir.rfind('/')) + "/share/mixlot/MIXLOT.BIN";
  return file_exists(installed) ? installed : here;
}

}  // namespace

void startup_load() {
  open_resources();
  alloc_images(&cfg.defaultlist);
  // The first block holds no Parts; the records of a run then keep the
  // Parts they were read with until a configuration supplies a list.
  cfg.defaultlist_bytes = 0;
  const bool listed = fill_deflist(config_path) == 1;
  // A HUGE default file holds the maps whole: runs start from them.
  const bool huge_default = listed && is_huge(cfg.head.model);
  read_images();
  runstate.runstats = {};
  build_drive_list();
  set_option_defaults();
  cfg.choices.from_original = huge_default;
  const std::string wad_name = pc::find_name_any_case("DOOM.WAD");
  // A run that was killed leaves its undo file: the maps go back first.
  std::string undone;
  if (undo_unfinished_run(wad_name, undone) != Undo::Nothing && !undone.empty())
    std::printf("%s.\n", terminal_text(undone, false).c_str());
  open_wad(wad_name);
  find_sections();
  set_map_cover(static_cast<int>(covered_maps()));
  say_maps_left_out();
  opt_cursor = 0;
  parts_cursor = 0;
}

constexpr char kUsage[] =
    "Usage: mixlot [-FILEIT]\n"
    "       mixlot --help | --version\n";

int answer_arguments(int argc, char** argv) {
  if (argc < 2) return -1;
  const std::string first = argv[1];
  if (first == "--help" && argc == 2) {
    std::printf("%s\n", kUsage);
    std::fputs(
        "MIXLOT randomizes the things in the maps of DOOM.WAD, in the working\n"
        "directory, on a full-screen 80 x 50 text screen: in the terminal when it\n"
        "has at least 80 x 50 cells, else in a window of its own on a desktop.\n"
        "\n"
        "  -FILEIT    write a debug log, TEXT.@@@, in the working directory\n"
        "  --help     show this help\n"
        "  --version  show the version\n"
        "\n"
        "Files: DOOM.WAD and DEFAULT.MXL in the working directory (any case),\n"
        "MIXLOT.BIN there or where MIXLOT is installed.\n"
        "\n"
        "Environment: MIXLOT_DISPLAY=terminal or window forces the console;\n"
        "MIXLOT_SOUND=off, bell or audio forces how tones sound.\n"
        "\n"
        "Exit status: 0 done, 1 failure, 2 usage error.\n",
        stdout);
    return 0;
  }
  if (first == "--version" && argc == 2) {
    std::printf("mixlot (MIXLOT) %s\n", kVersion);
    return 0;
  }
  if (first == "-FILEIT" && argc == 2) return -1;
  const std::string bad = first == "-FILEIT" || first == "--help" || first == "--version" ? argv[2] : first;
  std::fprintf(stderr, "mixlot: unknown argument '%s'\n%s", terminal_text(bad, false).c_str(), kUsage);
  return 2;
}

int mixlot_main(int argc, char** argv, void (*choose_console)()) {
  pc::open_standard_descriptors();
  if (int status = answer_arguments(argc, argv); status >= 0) return status;
  pc::guard_process_signals();
  std::printf("MIXLOT %s - DOOM Item Mixloter for text-mode terminals\n", kVersion);
  shell.free_at_start = mem_live_bytes();
  // Linux gives no device-error callback; device failures take the ordinary
  // error path of the failing operation.
  if (argc > 1 && std::strcmp(argv[1], "-FILEIT") == 0) {
    std::printf("\nOpening DEBUG infofile - TEXT.@@@\n");
    if (!log_open("TEXT.@@@")) {
      std::fprintf(stderr, "Cannot open TEXT.@@@ file.\n");
      std::printf("Continuing BUT you may/will have problems.\n");
    }
  }
  std::fflush(stdout);
  shell.res_path = resource_path();
  config_path = pc::find_name_any_case("DEFAULT.MXL");
  const std::string here = drive_path(pc::current_dir());
  shell.browse_dir = browse_start(here);
  if (shell.browse_dir != here)
    std::printf("The working directory is longer than the file page's 79 characters; it starts in %s.\n",
                terminal_text(shell.browse_dir, false).c_str());
  startup_load();

  cursor_save();
  cursor_saved(shell.cursor_start, shell.cursor_end);
  // Only once the files are loaded: a start-up that fails there opens no
  // window.
  if (choose_console) choose_console();
  switch_to_50_rows();
  set_up_pointer();
  rng_seed(static_cast<uint16_t>(pc::clock_seconds() & 0xFFFF));
  cursor_show(0);
  title_frame();
  viewbin(kViewTitle);
  pointer_show(1);
  wait_any();
  splash();
  pointer_show(1);
  nav.seed = 0;
  pc::con_attr(0x70);
  cursor_show(0);
  restore_mode = RestoreMode::DefaultList;

  main_menu();
  shutdown();
  return 0;
}

void shutdown() {
  close_resources();
  pointer_show(0);
  cursor_show(1);
  free_images(&cfg.defaultlist);
  cfg.defaultlist_bytes = 0;
  close_wad();
  log_close();
  pc::con_attr(7);
  pc::con_clear();
  if (shell.start_rows > 28)
    pc::con_set_50_rows();
  else
    pc::con_set_25_rows();
  pc::backend().end();

  std::printf("Thank you for using MIXLOT %s", kVersion);
  std::printf(" - WELCOME TO DOS -\n\n");
  uint64_t after = mem_live_bytes();
  if (after != shell.free_at_start) {
    // Written to the console, and to standard output where the user now
    // reads, since the full-screen console has been given back.
    char lines[200];
    std::snprintf(lines, sizeof lines,
                  " Memory Problem ... Unable to free memory allocated by MIXLOT..\r\n"
                  " - before : %lu - after : %lu -\r\n",
                  static_cast<unsigned long>(shell.free_at_start), static_cast<unsigned long>(mem_live_bytes()));
    pc::con_attr(0x4F);
    pc::con_puts(lines);
    pc::con_attr(7);
    std::fputs(lines, stdout);
    memory_alarm();
  }
  std::fflush(stdout);
}

}  // namespace mix
