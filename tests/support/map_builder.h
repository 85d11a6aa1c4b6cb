// Small hand-made maps: sectors, lines and their lumps, for the fit tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/wad_builder.h"
#include "wad/geometry.h"

namespace mixtest {

class MapBuilder {
 public:
  int sector(int16_t floor, int16_t ceiling);
  // A line from (x1, y1) to (x2, y2): front is the right side. back -1 makes
  // it one-sided. Returns its number.
  int line(int x1, int y1, int x2, int y2, int front, int back = -1, uint16_t flags = 0);
  // The four walls of a box, drawn clockwise so that the inside is in front.
  void room(int x0, int y0, int x1, int y1, int sector);

  std::vector<uint8_t> vertexes() const;
  std::vector<uint8_t> linedefs() const;
  std::vector<uint8_t> sidedefs() const;
  std::vector<uint8_t> sectors() const;
  // A map of a WAD: marker, THINGS, then the four geometry lumps.
  WadBuilder& add_to(WadBuilder& w, const std::string& marker, const std::vector<mix::ThingRec>& things) const;
  // The decoded geometry (fails the test when it does not decode).
  mix::MapGeometry geometry() const;

 private:
  struct Line {
    int v1, v2, front, back;
    uint16_t flags;
  };
  int vertex(int x, int y);
  std::vector<std::pair<int, int>> vertexes_;
  std::vector<Line> lines_;
  std::vector<std::pair<int16_t, int16_t>> sectors_;
};

}  // namespace mixtest
