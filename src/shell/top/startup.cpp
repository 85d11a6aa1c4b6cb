/*
 * Runs the program's start: prints the banner, opens the debug log if asked, sets the default
 * paths, then loads the WAD and closes it. The log opens before loading and closes after
 * close_wad, so both can write to it. A log that cannot be opened is reported, and the run goes on
 * without one.
 */
#include "shell/top/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "platform/files.h"
#include "shell/log.h"
#include "shell/memory.h"
#include "shell/nav.h"
#include "wad/wad.h"

namespace mix {

namespace {

constexpr const char* kVersion = "v3.0";

void say_maps_left_out() {
  // map_count covers only the maps kept, so the total adds those left out.
  if (wad.maps_left_out > 0)
    std::printf("%s holds %d maps; only the first %d are used, %d left out.\n", wad.path.c_str(),
                wad.map_count + wad.maps_left_out, kMaxMaps, wad.maps_left_out);
}

}  // namespace

void startup_load() {
  open_wad(pc::find_name_any_case("DOOM.WAD"));
  find_sections();
  say_maps_left_out();
}

int mixlot_main(int argc, char** argv) {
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
  // Pushes buffered output to the terminal before loading starts.
  std::fflush(stdout);
  shell.res_path = "MIXLOT.BIN";
  config_path = "DEFAULT.MXL";
  // A longer path is cut to its first 79 characters, not refused.
  shell.browse_dir = pc::current_dir().substr(0, 79);
  startup_load();

  close_wad();
  log_close();
  return 0;
}

}  // namespace mix
