// A play directory and a headless console for running the program's top in
// this process: start-up, the main menu loop and shut-down.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "support/wad_builder.h"

namespace toptest {

// A small WAD of two maps whose things every group of the catalogue meets.
mixtest::WadBuilder small_wad();
// Two maps, each a 32 x 32 closet (where only the smallest blocking things
// fit) beside a hall, with things in both: fit mode changes their runs.
mixtest::WadBuilder closet_wad();
// A TINY configuration whose default list holds these Parts.
std::vector<uint8_t> tiny_config(const std::vector<uint16_t>& parts);
// The Parts of every THINGS record of a WAD, map after map.
std::vector<uint16_t> wad_parts(const std::vector<uint8_t>& wad);

// What f writes to standard output; standard output is given back however
// f ends.
std::string stdout_of(const std::function<void()>& f);

// Script steps as a person makes them, with time between: a key or a click
// that came at once would be taken by the waits that drop keys typed ahead.
// The pause outlasts the few polls any step of the program makes on its own.
struct Person {
  static constexpr int kGapMs = 200;
  pc::HeadlessBackend& hb;
  Person& key(uint8_t k) {
    hb.pause(kGapMs).key(k);
    return *this;
  }
  Person& scan(uint8_t code) {
    hb.pause(kGapMs).scan(code);
    return *this;
  }
  Person& click(int col, int row, uint16_t button = 1) {
    press(col, row, button);
    hb.pause(20).release(col, row, button);
    return *this;
  }
  // The button held on a cell: the script ends with it down.
  Person& press(int col, int row, uint16_t button = 1) {
    hb.pause(kGapMs).press(col, row, button);
    return *this;
  }
  Person& wait() {
    hb.pause(kGapMs);
    return *this;
  }
};

class Session : public ::testing::Test {
 protected:
  mixtest::ScratchDir dir;
  pc::HeadlessBackend hb;
  uint64_t live_at_start = 0;
  Person user{hb};

  // Every global of the program back at its start; the play directory holds
  // the built MIXLOT.BIN, small_wad() as DOOM.WAD and its DEFAULT.MXL.
  void SetUp() override;
  void TearDown() override;

  // The whole program, as main runs it; "-FILEIT" turns the log on.
  int run_program(const std::vector<std::string>& args = {"mixlot", "-FILEIT"});
  // Start-up up to the main menu loop, without the title and the box: the
  // loaded files, a 50-row console, the pointer set up, the bars' state.
  void start_to_loop();
  // What start_to_loop took, given back (shut-down steps 1 to 5).
  void release();

  std::string log_text() const;
  // The bytes of an image (index entry) in the built MIXLOT.BIN.
  std::vector<uint8_t> image(int entry) const;
  // Whether the console (or, with shown, the last frame the backend showed)
  // holds that image with its top left corner at (left, top).
  bool shows(int entry, int left, int top, bool shown = false) const;
};

}  // namespace toptest
