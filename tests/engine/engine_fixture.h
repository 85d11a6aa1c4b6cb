// What the engine tests share: a scratch directory with a headless console,
// the engine's state put back to its start, synthetic WADs and lists.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/run.h"
#include "platform/headless.h"
#include "support/wad_builder.h"
#include "wad/wad.h"

namespace engtest {

class EngineTest : public ::testing::Test {
 protected:
  mixtest::ScratchDir dir;
  pc::HeadlessBackend screen;
  uint64_t live_at_start = 0;
  void SetUp() override;
  // Every block taken is given back, the WAD is closed.
  void TearDown() override;

  // Writes the WAD as DOOM.WAD and opens it with its map table.
  void use_wad(const mixtest::WadBuilder& b);
  // DOOM.WAD as a copy of this one (an installed IWAD), opened with its map
  // table, and DEFAULT.MXL (TINY) made of it and loaded.
  void use_wad_copy(const std::string& path);
  // The records of map i (of the map table) as the file holds them now.
  std::vector<mix::ThingRec> map_things(int i, const std::string& file = "DOOM.WAD") const;
  // Runs mixlot over maps 0..last in order, from E1M1.
  void randomize_maps(int last);
};

// A whole file, read in one piece.
std::vector<uint8_t> whole_file(const std::string& path);

// Records with the given Parts, each at its own place (x = 64 i,
// y = -32 i, angle 90, bits 7).
std::vector<mix::ThingRec> things(std::initializer_list<uint16_t> parts);
std::vector<mix::ThingRec> things(const std::vector<uint16_t>& parts);
std::vector<uint16_t> parts_of(const std::vector<mix::ThingRec>& recs);

// Replaces the default list (a block of the program's allocator).
void set_defaultlist(const std::vector<uint16_t>& parts);
// Every custom slot off except the Parts given, with their weights.
void only_parts(std::initializer_list<std::pair<uint16_t, uint8_t>> parts);
int slot_of(uint16_t part);

// The generator's state after n more draws from state s (an independent
// statement of the generator).
uint32_t lcg_after(uint32_t s, uint64_t n);

// A run as the pages ask for it (nav, config_path, restore_mode), on the
// run screen; its result stays in last_run.
mix::RunOutcome start_run();
extern mix::RunResult last_run;

// The status line's 38 cells as text.
std::string status_line();
// The debug log as written (UTF-8).
std::string log_text();

}  // namespace engtest
