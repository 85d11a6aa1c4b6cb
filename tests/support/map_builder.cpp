/*
 * Collects sectors, shared vertexes and lines, and encodes them as the binary lumps of a map.
 * Lines refer to sectors by the numbers handed out when these were added, so sectors come first.
 * The encoders only read what was collected, so the same map can go into a WAD or straight through
 * the decoder.
 */
#include "support/map_builder.h"

#include <gtest/gtest.h>

namespace mixtest {

namespace {
// Low byte first, keeping the low 16 bits: -2 becomes FE FF.
void put16(std::vector<uint8_t>& v, int x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
}  // namespace

int MapBuilder::sector(int16_t floor, int16_t ceiling) {
  sectors_.emplace_back(floor, ceiling);
  return static_cast<int>(sectors_.size()) - 1;
}

int MapBuilder::vertex(int x, int y) {
  // Lines that meet at a point share one vertex, as equal coordinates give back the number already
  // in use.
  for (size_t i = 0; i < vertexes_.size(); ++i)
    if (vertexes_[i] == std::make_pair(x, y)) return static_cast<int>(i);
  vertexes_.emplace_back(x, y);
  return static_cast<int>(vertexes_.size()) - 1;
}

int MapBuilder::line(int x1, int y1, int x2, int y2, int front, int back, uint16_t flags) {
  lines_.push_back(Line{vertex(x1, y1), vertex(x2, y2), front, back, flags});
  return static_cast<int>(lines_.size()) - 1;
}

// Needs x0 < x1 and y0 < y1; with a pair swapped the walls would face outwards.
void MapBuilder::room(int x0, int y0, int x1, int y1, int s) {
  line(x0, y0, x0, y1, s);
  line(x0, y1, x1, y1, s);
  line(x1, y1, x1, y0, s);
  line(x1, y0, x0, y0, s);
}

std::vector<uint8_t> MapBuilder::vertexes() const {
  std::vector<uint8_t> out;
  for (auto [x, y] : vertexes_) {
    put16(out, x);
    put16(out, y);
  }
  return out;
}

// One sidedef per side, in line order: front, then back.
std::vector<uint8_t> MapBuilder::linedefs() const {
  std::vector<uint8_t> out;
  // This numbering must match the order in which sidedefs() writes its records. A one-sided, a
  // two-sided and a one-sided line get sides 0, then 1 and 2, then 3.
  int side = 0;
  for (const Line& l : lines_) {
    put16(out, l.v1);
    put16(out, l.v2);
    // The two-sided flag follows from back, so callers need not pass it.
    put16(out, l.flags | (l.back >= 0 ? 0x0004 : 0));
    put16(out, 0);
    put16(out, 0);
    put16(out, side++);
    put16(out, l.back >= 0 ? side++ : 0xFFFF);
  }
  return out;
}

std::vector<uint8_t> MapBuilder::sidedefs() const {
  std::vector<uint8_t> out;
  auto side = [&](int sector) {
    put16(out, 0);
    put16(out, 0);
    // Three texture names of eight bytes, each a "-" padded with zeros, which means no texture.
    for (int i = 0; i < 24; ++i) out.push_back(i % 8 == 0 ? '-' : 0);
    put16(out, sector);
  };
  for (const Line& l : lines_) {
    side(l.front);
    if (l.back >= 0) side(l.back);
  }
  return out;
}

std::vector<uint8_t> MapBuilder::sectors() const {
  std::vector<uint8_t> out;
  for (auto [floor, ceiling] : sectors_) {
    put16(out, floor);
    put16(out, ceiling);
    // Room for the two flat names of eight bytes; the whole record comes to 2 + 2 + 16 + 2 + 2 + 2
    // = 26 bytes.
    for (int i = 0; i < 16; ++i) out.push_back(0);
    put16(out, 160);
    put16(out, 0);
    put16(out, 0);
  }
  return out;
}

WadBuilder& MapBuilder::add_to(WadBuilder& w, const std::string& marker, const std::vector<mix::ThingRec>& things) const {
  return w.map(marker, things)
      .lump("LINEDEFS", linedefs())
      .lump("SIDEDEFS", sidedefs())
      .lump("VERTEXES", vertexes())
      .lump("SECTORS", sectors());
}

mix::MapGeometry MapBuilder::geometry() const {
  // The lumps below hold pointers into these vectors, which must therefore live until the decoding
  // is done.
  std::vector<uint8_t> v = vertexes(), l = linedefs(), s = sidedefs(), sec = sectors();
  mix::MapLumps lumps;
  lumps.vertexes = {v.data(), v.size(), true};
  lumps.linedefs = {l.data(), l.size(), true};
  lumps.sidedefs = {s.data(), s.size(), true};
  lumps.sectors = {sec.data(), sec.size(), true};
  mix::MapGeometry g;
  std::string problem = mix::decode_geometry(lumps, g);
  // A failed expectation does not stop here: the caller still gets g, however far it was filled.
  EXPECT_EQ(problem, "");
  return g;
}

}  // namespace mixtest
