// mxl randomize: one randomizing run, as the program's F1 makes it.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "engine/option_bits.h"
#include "engine/run.h"
#include "engine/weights.h"
#include "mxl_run.h"
#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "verbs.h"
#include "wad/wad.h"

namespace mxl {

// Kept by hand beside the option table in run_randomize. parse_options checks nothing against this
// text, so an option added, renamed or given another default has to be changed in both places.
const char kRandomizeHelp[] =
    "Usage: mxl randomize --seed N [--wad PATH] [--default PATH] [--options PATH]\n"
    "                     [--weights PATH] [--out PATH | --pwad PATH] [--fit]\n"
    "                     [--from-original | --no-from-original] [--balance]\n"
    "                     [--force]\n"
    "\n"
    "Randomizes the things of every map with seed N (0 to 9999), as MIXLOT's\n"
    "randomizing run does: the same seed, options and original WAD give the\n"
    "same bytes.\n"
    "\n"
    "  --seed N         the run's seed; without it, the seed saved with the\n"
    "                   options of --options\n"
    "  --wad PATH       the WAD (default DOOM.WAD, any case)\n"
    "  --default PATH   the configuration whose list holds the original part of\n"
    "                   every thing (default DEFAULT.MXL, any case)\n"
    "  --options PATH   take the options and the part list from this\n"
    "                   configuration file, as the load dialog's Read does;\n"
    "                   without it every part is on with weight 1 and every\n"
    "                   option off\n"
    "  --weights PATH   then import a Varisel weight file into the part list\n"
    "  --out PATH       write a randomized copy of the WAD to PATH; the WAD\n"
    "                   stays as it is\n"
    "  --pwad PATH      write a patch WAD to PATH holding every map with its\n"
    "                   randomized things, to be played over the untouched WAD\n"
    "  --fit            fit mode for this run: no changed monster or solid\n"
    "                   thing is put where it cannot stand\n"
    "  --from-original  start from the maps as the default configuration\n"
    "                   recorded them (a HUGE file: whole; a TINY file: their\n"
    "                   parts), not as the WAD holds them now; on by default\n"
    "                   when it is HUGE, or as --options saved it\n"
    "  --no-from-original  randomize the maps as the WAD holds them now\n"
    "  --balance        balance mode for this run: each map's monster strength,\n"
    "                   health, armour and ammunition, per skill, stay within\n"
    "                   10% of the map as it was\n"
    "  --force          run although the default configuration does not fit\n"
    "                   the WAD's maps\n"
    "\n"
    "Without --out or --pwad the WAD is rewritten in place. --out and --pwad\n"
    "write beside PATH first and replace it only when complete. The names of\n"
    "the maps changed and the counts of the randomized things are printed at\n"
    "the end: a DOOM II WAD (every map marker MAPnn) names its maps by their\n"
    "markers, any other WAD numbers them E1M1, E1M2, ... by their order.\n"
    "\n"
    "A weight file (--weights) is a text of lines \"KEYWORD value\", such as\n"
    "\"IMP 2.5\"; a line whose first character is not a capital letter, and\n"
    "anything after ';', is a comment. Value 0 (or none) turns the part off;\n"
    "any other value turns it on with weight value x 10, at least 1 and at\n"
    "most 30 (so 0.1 to 3 spans the scale). Every part the file does not\n"
    "list is off; of two lines for one part the last wins; a line whose\n"
    "keyword is none of these is ignored with a warning. Keywords:\n"
    "  HUMAN SERGEANT IMP DEMON SPECTRE BARON CACODEMN SPIDER CYBORG FLYSKULL\n"
    "  LAUNCHER CHAINGUN SHOTGUN CHAINSAW PLASMA BFG9000 CLIP BULLETS SHELLS\n"
    "  SHELLBOX ROCKET ROCKETS CELLPACK ENERCELL HELMET GARMOR BARMOR POTION\n"
    "  STIMPAK MEDIKIT BLUEBALL BACKPACK INVISO INVULN BERSERK RADSUIT LAVISOR\n"
    "  MAP BARREL\n";

namespace {

// The load dialog reads options only from a configuration file it accepts.
std::string options_problem(const std::string& path) {
  // Returns an empty string when the file can be used, else the whole message for the caller to
  // pass to failure(). Existence is tested first so that a wrong path is reported as a missing
  // file and not as a bad format.
  if (!pc::f_exists(path)) return "cannot open '" + path + "': " + mix::shown_error_text(pc::kErrNoFile);
  // The tests below read mix::cfg.head as this call leaves it. It therefore replaces the head of
  // the default configuration, and whatever run_randomize needs from that one must be taken before
  // it calls here.
  mix::check_file(path, mix::kCheckConfig);
  // An empty or short file would leave the options as they were.
  if (!mix::holds_prefix(path)) return "'" + path + "' is too short to be a configuration file";
  if (!mix::is_classic_magic(mix::cfg.head) && !mix::is_extended_magic(mix::cfg.head)) return "'" + path + "' is not a configuration file";
  // Judged as a signed byte: 1 to 127 pass, while 0 and the byte values 0x80 to 0xFF, which read
  // as -128 to -1, count as not completely saved.
  if (static_cast<int8_t>(mix::cfg.head.saved_flag) < 1) return "'" + path + "' was never saved completely";
  return "";
}

}  // namespace

// Arguments are checked in full before a configuration is read. The settings are then built up in
// the shared mix::cfg in layers, each overriding the one before: default configuration, option
// defaults, --options, --weights, and last the mode flags. Only then is the WAD prepared and the
// run started with a RunRequest. After a successful prepare_run_wad, the run ends either in
// abandon_run_wad or in finish_run_wad.
int run_randomize(int argc, char** argv) {
  const char* verb = "randomize";
  std::string seed_text, wad_path, default_path, options_path, weights_path, out_path, pwad_path;
  bool force = false, fit = false, from_original = false, as_they_are = false, balance = false;
  std::vector<std::string> seeds;
  // --seed goes into a list while the other values go into plain strings. A result other than
  // kDone is returned as it is, including kHelpShown, which run_command_line later turns into a
  // successful exit.
  if (int r = parse_options(verb, argc, argv,
                            {{"--seed", "value", nullptr, &seeds},
                             {"--wad", "value", &wad_path},
                             {"--default", "value", &default_path},
                             {"--options", "value", &options_path},
                             {"--weights", "value", &weights_path},
                             {"--out", "value", &out_path},
                             {"--pwad", "value", &pwad_path},
                             {"--fit", nullptr, nullptr, nullptr, &fit},
                             {"--balance", nullptr, nullptr, nullptr, &balance},
                             {"--from-original", nullptr, nullptr, nullptr, &from_original},
                             {"--no-from-original", nullptr, nullptr, nullptr, &as_they_are},
                             {"--force", nullptr, nullptr, nullptr, &force}});
      r != kDone)
    return r;
  // The list tells a seed that was given from one that was not, which the number alone could not
  // do because 0 is a valid seed. The last one wins: --seed 5 --seed 7 runs with 7.
  bool have_seed = !seeds.empty();
  if (have_seed) seed_text = seeds.back();
  unsigned seed = 0;
  // With --options the decision has to wait, because that file may hold a saved seed; it is taken
  // once read_options has returned.
  if (!have_seed && options_path.empty()) return usage_error(verb, "--seed is required");
  // The upper bound is inclusive, so 9999 is accepted and 10000 refused. It also keeps the number
  // within the 16 bits that the request gives the seed.
  if (have_seed && !parse_number(seed_text, 9999, seed))
    return usage_error(verb, "the seed must be a number from 0 to 9999");
  // Two separate flags are kept so that giving both can be refused, and giving neither leaves the
  // choice to the configuration files.
  if (from_original && as_they_are) return usage_error(verb, "--from-original and --no-from-original exclude each other");
  if (!out_path.empty() && !pwad_path.empty()) return usage_error(verb, "--out and --pwad exclude each other");
  if (wad_path.empty()) wad_path = pc::find_name_any_case("DOOM.WAD");
  if (default_path.empty()) default_path = pc::find_name_any_case("DEFAULT.MXL");
  // At most one of the two is set after the check above. With neither, this refers to an empty
  // string, which stands for rewriting in place and switches off the input check below.
  const std::string& target = !out_path.empty() ? out_path : pwad_path;
  if (!pwad_path.empty() && same_file(pwad_path, wad_path))
    return usage_error(verb, "--pwad names the WAD itself, which the patch would replace");
  // By the file, not by its name: ./DOOM.WAD or a link to it is the WAD too.
  if (!out_path.empty() && same_file(out_path, wad_path))
    return usage_error(verb, "--out names the WAD itself, which stays as it is (leave --out out to rewrite it in place)");
  // The output replaces the file at its path, so it may not be one of the files the run reads.
  // Options that were not given have empty names and are skipped.
  for (const std::string* kept : {&default_path, &options_path, &weights_path})
    if (!target.empty() && !kept->empty() && same_file(target, *kept))
      return usage_error(verb, "'" + target + "' is an input of the run and would be replaced");

  // As at start-up: the default list, then the option defaults.
  mix::config_path = default_path;
  // Also leaves the head of the default configuration in mix::cfg.head, from which its model is
  // read next.
  if (mix::fill_deflist(default_path) != 1) return failure(verb, "'" + default_path + "' is not a configuration file");
  // Must be taken here. Once options_problem has checked the --options file, mix::cfg.head
  // describes that file, and its model could differ from that of the default configuration.
  const bool tiny_default = !mix::is_huge(mix::cfg.head.model);
  mix::set_option_defaults();
  // As the program starts: from the maps as recorded when they are whole.
  mix::cfg.choices.from_original = !tiny_default;
  // Comes after the defaults so that the file's saved choices replace them, and before the flags
  // and weights so that the command line has the last word.
  if (!options_path.empty()) {
    std::string problem = options_problem(options_path);
    if (!problem.empty()) return failure(verb, problem);
    // The saved seed is optional and only fills a gap: with --seed 12 on the command line, a seed
    // in the file is ignored.
    const mix::SavedChoices saved = mix::read_options(options_path);
    if (!have_seed && !saved.seed)
      return usage_error(verb, "--seed is required: '" + options_path + "' holds no seed");
    // The dereference relies on the check just above, which has already returned when neither
    // source gave a seed.
    if (!have_seed) seed = *saved.seed;
  }
  // Storing from_original alone covers both flags: with --no-from-original it is false, which is
  // the value wanted. With neither flag the value from the model or from --options stays.
  if (from_original || as_they_are) mix::cfg.choices.from_original = from_original;
  if (!weights_path.empty()) {
    // Imports into the same part list that --options may have filled, so it has to follow that
    // step; the other way round the options file would overwrite the weights.
    int err = 0;
    std::vector<mix::WeightLine> lines;
    if (!mix::import_weight_file(weights_path, mix::cfg.custom_edit, &lines, err)) {
      if (err == pc::kErrResultTooLarge)
        return failure(verb, "'" + weights_path + "' is longer than a weight file can be (1 MiB); nothing was read");
      return failure(verb, "cannot read '" + weights_path + "': " + mix::shown_error_text(err));
    }
    // A negative slot marks a line whose keyword matches no part. It earns a warning on stderr and
    // does not stop the run.
    for (const mix::WeightLine& l : lines)
      if (l.slot < 0)
        std::fprintf(stderr, "mxl randomize: warning: '%s': %s", mix::terminal_text(weights_path, false).c_str(),
                     mix::unknown_keyword_note(l).c_str());
  }

  // These flags can only switch a mode on. A mode that the --options file saved as on stays on
  // when its flag is absent.
  if (fit) mix::option_set(mix::cfg.options_edit, mix::kFitMode);
  if (balance) mix::option_set(mix::cfg.options_edit, mix::kBalanceMode);

  // Once this has been prepared, each early return below has to call abandon_run_wad first; a new
  // exit added before finish_run_wad must do the same.
  RunWad rw;
  std::string problem = prepare_run_wad(rw, verb, wad_path, out_path, pwad_path, force, default_path, true);
  if (!problem.empty()) return failure(verb, problem);

  // The swap moves whole records; a TINY file keeps only parts, so its
  // restore would leave every swapped record where the swap put it.
  if (tiny_default && mix::swap_requested(mix::cfg.options_edit))
    std::fprintf(stderr,
                 "mxl %s: warning: the requested-items swap is on and '%s' is TINY: a restore from it cannot undo "
                 "the swap (a HUGE file made with 'mxl init' before the run can)\n",
                 verb, shown(default_path).c_str());

  // The run takes its seed, path and starting point from this request, while the options and part
  // list stay in mix::cfg. A from_original that is unset counts as false, meaning the maps as the
  // WAD holds them now.
  mix::RunRequest request;
  request.seed = static_cast<uint16_t>(seed);
  request.config_path = default_path;
  request.from_original = mix::cfg.choices.from_original.value_or(false);
  const mix::RunResult result = mix::startmixlot(request);
  const mix::RunOutcome outcome = result.outcome;
  // Kept apart from the refusals below because this outcome gets its message here, whereas those
  // bring their own text in result.refusal.
  if (outcome == mix::RunOutcome::EmptyList) {
    abandon_run_wad(rw);
    return failure(verb, "the randomize-from list is empty (every part is off or excluded); nothing was changed");
  }
  if (outcome == mix::RunOutcome::Refused || outcome == mix::RunOutcome::Interrupted) {
    abandon_run_wad(rw);
    return failure(verb, result.refusal);
  }
  int maps = mix::run_map_count();
  // The success messages follow this step, so a run whose output could not be completed never
  // reports a written file.
  if (!finish_run_wad(rw)) return failure(verb, "cannot write '" + rw.target_path + "': " + mix::shown_error_text(pc::last_error()));

  const std::string where = rw.output == Output::InPlace ? wad_path : rw.target_path;
  // Recorded as soon as the file is complete and before the first line of the report. If standard
  // output then fails, mxl_main can still say that the WAD was written.
  note_written("'" + where + "' was " + (rw.output == Output::InPlace ? "rewritten" : "written"));
  std::printf("Randomized %d maps with seed %u into %s%s.\n", maps, seed, shown(where).c_str(),
              rw.output == Output::Patch ? " (patch WAD)" : "");
  // Said only when it made a difference: an untouched WAD prints as it did.
  if (result.maps_taken_back > 0)
    std::printf("Started from the maps as %s recorded them: %u map%s had changed since.\n",
                shown(default_path).c_str(), result.maps_taken_back, result.maps_taken_back == 1 ? "" : "s");
  print_changed_maps(stdout, result);
  print_notes(stdout, result);
  print_counters(stdout, result);
  // Asks the options in force and not the local flag, so the counts also appear when fit mode came
  // from the --options file. The balance report below follows the same rule.
  if (mix::option_on(mix::cfg.options_edit, mix::kFitMode)) {
    std::printf("  %-32s %6u\n", "fit: took their original part", result.fit_originals);
    if (result.fit_unfitted_maps > 0)
      std::printf("  %-32s %6u\n", "fit: maps without usable geometry", result.fit_unfitted_maps);
  }
  if (mix::option_on(mix::cfg.options_edit, mix::kBalanceMode)) print_balance(stdout, result);
  return kDone;
}

}  // namespace mxl
