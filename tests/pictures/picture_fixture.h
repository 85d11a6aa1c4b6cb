// A small map with known things, and what the pictures tests share.
#pragma once
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "support/fatal_catcher.h"
#include "support/map_builder.h"
#include "support/wad_builder.h"

namespace pictest {

inline const std::string kMxl = MXL_PROGRAM;

inline mixtest::RunResult run_mxl(const std::string& dir, const std::string& args) {
  return mixtest::run_program(dir, kMxl, args);
}

// A room of 1024 x 1024 with a line that blocks monsters, and things:
// an Imp that fits, an Imp that crosses the east wall, an Imp outside every
// sector, a blue keycard, player 1's start facing north and a shotgun.
inline const std::vector<mix::ThingRec> kThings = {
    {256, 256, 0, 3001, 7},  {1010, 600, 0, 3001, 7}, {1500, 1500, 0, 3001, 7},
    {768, 768, 0, 5, 7},     {128, 896, 90, 1, 7},    {800, 200, 0, 2001, 7},
};

inline mixtest::MapBuilder fixture_map() {
  mixtest::MapBuilder m;
  int s = m.sector(0, 128);
  m.room(0, 0, 1024, 1024, s);
  m.line(512, 100, 512, 400, s, s, 0x0002);
  return m;
}

// A WAD of the fixture map as E1M1 (and E1M2 with the things moved, when two).
inline void write_fixture_wad(const std::string& path, int maps = 1) {
  mixtest::WadBuilder w;
  mixtest::MapBuilder m = fixture_map();
  m.add_to(w, "E1M1", kThings);
  if (maps > 1) {
    std::vector<mix::ThingRec> other = kThings;
    for (mix::ThingRec& t : other) t.x = static_cast<int16_t>(t.x / 2);
    m.add_to(w, "E1M2", other);
  }
  w.write(path);
}

// The elements below node (at any depth) whose class attribute holds word.
inline void with_class(const tinyxml2::XMLElement* node, const std::string& word,
                       std::vector<const tinyxml2::XMLElement*>& out) {
  for (const tinyxml2::XMLElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* c = e->Attribute("class");
    if (c != nullptr) {
      std::string classes = std::string(" ") + c + " ";
      if (classes.find(" " + word + " ") != std::string::npos) out.push_back(e);
    }
    with_class(e, word, out);
  }
}

}  // namespace pictest
