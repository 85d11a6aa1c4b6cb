// Writes a small starting corpus for every target into <dir>/<target>/:
// WADs of a few maps, TINY and HUGE configurations of them, run inputs that
// pair the two, weight files and terminal bytes. The resource targets start
// from the art sources and MIXLOT.BIN, which the README names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "config/configfile.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "shell/le.h"
#include "support/undo_file.h"
#include "wad/wad.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Header, lumps, directory.
Bytes wad_of(const std::vector<std::pair<std::string, Bytes>>& lumps) {
  Bytes out(12, 0);
  out[0] = 'I', out[1] = 'W', out[2] = 'A', out[3] = 'D';
  std::vector<mix::WadEntry> dir;
  for (const auto& [name, data] : lumps) {
    mix::WadEntry e;
    e.filepos = static_cast<uint32_t>(out.size());
    e.size = static_cast<uint32_t>(data.size());
    for (size_t i = 0; i < name.size() && i < 8; ++i) e.name[i] = name[i];
    dir.push_back(e);
    out.insert(out.end(), data.begin(), data.end());
  }
  mix::put_le32(&out[4], static_cast<uint32_t>(dir.size()));
  mix::put_le32(&out[8], static_cast<uint32_t>(out.size()));
  for (const mix::WadEntry& e : dir) {
    uint8_t raw[mix::kWadEntrySize];
    mix::wad_entry_write(e, raw);
    out.insert(out.end(), raw, raw + sizeof raw);
  }
  return out;
}

Bytes things(const std::vector<uint16_t>& parts) {
  Bytes out;
  int16_t i = 0;
  for (uint16_t p : parts) {
    uint8_t rec[mix::kThingSize];
    mix::thing_write({static_cast<int16_t>(64 * i), static_cast<int16_t>(-32 * i), 90, p, mix::kThingEverySkill}, rec);
    out.insert(out.end(), rec, rec + sizeof rec);
    ++i;
  }
  return out;
}

Bytes maps_wad(int maps) {
  static const std::vector<std::vector<uint16_t>> kParts = {
      {1, 3001, 3004, 2007, 14, 13, 30}, {1, 9, 3005, 2011, 2012, 14, 2, 2035, 58}, {1, 14, 3001, 5, 11}};
  std::vector<std::pair<std::string, Bytes>> lumps;
  for (int m = 0; m < maps; ++m) {
    lumps.push_back({"E1M" + std::to_string(m + 1), {}});
    lumps.push_back({"THINGS", things(kParts[static_cast<size_t>(m) % kParts.size()])});
    lumps.push_back({"LINEDEFS", Bytes(14, 0)});
  }
  return wad_of(lumps);
}

Bytes slurp(const std::string& path) {
  Bytes out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return out;
}

