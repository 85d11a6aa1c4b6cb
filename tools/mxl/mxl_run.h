// What mxl randomize and mxl restore share: the WAD a run works on (the
// WAD itself, a full copy, or a patch WAD of its maps), the check that a
// configuration fits the WAD, and the printed counters.
#pragma once
#include <cstdio>
#include <string>

#include "engine/run.h"
#include "platform/files.h"

namespace mxl {

enum class Output { InPlace, Copy, Patch };

struct RunWad {
  Output output = Output::InPlace;
  std::string wad_path;     // the WAD named on the command line
  std::string target_path;  // --out or --pwad
  pc::File temp;            // what the engine rewrites until it is put in place
};

// Opens mix::wad on the file the run is to rewrite, with its map table: the
// WAD itself, or a temporary file beside the target holding a full copy
// (Copy) or a patch WAD with every map of the map table (Patch). Returns an
// empty text or what went wrong.
std::string open_run_wad(RunWad& rw);
// The whole preparation of a run: opens the WAD for the output that out_path
// and pwad_path choose, then, unless forced, checks that the configuration
// fits its maps, and warns of maps left out. Returns an empty text, or what
// went wrong (nothing is then left behind).
std::string prepare_run_wad(RunWad& rw, const char* verb, const std::string& wad_path,
                            const std::string& out_path, const std::string& pwad_path, bool force,
                            const std::string& config, bool check_list);
// Puts the temporary file in the target's place; false when that fails
// (the target is then as it was).
bool finish_run_wad(RunWad& rw);
// Removes the temporary file (a run that did not happen).
void abandon_run_wad(RunWad& rw);

// Whether the configuration just read (cfg.sts, the default list) fits the
// WAD's map table: the same number of maps and the same number of records
// in each. Empty when it fits, else the first difference.
std::string fit_problem(const std::string& config_name, const std::string& wad_name, bool check_list);

// What kind of WAD mix::wad (with its map table) is, and how a run names
// its maps: "a DOOM II WAD, its 30 maps named by their markers (MAP01 to
// MAP30)" and the like.
std::string wad_kind();
// "Maps changed:" and the names of the maps whose things the run changed,
// ten to a line.
void print_changed_maps(FILE* to, const mix::RunResult& run);

// The run's notes (the WAD's DEHACKED lump, the maps left as they are),
// one line each.
void print_notes(FILE* to, const mix::RunResult& run);
// The maps of mix::wad by format: "36 DOOM, 0 Hexen-format, 0 UDMF".
std::string maps_by_format();

// The 21 run counters with their labels.
void print_counters(FILE* to, const mix::RunResult& run);

// Balance mode: how close each map came to the totals it was read with,
// and why a total that stayed out could not be met.
void print_balance(FILE* to, const mix::RunResult& run);

// True when both paths name one existing file.
bool same_file(const std::string& a, const std::string& b);

// "--seed" and the like: a whole number from 0 to max, digits only.
bool parse_number(const std::string& text, unsigned max, unsigned& value);

}  // namespace mxl
