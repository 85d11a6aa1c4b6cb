// mxl restore: one restoring run, as loading a configuration file in the
// load dialog starts it.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/run.h"
#include "mxl_run.h"
#include "platform/files.h"
#include "shell/log.h"
#include "verbs.h"
#include "wad/wad.h"

namespace mxl {

const char kRestoreHelp[] =
    "Usage: mxl restore [--wad PATH] [--config PATH] [--out PATH | --pwad PATH]\n"
    "                   [--force]\n"
    "\n"
    "Gives the maps back what a configuration file saved, as loading it in\n"
    "MIXLOT's load dialog does: a HUGE file puts back every map's THINGS lump\n"
    "as saved; a TINY file gives every thing back its saved part.\n"
    "\n"
    "  --wad PATH      the WAD (default DOOM.WAD, any case)\n"
    "  --config PATH   the configuration file (default DEFAULT.MXL, any case)\n"
    "  --out PATH      write the restored copy of the WAD to PATH; the WAD\n"
    "                  stays as it is\n"
    "  --pwad PATH     write a patch WAD to PATH holding every map with its\n"
    "                  restored things\n"
    "  --force         restore although the file's maps do not fit the WAD's\n"
    "\n"
    "Without --out or --pwad the WAD is rewritten in place. A file saved from\n"
    "another WAD would give its maps the wrong things, so it is refused\n"
    "unless --force is given. So is a\n"
    "HUGE file shorter than its section table asks (a copy cut short); forced,\n"
    "only the whole records it holds are restored and the rest of each lump\n"
    "stays as it is.\n";

// Proceeds like run_randomize, but the configuration file decides the kind of run: a HUGE file has
// its section table checked and restores saved blocks, a TINY file fills the default list and
// restores parts from it. Both branches complete the same RunRequest before the WAD is prepared,
// so a bad configuration is refused before prepare_run_wad is called. No seed or option plays a
// part.
int run_restore(int argc, char** argv) {
  const char* verb = "restore";
  std::string wad_path, config, out_path, pwad_path;
  bool force = false;
  if (int r = parse_options(verb, argc, argv,
                            {{"--wad", "value", &wad_path},
                             {"--config", "value", &config},
                             {"--out", "value", &out_path},
                             {"--pwad", "value", &pwad_path},
                             {"--force", nullptr, nullptr, nullptr, &force}});
      r != kDone)
    return r;
  if (!out_path.empty() && !pwad_path.empty()) return usage_error(verb, "--out and --pwad exclude each other");
  if (wad_path.empty()) wad_path = pc::find_name_any_case("DOOM.WAD");
  if (config.empty()) config = pc::find_name_any_case("DEFAULT.MXL");
  if (!pwad_path.empty() && same_file(pwad_path, wad_path))
    return usage_error(verb, "--pwad names the WAD itself, which the patch would replace");
  // By the file, not by its name: ./DOOM.WAD or a link to it is the WAD too.
  if (!out_path.empty() && same_file(out_path, wad_path))
    return usage_error(verb, "--out names the WAD itself, which stays as it is (leave --out out to rewrite it in place)");
  // Empty when the WAD is rewritten in place; the comparison with the configuration file is then
  // skipped.
  const std::string& target = !out_path.empty() ? out_path : pwad_path;
  if (!target.empty() && same_file(target, config))
    return usage_error(verb, "'" + target + "' is the configuration file and would be replaced");

  // The load dialog's test, then its Load.
  if (!pc::f_exists(config)) return failure(verb, "cannot open '" + config + "': " + mix::shown_error_text(pc::kErrNoFile));
  // Has to come before the magic, saved-flag and model tests, which all read mix::cfg.head as this
  // call leaves it.
  mix::check_file(config, mix::kCheckConfig);
  if (!mix::is_classic_magic(mix::cfg.head) && !mix::is_extended_magic(mix::cfg.head))
    return failure(verb, "'" + config + "' is not a configuration file");
  // The signed reading makes byte values from 0x80 up negative, so they fail just as 0 does.
  if (static_cast<int8_t>(mix::cfg.head.saved_flag) < 1)
    return failure(verb, "'" + config + "' was never saved completely");
  // Remembered once, since it steers the restore mode, the last argument of prepare_run_wad and
  // the wording of the final line.
  const bool huge = mix::is_huge(mix::cfg.head.model);
  mix::config_path = config;
  mix::RunRequest request;
  request.restore = true;
  request.config_path = config;
  if (huge) {
    // The sections are read as the run reaches them; the table is read here
    // only for the check.
    uint8_t table[mix::kStsSize] = {};
    // The order of the three tests matters: a negative handle stops the chain before the seek or
    // read could use it. Only a negative read result is a failure. A file that ends inside the
    // table leaves the remaining bytes at zero, as they were initialized, and goes on to the size
    // check.
    int h = pc::f_open(config, pc::OpenMode::Read);
    if (h < 0 || !pc::f_seek(h, mix::kHeadSize + mix::kOptionsSize + mix::kCustomSize) ||
        pc::f_read(h, table, sizeof table) < 0) {
      // The error text is fetched before the handle is closed, so that closing cannot change the
      // error being reported.
      std::string why = mix::shown_error_text(pc::last_error());
      if (h >= 0) pc::f_close(h);
      return failure(verb, "cannot read '" + config + "': " + why);
    }
    // Needed only for the message about a short file; a negative length is shown there as 0 bytes.
    long long length = pc::f_length(h);
    pc::f_close(h);
    mix::sts_read(table, mix::cfg.sts);
    // Opened afresh because the first handle stood behind the section table; take_extension gets
    // one positioned at the start of the file.
    h = pc::f_open(config, pc::OpenMode::Read);
    std::string why;
    bool whole = h >= 0 && mix::take_extension(h, why);
    if (h >= 0) pc::f_close(h);
    if (!whole) return failure(verb, "cannot read '" + config + "': " + why);
    request.restore_mode = mix::RestoreMode::SavedBlock;
    // Depends on sts_read above having filled mix::cfg.sts, because the needed size comes from the
    // section table.
    if (!mix::huge_file_fits(config)) {
      std::string sizes = "'" + config + "' holds " + std::to_string(length < 0 ? 0 : length) +
                          " bytes, but its section table asks for " +
                          std::to_string(mix::huge_bytes_needed());
      // --force turns this refusal into the warning below. The same flag is also handed to
      // prepare_run_wad, so it lifts both checks at once.
      if (!force)
        return failure(verb, sizes + "; a restore would give maps things the file does not hold (add --force to "
                                     "restore only what it holds)");
      std::fprintf(stderr, "mxl %s: warning: %s; only what it holds is restored, the rest of each lump stays\n",
                   verb, shown(sizes).c_str());
    }
  } else {
    // A TINY file has no saved blocks to copy. Its list of parts must be in memory before the run
    // starts, because RestoreMode::DefaultList takes the parts from there.
    if (mix::fill_deflist(config) != 1) return failure(verb, "'" + config + "' is not a configuration file");
    request.restore_mode = mix::RestoreMode::DefaultList;
  }

  RunWad rw;
  std::string problem = prepare_run_wad(rw, verb, wad_path, out_path, pwad_path, force, config, !huge);
  if (!problem.empty()) return failure(verb, problem);

  // A run that did not go through must give up the prepared output with abandon_run_wad before
  // returning; finish_run_wad is reached only after the other outcomes.
  const mix::RunResult result = mix::startmixlot(request);
  if (result.outcome == mix::RunOutcome::Refused || result.outcome == mix::RunOutcome::Interrupted) {
    abandon_run_wad(rw);
    return failure(verb, result.refusal);
  }
  int maps = mix::run_map_count();
  if (!finish_run_wad(rw))
    return failure(verb, "cannot write '" + rw.target_path + "': " + mix::shown_error_text(pc::last_error()));

  const std::string where = rw.output == Output::InPlace ? wad_path : rw.target_path;
  // Set before anything is printed, so that mxl_main can name the finished file if standard output
  // fails.
  note_written("'" + where + "' was " + (rw.output == Output::InPlace ? "rewritten" : "written"));
  std::printf("Restored %d maps from %s (%s model) into %s%s.\n", maps, shown(config).c_str(), huge ? "HUGE" : "TINY",
              shown(where).c_str(), rw.output == Output::Patch ? " (patch WAD)" : "");
  print_notes(stdout, result);
  print_counters(stdout, result);
  return kDone;
}

}  // namespace mxl