void spit(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

void spit(const std::string& path, const std::string& s) { spit(path, Bytes(s.begin(), s.end())); }

// A literal with its NUL bytes, the terminating one left out.
// Little-endian words, signed or not, as a lump's bytes.
Bytes words(std::initializer_list<int> w) {
  Bytes out;
  for (int v : w) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

// A geometry input: each lump's size, then the lumps.
Bytes geometry_input(const std::vector<Bytes>& lumps) {
  Bytes out;
  for (const Bytes& l : lumps) {
    out.push_back(static_cast<uint8_t>(l.size()));
    out.push_back(static_cast<uint8_t>(l.size() >> 8));
  }
  for (const Bytes& l : lumps) out.insert(out.end(), l.begin(), l.end());
  return out;
}

// A room of 256 x 256 split in two by a line of two sides, its things,
// and with or without its node tree and blockmap.
Bytes room_geometry(bool tree) {
  const Bytes vertexes = words({0, 0, 0, 256, 256, 256, 256, 0, 128, 0, 128, 256});
  // v1, v2, flags, special, tag, right side, left side
  const Bytes linedefs = words({0, 1, 1, 0, 0, 0, -1, 1, 2, 1, 0, 0, 1, -1, 2, 3, 1, 0, 0, 2, -1,
                                3, 0, 1, 0, 0, 3, -1, 4, 5, 4, 0, 0, 4, 5});
  Bytes sidedefs;
  for (int sector : {0, 0, 1, 1, 1, 0}) {
    Bytes side(28, 0);
    Bytes s = words({sector});
    side.insert(side.end(), s.begin(), s.end());
    sidedefs.insert(sidedefs.end(), side.begin(), side.end());
  }
  Bytes sectors;
  for (int ceiling : {128, 64}) {
    Bytes sec = words({0, ceiling});
    sec.resize(26, 0);
    sectors.insert(sectors.end(), sec.begin(), sec.end());
  }
  Bytes nodes, ssectors, segs, blockmap;
  if (tree) {
    // One partition, x = 128 running north: the east half (subsector 0)
    // in front of it, the west half behind.
    nodes = words({128, 0, 0, 256, 0, 256, 128, 256, 0, 256, 0, 128, 0x8000, 0x8001});
    ssectors = words({1, 0, 1, 1});
    // Each subsector's first seg: the east wall's front, the west wall's.
    segs = words({2, 3, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0});
    // Blocks of 128 from the origin, each list led by line 0 as the game's are.
    blockmap = words({0, 0, 2, 2, 8, 13, 18, 23, 0, 0, 3, 4, -1, 0, 2, 3, 4, -1, 0, 0, 1, 4, -1, 0, 1, 2, 4, -1});
  }
  Bytes things;
  const int16_t at[][2] = {{64, 64}, {200, 200}, {20, 128}, {128, 128}, {250, 10}, {-5, 40}};
  const uint16_t parts[] = {3001, 16, 3003, 2035, 7, 2011};
  for (size_t i = 0; i < std::size(parts); ++i) {
    uint8_t rec[mix::kThingSize];
    mix::thing_write({at[i][0], at[i][1], 0, parts[i], mix::kThingEverySkill}, rec);
    things.insert(things.end(), rec, rec + sizeof rec);
  }
  return geometry_input({vertexes, linedefs, sidedefs, sectors, nodes, ssectors, segs, blockmap, things});
}

template <size_t N>
std::string lit(const char (&s)[N]) {
  return std::string(s, N - 1);
}

Bytes run_input(uint8_t flags, uint16_t seed, const Bytes& wad, const Bytes& conf) {
  Bytes out = {flags, static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8),
               static_cast<uint8_t>(wad.size()), static_cast<uint8_t>(wad.size() >> 8)};
  out.insert(out.end(), wad.begin(), wad.end());
  out.insert(out.end(), conf.begin(), conf.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string dir = std::filesystem::absolute(argv[1]).string();
  for (const char* t : {"", "/wad", "/config", "/run", "/weights", "/term", "/undo", "/geometry"})
    mkdir((dir + t).c_str(), 0777);
  // The WADs and configurations are made in a directory of their own, never
  // over a DOOM.WAD where the tool was started.
  std::string work = (std::filesystem::temp_directory_path() / "mixlot-seeds-XXXXXX").string();
  if (mkdtemp(work.data()) == nullptr || chdir(work.c_str()) != 0) {
    std::perror("make_seeds");
    return 1;
  }
  pc::HeadlessBackend screen;
  pc::use_backend(&screen);

  for (int maps : {0, 1, 3, 8, 31}) {
    Bytes wad = maps_wad(maps);
    spit(dir + "/wad/maps" + std::to_string(maps), wad);
    if (maps == 0 || maps == 31) continue;
    // The configurations are written by the program itself, of this WAD.
    spit("DOOM.WAD", wad);
    mix::reset_config();
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
    // Undo files of its map table: the lumps as they are, zeroed, and cut
    // short; the target seals them for the WAD it writes.
    std::vector<mixtest::UndoLump> lumps;
    for (int i = 0; i < mix::wad.map_count; ++i) {
      if (mix::wad.format[static_cast<size_t>(i)] == mix::MapFormat::Udmf) continue;
      const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(i)];
      lumps.push_back({e.filepos, e.size, Bytes(wad.begin() + e.filepos, wad.begin() + e.filepos + e.size)});
    }
    const Bytes whole = mixtest::undo_file_for("DOOM.WAD", lumps);
    for (mixtest::UndoLump& l : lumps) l.bytes.assign(l.size, 0);
    const Bytes zeroed = mixtest::undo_file_for("DOOM.WAD", lumps);
    auto undo_input = [&](uint8_t flags, const Bytes& undo) {
      Bytes out = {flags, static_cast<uint8_t>(wad.size()), static_cast<uint8_t>(wad.size() >> 8)};
      out.insert(out.end(), wad.begin(), wad.end());
      out.insert(out.end(), undo.begin(), undo.end());
      return out;
    };
    const std::string m = std::to_string(maps);
    spit(dir + "/undo/whole" + m, undo_input(7, whole));
    spit(dir + "/undo/zeroed" + m, undo_input(7, zeroed));
    spit(dir + "/undo/unsealed" + m, undo_input(0, zeroed));
    spit(dir + "/undo/cut" + m, undo_input(7, Bytes(zeroed.begin(), zeroed.begin() + zeroed.size() / 2)));
    for (int model : {mix::kSaveTiny, mix::kSaveHuge}) {
      const std::string name = (model == mix::kSaveTiny ? "tiny" : "huge") + std::to_string(maps);
      mix::write_config_file("CONF.MXL", model);
      Bytes conf = slurp("CONF.MXL");
      spit(dir + "/config/" + name, conf);
      for (uint8_t flags : {0x00, 0x01, 0x03, 0x58, 0x79})
        spit(dir + "/run/" + name + "_" + std::to_string(flags), run_input(flags, 1234, wad, conf));
      // The extended file, which a DOOM II slot off asks for.
      mix::cfg.custom_edit[mix::kClassicSlots + 3] = mix::CustomEntry{0, 7};
      mix::write_config_file("CONF.MXL", model);
      mix::cfg.custom_edit[mix::kClassicSlots + 3] = mix::CustomEntry{1, 1};
      Bytes ext = slurp("CONF.MXL");
      spit(dir + "/config/ext_" + name, ext);
      spit(dir + "/run/ext_" + name, run_input(0x01, 77, wad, ext));
    }
    mix::close_wad();
    std::remove("DOOM.WAD");
    std::remove("CONF.MXL");
  }

  spit(dir + "/geometry/room", room_geometry(false));
  spit(dir + "/geometry/room_tree", room_geometry(true));

  spit(dir + "/weights/plain", "; weights\nIMP 1.5\nBARON 0\nSHOTGUN .05 ; light\nCYBORG\nIMP\t\t2\r\n");
  spit(dir + "/weights/long", "HUMAN " + std::string(200, '9') + "\nSERGEANT 3.0\n");

  spit(dir + "/term/keys", lit("\x00\x1b[A\x1bOP\x1b[1;5A\x1b[15~\x1b[Z\x1bx\x1b\x1b\x7f"));
  spit(dir + "/term/mouse", lit("\x00\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<35;12;7M\x1b[M !!\x1b[32;3;4M"));
  spit(dir + "/term/utf8", lit("\x00\xe2\x96\x91\xc3\xa9\xf0\x9f\x98\x80\x1b[[A"));
  spit(dir + "/term/replies", lit("\x00\x1b[?69;2$y\x1bP>|tmux 3.3a\x1b\\\x1bP>|XTerm(3\x1bPx"));
  pc::use_backend(nullptr);
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  std::filesystem::remove_all(work, ec);
  return 0;
}
