// The fit pass of a randomizing run in fit mode: a changed monster or solid
// thing that cannot stand where its record is trades Parts with a record of
// the same map, or takes its original Part back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wad/wad.h"

namespace mix {

struct FitTally {
  uint32_t misfits = 0;    // records met that did not fit
  uint32_t exchanged = 0;  // ... that traded Parts with a partner
  uint32_t originals = 0;  // ... that took their original Part
};

// The pass over one map's records (things, count records) in memory, given
// the geometry of the map and every record's original Part. Draws only from
// its own generator, seeded with fit_seed.
class FitMap;
FitTally fit_records(const FitMap& map, uint8_t* things, const std::vector<uint16_t>& originals, uint32_t fit_seed);

// The seed of the fit pass's generator for a run's seed and a map's place
// in the map table.
uint32_t fit_seed(uint16_t run_seed, int map_slot);

// The whole pass of the map in slot k of the map table in a run with this
// seed: reads the map's geometry and runs fit_records. False when the geometry is missing or
// damaged (the records are then as they were; problem says why).
bool fit_scan(int k, uint16_t run_seed, uint8_t* things, const std::vector<uint16_t>& originals, FitTally& tally, std::string& problem);

// One thing of a map that does not fit where it stands.
struct MisfitThing {
  uint32_t index = 0;  // record number in the map, from 0
  ThingRec rec;
  uint8_t why = 0;  // a Misfit
};

// The things of map slot k, as its THINGS lump holds them now, that do not
// fit; with only_changed, only records whose Part differs from changed_from
// (one Part per record). False when the map's geometry or lump cannot be
// used (problem says why). Threads may check maps of the open WAD at once:
// each keeps its own last map.
bool map_misfits(int k, std::vector<MisfitThing>& out, std::string& problem, uint32_t& records,
                 const std::vector<uint16_t>* changed_from = nullptr);

}  // namespace mix
