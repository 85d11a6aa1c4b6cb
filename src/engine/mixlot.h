// One map's work: the seven passes of a randomizing run, the restore of a
// restoring run, and what both count and log.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "engine/balance.h"
#include "engine/run_view.h"
#include "wad/wad.h"

namespace mix {

// State of the run in progress. Counters and record numbers are 32-bit, so a
// run over big maps never wraps them.
struct RunState {
  uint16_t seed = 0;  // the run's seed; fit mode's generators start from it
  uint16_t episode = 1;
  uint16_t mapnum = 1;
  uint32_t recbase = 0;  // records of the maps already done in this run
  RunStats runstats{};
  int config_handle = -1;  // the configuration file, open during a run
  // Fit mode: records that took their original Part, maps whose geometry
  // could not be used.
  uint32_t fit_originals = 0;
  uint32_t fit_unfitted_maps = 0;
  // Balance mode: how each map came out, in the order of the run.
  std::vector<MapBalance> balance;
  // A DOOM II WAD names its maps by their markers and has no ExMy boss
  // rules; set by the run driver for the whole run.
  bool doom2 = false;
  uint32_t slot = 0;      // map-table slot of the map in hand
  std::vector<bool> changed;  // [k]: the run changed the things of slot k
  // What the run said of the WAD and of the maps it left as they are, one
  // line each, as the debug log has them.
  std::vector<std::string> notes;
  // What a randomizing run starts each map from before its passes: the map
  // as the WAD holds it, the configuration file's saved block of it (read
  // at recorded_at), or its records with the default list's Parts.
  enum class Start : uint8_t { AsItIs, SavedBlock, DefaultList } start = Start::AsItIs;
  uint64_t recorded_at = 0;
  uint32_t maps_taken_back = 0;  // maps whose start differed from the WAD
};
extern RunState runstate;
void reset_run_state();

// The name a run gives map-table slot k: on a DOOM II WAD its marker,
// otherwise E<e>M<m> counted by order from E1M1.
std::string map_name(int slot, bool doom2);
// The name of the map in hand, as the status line and the debug log show it.
std::string current_map_name();

// Whether a record of this Part (with its catalogue group) keeps its Part
// and its place through every pass: the protected groups, and on a DOOM II
// WAD the Icon of Sin's spawn spots, brain and shooter (87, 88, 89), without
// which MAP30 cannot be finished.
bool protected_part(uint16_t part, uint16_t group);

// Bits 7..0 as eight '1'/'0' characters; one static buffer, overwritten by
// the next call.
const char* bits_string(uint16_t bits);

// Randomizes the map whose THINGS lump the entry names and writes it back
// in place; advances episode, mapnum and recbase. Its passes, in order, each
// over the one struct of the map's work (MapWork in mixlot.cpp):
//   begin_map              reads the lump, takes the map's boss rule and its
//                          place in the default list
//   randomize_walk         complete randomization, retain scan and
//                          randomization factor, fused in one walk (each
//                          decides a record by that record alone); counts
//                          player starts and bosses when no maxima are set
//   maximum_scan           records past a category's maximum are drawn anew
//   boss_and_marine_check  second player starts drawn anew, a boss map's
//                          boss topped up
//   requested_items_swap   requested keys and starts trade places with
//                          teleporter destinations
//   balance_pass           balance mode only: changed records drawn again
//                          until the map's totals are near its own
//   fit_scan_pass          fit mode only: things that cannot stand trade
//                          Parts or take their originals
//   count_and_write        runstats, the debug table, the changed bit, the
//                          lump written back
void mixlot(const WadEntry& entry);

// Writes the map back as mode says (SavedBlock: the block read from the
// open configuration file; DefaultList: the default list's Parts); advances
// like mixlot. Draws no random numbers.
void restore_map(const WadEntry& entry, const StsEntry& sts, RestoreMode mode);

// Why a run leaves map slot k as it is (a UDMF map; a Hexen-format map
// whose THINGS size fits no record, or one a restore without a saved block
// has no types for): the status line's text after the map's name, with the
// note for the log and the summary in note; nullptr for a map the run works
// on.
const char* map_left_alone(int k, bool restoring, RestoreMode mode, std::string& note);
// Leaves the map as it is: the status line and the note say so; advances
// like mixlot.
void leave_map(const WadEntry& entry, const char* status, const std::string& note);
// Adds a line to the run's notes and the debug log.
void add_note(const std::string& note);

// Pieces shared with tests and the run driver.
// The original Part of record i of the current map: the default list's
// entry, or, past the list's end, the Part the record had as read.
uint16_t original_part(uint32_t i, uint16_t as_read);
// Counts n records of this Part and group into runstats.
void count_part(uint16_t part, uint16_t group, uint32_t n);
// The debug table line of record i (before and after).
std::string table_line(uint32_t i, const ThingRec& before, const ThingRec& after);
// The status line of the run's view: the map's name followed by rest.
void show_status(const char* rest);

}  // namespace mix
