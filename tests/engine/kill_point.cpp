// mxl, or a save as the file page makes it, that kills itself with SIGKILL
// just before its n-th write, sync, rename, removal or truncation of a
// file: the kill campaign's program. With n 0 it runs to its end and writes
// the number of those operations to the count file.
//   kill_point N COUNTFILE VERB ARGS...     (an mxl command line)
//   kill_point N COUNTFILE save WAD CONFIG OUT
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/configfile.h"
#include "platform/files.h"
#include "verbs.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace {

long g_at = 0, g_seen = 0;
const char* g_count_file = nullptr;

int hook(pc::FileOp op, int) {
  if (op == pc::FileOp::Read) return 0;
  if (++g_seen == g_at) raise(SIGKILL);
  return 0;
}

void write_count() {
  if (FILE* f = std::fopen(g_count_file, "w")) {
    std::fprintf(f, "%ld\n", g_seen);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  g_at = std::strtol(argv[1], nullptr, 10);
  g_count_file = argv[2];
  if (g_at == 0) std::atexit(write_count);
  pc::set_fault_hook(hook);
  if (std::strcmp(argv[3], "save") == 0 && argc == 7) {
    mix::config_path = argv[5];
    mix::fill_deflist(argv[5]);
    mix::set_option_defaults();
    std::string message;
    mix::undo_unfinished_run(argv[4], message);
    mix::open_wad(argv[4]);
    mix::find_sections();
    mix::write_config_file(argv[6], mix::kSaveHuge, nullptr, mix::kWorkSave);
    mix::close_wad();
    return 0;
  }
  // As mxl's own main: the verb and its arguments.
  argv[2] = argv[0];
  return mxl::mxl_main(argc - 2, argv + 2);
}
