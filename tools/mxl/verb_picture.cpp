// mxl show and mxl report: pictures of a WAD's maps, before and after a run.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/fit.h"
#include "engine/mixlot.h"
#include "engine/thingsize.h"
#include "mxl_run.h"
#include "picture.h"
#include "platform/files.h"
#include "shell/le.h"
#include "verbs.h"
#include "wad/geometry.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace mxl {

// Turns the things and lines of a WAD's maps into one SVG picture or an HTML page of them all.
// Both verbs go through take_request, which parses and checks the command line and has gather fill
// two lists, the maps now and, if asked for, the maps before. The lists run parallel in the order
// of the WAD's map table, and everything later pairs maps by index. drawings_of then makes one or
// two drawings of a map, and write_whole puts the finished text in place. The open WAD is the
// global mix::wad, so gather finishes with one before it opens the next.
const char kShowHelp[] =
    "Usage: mxl show --map NAME --out FILE.svg [--wad PATH] [--before PATH]\n"
    "                [--seed N]\n"
    "\n"
    "Draws one map as an SVG picture: its lines to scale (one-sided lines\n"
    "dark, two-sided light, lines that block monsters dashed) and each thing\n"
    "as a symbol by its kind, with the things that cannot stand where they\n"
    "are outlined in red. With --before the map is drawn twice, side by side:\n"
    "as it was and as it is, each with the counts of its things by kind.\n"
    "\n"
    "  --map NAME     the map (E1M1, MAP07, or its place: 3)\n"
    "  --out FILE     the picture to write (replaced whole when it exists)\n"
    "  --wad PATH     the WAD (default DOOM.WAD, any case); only read\n"
    "  --before PATH  the map as it was: a WAD, or a HUGE configuration file\n"
    "                 made from this WAD (DEFAULT.MXL, say); only read\n"
    "  --seed N       the seed of the run, for the title\n";

const char kReportHelp[] =
    "Usage: mxl report --out FILE.html [--wad PATH] [--before PATH] [--map NAME]\n"
    "                  [--seed N]\n"
    "\n"
    "Writes one HTML page for a whole WAD: a table of every map (its things,\n"
    "monsters, things that cannot stand where they are and, with --before,\n"
    "records changed) and each map's pictures, as mxl show draws them. The\n"
    "page needs nothing from elsewhere: any browser opens it.\n"
    "\n"
    "  --out FILE     the page to write (replaced whole when it exists)\n"
    "  --wad PATH     the WAD (default DOOM.WAD, any case); only read\n"
    "  --before PATH  the maps as they were: a WAD, or a HUGE configuration\n"
    "                 file made from this WAD; only read\n"
    "  --map NAME     only this map (E1M1, MAP07, or its place: 3)\n"
    "  --seed N       the seed of the run, for the titles\n";

namespace {

// One map as a picture needs it.
struct MapData {
  std::string name;
  // The raw bytes are kept beside the decoded things because records_changed compares them
  // directly.
  std::vector<uint8_t> lump;  // the THINGS lump as read
  std::vector<mix::ThingRec> things;
  std::unique_ptr<mix::MapGeometry> geometry;  // null when its lines cannot be used
  std::string problem;                         // why not
  // Runs parallel to things once find_misfits has been called. It is all false when there was no
  // geometry to test against, so a count of 0 can also mean that nothing was tested.
  std::vector<bool> misfit;
  size_t record = mix::kThingSize;  // bytes of one THINGS record
  bool present = true;               // false: a map the file holds no record of
};

// The records of a THINGS lump of DOOM's 10-byte layout, or Hexen's 20-byte
// one (tid, x, y, z, angle, type, flags, special, args).
std::vector<mix::ThingRec> records_of(const std::vector<uint8_t>& lump, size_t record) {
  std::vector<mix::ThingRec> out;
  // A record size of 0 would divide by zero in the reserve below and keep the loop from advancing.
  if (record == 0) return out;
  out.reserve(lump.size() / record);
  // Bytes at the end that do not make a whole record are left out: 25 bytes of 10-byte records
  // give those at 0 and 10.
  for (size_t at = 0; at + record <= lump.size(); at += record) {
    const uint8_t* p = lump.data() + at;
    if (record == mix::kHexenThingSize) {
      mix::ThingRec t;
      // The coordinates are signed, so the cast is needed to turn 0xFFF0 into -16. The offsets
      // skip the tid at 0 and the z at 6, which a picture does not use.
      t.x = static_cast<int16_t>(mix::le16(p + 2));
      t.y = static_cast<int16_t>(mix::le16(p + 4));
      t.rot = mix::le16(p + 8);
      t.part = mix::le16(p + 10);
      t.bits = mix::le16(p + 12);
      out.push_back(t);
    } else {
      out.push_back(mix::thing_read(p));
    }
  }
  return out;
}

// Which things do not fit in the geometry they are drawn in.
void find_misfits(MapData& m, const mix::MapGeometry* geometry) {
  // Every thing starts as fitting, so the flags have the right length even when the function
  // returns early for want of geometry.
  m.misfit.assign(m.things.size(), false);
  if (geometry == nullptr) return;
  // Built once for the map and shared by all its things.
  mix::FitMap fit(*geometry);
  for (size_t i = 0; i < m.things.size(); ++i) {
    const mix::ThingSize* size = mix::thing_size(m.things[i].part);
    // A part with no known size cannot be tested and keeps its false.
    if (size != nullptr) m.misfit[i] = mix::fit_check(fit, *size, m.things[i].x, m.things[i].y) != mix::Misfit::None;
  }
}

// Every map of the open WAD (mix::wad), or the one at only.
std::string read_maps(const std::string& path, std::vector<MapData>& maps, int only = -1) {
  maps.clear();
  const bool doom2 = mix::doom2_wad();
  mix::GeometryBuffers buffers;
  for (int k = 0; k < mix::wad.map_count; ++k) {
    MapData m;
    m.name = mix::map_name(k, doom2);
    // A map that was not asked for still gets an entry, holding just its name. That keeps list
    // indexes equal to map table indexes, and the list's size equal to the WAD's map count, which
    // gather compares.
    if (only >= 0 && k != only) {
      maps.push_back(std::move(m));
      continue;
    }
    const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(k)];
    m.lump.resize(e.size);
    // A failed read gives up the whole list, not just this map; the caller still has to close the
    // WAD.
    if (!pc::f_read_exact(mix::wad.handle, m.lump.data(), e.size, e.filepos))
      return "cannot read '" + path + "'";
    // The record size must be known before the lump is decoded, and it differs between DOOM and
    // Hexen maps.
    m.record = mix::thing_size_of(k);
    m.things = records_of(m.lump, m.record);
    auto g = std::make_unique<mix::MapGeometry>();
    m.problem = mix::wad.format[static_cast<size_t>(k)] == mix::MapFormat::Udmf
                    ? "a UDMF map, whose lines and things are text"
                    : mix::read_map_geometry(k, buffers, *g);
    // The geometry is kept only when there was no problem. The null pointer left otherwise is what
    // find_misfits and drawings_of test for.
    if (m.problem.empty()) m.geometry = std::move(g);
    find_misfits(m, m.geometry.get());
    maps.push_back(std::move(m));
  }
  return "";
}

// The map of the open WAD called name (its name as a run gives it, its
// marker, or its place from 1), or -1.
int find_map(const std::string& name) {
  const bool doom2 = mix::doom2_wad();
  for (int k = 0; k < mix::wad.map_count; ++k) {
    const std::array<char, 8>& mk = mix::wad.marker[static_cast<size_t>(k)];
    // A marker of eight characters fills its array without a zero byte, so its length has to be
    // bounded.
    const std::string marker(mk.data(), strnlen(mk.data(), mk.size()));
    if (strcasecmp(name.c_str(), mix::map_name(k, doom2).c_str()) == 0 ||
        (!marker.empty() && strcasecmp(name.c_str(), marker.c_str()) == 0))
      return k;
  }
  // Names and markers are tried first for every map, and a number counts as a place only when none
  // matched. "3" then gives index 2, while 0 and places past the last map are refused.
  unsigned place = 0;
  if (parse_number(name, 9999, place) && place >= 1 && static_cast<int>(place) <= mix::wad.map_count)
    return static_cast<int>(place) - 1;
  return -1;
}

// Missing covers any file that cannot be opened, and gather also uses it as the starting value
// when no --before was given. The two configuration kinds are kept apart because a TINY file has
// no positions to draw.
enum class FileKind { Missing, Wad, HugeConfig, TinyConfig, Other };

// Reads just six bytes: the four of the magic and the two after it. A WAD is recognised from four,
// but a configuration file needs all six.
FileKind kind_of_file(const std::string& path) {
  int h = pc::f_open(path, pc::OpenMode::Read);
  if (h < 0) return FileKind::Missing;
  uint8_t head[6] = {};
  long n = pc::f_read(h, head, sizeof head);
  pc::f_close(h);
  if (n >= 4 && (std::memcmp(head, "IWAD", 4) == 0 || std::memcmp(head, "PWAD", 4) == 0)) return FileKind::Wad;
  // The lowest bit of the byte after the magic decides the model: set means HUGE, clear means
  // TINY.
  if (n == 6 && (std::memcmp(head, "Mv30", 4) == 0 || std::memcmp(head, "Mv31", 4) == 0)) return (head[4] & 1) ? FileKind::HugeConfig : FileKind::TinyConfig;
  return FileKind::Other;
}

// The maps as a HUGE configuration file recorded them, one section per map
// of the WAD's map table; the lines are the WAD's own.
std::string read_huge_maps(const std::string& path, const std::vector<MapData>& now, std::vector<MapData>& maps) {
  pc::File f = pc::File::open(path, pc::OpenMode::Read);
  if (!f) return "cannot open '" + path + "'";
  // Reading the prefix here serves as a test that the file is long enough; the values themselves
  // come from fill_deflist.
  std::vector<uint8_t> prefix(mix::kPrefixSize);
  const long long length = pc::f_length(f.get());
  if (!pc::f_read_exact(f.get(), prefix.data(), prefix.size(), 0))
    return "'" + path + "' is too short for a configuration file";
  // The section table as the configuration reader takes it, classic or
  // extended; a classic file covers the first 30 maps of a WAD of more.
  f.close();
  // This replaces the contents of mix::cfg, from which covered_maps, sts_of and sections_at answer
  // below.
  if (mix::fill_deflist(path) != 1) return "'" + path + "' is not a configuration file";
  f = pc::File::open(path, pc::OpenMode::Read);
  if (!f) return "cannot open '" + path + "'";
  int recorded = 0;
  // Counts the sections from the start, and the first one of zero size ends the count.
  while (recorded < static_cast<int>(mix::covered_maps()) && mix::sts_of(static_cast<uint32_t>(recorded)).recsize != 0)
    ++recorded;
  // For a WAD of 32 maps a classic file must record 30 and an extended one 32; for a WAD of 20
  // maps either must record 20. Any other count means that sections and maps cannot be paired by
  // position.
  const int want = mix::cfg.extended || now.size() < 30 ? static_cast<int>(now.size()) : 30;
  if (recorded != want)
    return "'" + path + "' records " + std::to_string(recorded) + " maps, the WAD has " + std::to_string(now.size());
  // The sections are read back to back in table order, so one running offset finds each of them.
  // It is 64 bits wide, so adding a 32-bit size does not wrap in the test below.
  uint64_t at = mix::sections_at();
  maps.clear();
  for (int k = 0; k < recorded; ++k) {
    const uint32_t size = mix::sts_of(static_cast<uint32_t>(k)).recsize;
    MapData m;
    m.name = now[static_cast<size_t>(k)].name;
    // Tested before the lump is resized, so a size that the file cannot hold does not lead to a
    // large allocation.
    if (length < 0 || at + size > static_cast<uint64_t>(length))
      return "'" + path + "' is shorter than its section table says";
    m.lump.resize(size);
    if (!pc::f_read_exact(f.get(), m.lump.data(), size, at)) return "cannot read '" + path + "'";
    at += size;
    // The record size and the lines come from the WAD's map at the same index. With --map the
    // other entries in now were never read and have no lines, but only the chosen map is shown.
    m.record = now[static_cast<size_t>(k)].record;
    m.things = records_of(m.lump, m.record);
    find_misfits(m, now[static_cast<size_t>(k)].geometry.get());
    maps.push_back(std::move(m));
  }
  // A classic file holds the first 30 maps of a WAD of more.
  for (size_t k = maps.size(); k < now.size(); ++k) {
    // These entries keep the list as long as now, so that before[k] is valid for every map;
    // present tells callers not to use them.
    MapData m;
    m.name = now[k].name;
    m.present = false;
    maps.push_back(std::move(m));
  }
  return "";
}

// Opens a WAD that is only read, with its map table.
std::string open_for_reading(const std::string& path, bool journal) {
  // An empty result means that the WAD is open with its map table read and that the caller must
  // close it. On an error it is not left open.
  if (!pc::f_exists(path)) return "cannot open '" + path + "'";
  mix::open_wad(path, mix::WadAccess::ReadOnly);
  if (journal) {
    // The things as a finished run left them: a run killed half way is
    // undone first, and one that writes now refuses the picture.
    std::string note;
    // Two texts come back: note is only a warning, while busy refuses the picture. The map table
    // is read after this, so that it describes the file as an undone run leaves it.
    std::string busy = mix::lock_for_reading(mix::wad.handle, path, mix::kWorkCheck, note);
    if (!note.empty()) std::fprintf(stderr, "mxl: warning: %s\n", shown(note).c_str());
    if (!busy.empty()) {
      mix::close_wad();
      return busy;
    }
  }
  mix::find_sections();
  return "";
}

// The pictures' inputs, as both verbs take them.
struct Request {
  std::string wad_path, before, out, seed, map;
};

std::string check_request(Request& r, bool needs_map) {
  if (r.out.empty()) return "--out needs a file name";
  if (needs_map && r.map.empty()) return "--map needs a map name";
  // The default is written back into the request, and this must happen before the same_file test
  // below, which needs the real path.
  if (r.wad_path.empty()) r.wad_path = pc::find_name_any_case("DOOM.WAD");
  // The number is used only to check the range; the titles show the seed as it was typed.
  unsigned seed = 0;
  if (!r.seed.empty() && !parse_number(r.seed, 9999, seed)) return "--seed takes a whole number from 0 to 9999";
  // The picture never takes the place of what it is drawn from.
  if (same_file(r.out, r.wad_path) || (!r.before.empty() && same_file(r.out, r.before)))
    return "--out names a file the picture is drawn from";
  return "";
}

// Reads the maps now and as they were; only: one map by name, or every map.
std::string gather(const Request& r, std::vector<MapData>& now, std::vector<MapData>& before, int& only) {
  std::vector<MapData> old_wad;
  FileKind before_kind = FileKind::Missing;
  if (!r.before.empty()) {
    before_kind = kind_of_file(r.before);
    switch (before_kind) {
      case FileKind::Missing:
        return "cannot open '" + r.before + "'";
      case FileKind::TinyConfig:
        return "'" + r.before + "' is a TINY configuration file: it holds the things' parts, not their places";
      case FileKind::Other:
        return "'" + r.before + "' is neither a WAD nor a configuration file";
      // Every map is read here, even with --map, because the name is looked up in the other WAD,
      // which is not open yet.
      case FileKind::Wad: {
        std::string problem = open_for_reading(r.before, false);
        if (problem.empty()) problem = read_maps(r.before, old_wad);
        mix::close_wad();
        if (!problem.empty()) return problem;
        break;
      }
      // Left until the WAD has been read, since the sections need the names, record sizes and
      // lines found there.
      case FileKind::HugeConfig:
        break;
    }
  }
  std::string problem = open_for_reading(r.wad_path, true);
  if (!problem.empty()) return problem;
  // -1 stands for every map, both to read_maps and to the callers.
  only = -1;
  if (!r.map.empty()) {
    only = find_map(r.map);
    if (only < 0) {
      mix::close_wad();
      return "'" + r.wad_path + "' has no map " + r.map;
    }
  }
  problem = read_maps(r.wad_path, now, only);
  mix::close_wad();
  if (!problem.empty()) return problem;
  if (before_kind == FileKind::Wad) {
    // The two WADs are matched by position and their names are not compared, so the counts must
    // agree. The count in now is the full one even with --map.
    if (old_wad.size() != now.size())
      return "'" + r.before + "' has " + std::to_string(old_wad.size()) + " maps, '" + r.wad_path + "' " +
             std::to_string(now.size());
    before = std::move(old_wad);
  } else if (before_kind == FileKind::HugeConfig) {
    problem = read_huge_maps(r.before, now, before);
    if (!problem.empty()) return problem;
  }
  return "";
}

std::vector<Drawing> drawings_of(const MapData& now, const MapData* before) {
  std::vector<Drawing> out;
  auto add = [&](const MapData& m, const mix::MapGeometry* g, const char* caption) {
    Drawing d;
    d.caption = caption;
    // The drawing borrows the geometry by plain pointer, so the maps must outlive the drawings
    // made from them.
    d.geometry = g;
    d.things = m.things;
    d.misfit = m.misfit;
    // A map from a HUGE file has no problem text of its own, so the reason is taken from the WAD's
    // map whose lines it would have used.
    if (g == nullptr) d.note = "Lines not drawn: " + (m.problem.empty() ? now.problem : m.problem);
    out.push_back(std::move(d));
  };
  if (before != nullptr) {
    // A HUGE file's maps stand in the WAD's own lines.
    add(*before, before->geometry ? before->geometry.get() : now.geometry.get(), "As it was");
    add(now, now.geometry.get(), "As it is");
  } else {
    add(now, now.geometry.get(), "");
  }
  return out;
}

// "maps/DOOM.WAD" gives "DOOM.WAD", and a path without a slash is returned whole.
std::string file_name_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The bytes go to a temporary file beside the target, which takes the target's place only after
// all of them were written, so a failed write leaves an existing file as it was.
std::string write_whole(const std::string& path, const std::string& bytes) {
  std::string temp;
  int h = pc::f_create_temp_beside(path, temp);
  if (h < 0) return "cannot create '" + path + "': " + pc::system_error_text(pc::last_error());
  if (pc::f_write(h, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
    // The error text is fetched before the temporary file is discarded, because that step may
    // change the last error.
    std::string why = pc::system_error_text(pc::last_error());
    pc::f_discard_temp(h, temp);
    return "cannot write '" + path + "': " + why;
  }
  if (!pc::f_commit_temp(h, temp, path)) return "cannot write '" + path + "': " + pc::system_error_text(pc::last_error());
  return "";
}

// Monsters are spread over three kinds, which index the counts directly, so a further monster kind
// would have to be added here too.
uint32_t monsters_of(const KindCounts& c) {
  return c[static_cast<size_t>(ThingKind::Monster)] + c[static_cast<size_t>(ThingKind::BigMonster)] +
         c[static_cast<size_t>(ThingKind::Boss)];
}

uint32_t misfits_of(const MapData& m) {
  uint32_t n = 0;
  for (bool b : m.misfit) n += b;
  return n;
}

// Records whose bytes differ, counting records one side lacks.
uint32_t records_changed(const MapData& a, const MapData& b) {
  // Both lumps are cut by the record size of the first, which keeps the comparison in step.
  const size_t rec = a.record == 0 ? mix::kThingSize : a.record;
  const size_t na = a.lump.size() / rec, nb = b.lump.size() / rec;
  // The surplus on either side counts as changed from the start: 5 records against 7 give 2, and
  // each differing pair among the first 5 adds one. Records are paired by position, so one
  // inserted at the front can make all that follow count as changed.
  uint32_t n = static_cast<uint32_t>(na > nb ? na - nb : nb - na);
  for (size_t i = 0; i < std::min(na, nb); ++i)
    n += std::memcmp(a.lump.data() + i * rec, b.lump.data() + i * rec, rec) != 0;
  return n;
}

// The table's links and the section ids both come from here and must stay identical for the links
// to work. Anything but a letter or digit becomes "_", and the cast keeps negative char values
// away from isalnum.
std::string anchor_of(const std::string& name) {
  std::string a = "map-";
  for (char c : name) a += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return a;
}

// The command line of show (one_map) or report, checked, and the maps read;
// kDone, or the status after its line on stderr.
int take_request(const char* verb, int argc, char** argv, bool one_map, Request& r, std::vector<MapData>& now,
                 std::vector<MapData>& before, int& only) {
  if (int s = parse_options(verb, argc, argv,
                            {{"--wad", "path", &r.wad_path},
                             {"--map", "name", &r.map},
                             {"--before", "path", &r.before},
                             {"--out", "file name", &r.out},
                             {"--seed", "number", &r.seed}});
      s != kDone)
    return s;
  // Faults in the request are reported as usage errors, and trouble with the files as failures.
  std::string problem = check_request(r, one_map);
  if (!problem.empty()) return usage_error(verb, problem);
  problem = gather(r, now, before, only);
  if (!problem.empty()) return failure(verb, problem);
  return kDone;
}

}  // namespace

// A map name is required here, so after kDone only is a valid index into now, and into before when
// that is not empty.
int run_show(int argc, char** argv) {
  const char* verb = "show";
  Request r;
  std::vector<MapData> now, before;
  int only = -1;
  if (int s = take_request(verb, argc, argv, true, r, now, before, only); s != kDone) return s;
  const MapData& m = now[static_cast<size_t>(only)];
  // Without a recorded earlier state the pointer is null, which gives a single drawing without a
  // caption and leaves the changed records out of the summary.
  const MapData* b = before.empty() || !before[static_cast<size_t>(only)].present ? nullptr : &before[static_cast<size_t>(only)];
  PictureTitle title{file_name_of(r.wad_path), m.name, r.seed};
  std::string problem = write_whole(r.out, map_svg(title, drawings_of(m, b), true));
  if (!problem.empty()) return failure(verb, problem);
  std::printf("%s: %zu things, %u do not fit%s; written to %s\n", m.name.c_str(), m.things.size(), misfits_of(m),
              b ? (", " + std::to_string(records_changed(*b, m)) + " records changed").c_str() : "",
              shown(r.out).c_str());
  return kDone;
}

int run_report(int argc, char** argv) {
  const char* verb = "report";
  Request r;
  std::vector<MapData> now, before;
  int only = -1;
  if (int s = take_request(verb, argc, argv, false, r, now, before, only); s != kDone) return s;
  // With --map, the page holds that map alone.
  if (only >= 0) {
    // Both lists are cut at the same index, so they still pair up, now at index 0. The entries are
    // moved because a MapData owns its geometry through a unique_ptr and cannot be copied.
    now = std::vector<MapData>(std::make_move_iterator(now.begin() + only), std::make_move_iterator(now.begin() + only + 1));
    if (!before.empty())
      before = std::vector<MapData>(std::make_move_iterator(before.begin() + only),
                                    std::make_move_iterator(before.begin() + only + 1));
  }

  const std::string wad_name = file_name_of(r.wad_path);
  // True when --before was given, but a single map may still lack a record, so the loops below
  // test present as well.
  const bool with_before = !before.empty();
  std::string heading = "MIXLOT: the maps of " + wad_name;
  if (!r.seed.empty()) heading += ", seed " + r.seed;
  std::string html;
  // The heading contains a file name, so it goes through xml_text to keep characters such as "<"
  // or "&" from breaking the page.
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
          xml_text(heading) + "</title>\n<style>\n";
  html +=
      "body{font-family:sans-serif;margin:0 auto;padding:8px 12px;max-width:1400px;color:#202020;background:#fafafa}"
      "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}"
      ".table{overflow-x:auto}table{border-collapse:collapse;margin:8px 0}"
      "th,td{border:1px solid #c8c8c8;padding:3px 8px;text-align:right}th{background:#e8e8e8}"
      "td:first-child,th:first-child{text-align:left}"
      "section svg{max-width:100%;height:auto;display:block;border:1px solid #d0d0d0}\n";
  // The style rules for the pictures go in once, in the page's head, to serve all of them.
  html += picture_css() + "\n</style>\n</head>\n<body>\n<h1>" + xml_text(heading) + "</h1>\n";
  html += "<div class=\"table\"><table>\n<tr><th>Map</th><th>Things</th><th>Monsters</th><th>Do not fit</th>";
  if (with_before) html += "<th>Things before</th><th>Monsters before</th><th>Do not fit before</th><th>Records changed</th>";
  html += "</tr>\n";
  for (size_t k = 0; k < now.size(); ++k) {
    const MapData& m = now[k];
    html += "<tr><td><a href=\"#" + anchor_of(m.name) + "\">" + xml_text(m.name) + "</a></td><td>" +
            std::to_string(m.things.size()) + "</td><td>" + std::to_string(monsters_of(count_kinds(m.things))) +
            "</td><td>" + std::to_string(misfits_of(m)) + "</td>";
    // Four dashes fill the four extra columns of the header, so the row stays aligned without
    // suggesting counts of zero.
    if (with_before && !before[k].present) {
      html += "<td>-</td><td>-</td><td>-</td><td>-</td>";
    } else if (with_before) {
      const MapData& b = before[k];
      html += "<td>" + std::to_string(b.things.size()) + "</td><td>" +
              std::to_string(monsters_of(count_kinds(b.things))) + "</td><td>" + std::to_string(misfits_of(b)) +
              "</td><td>" + std::to_string(records_changed(b, m)) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</table></div>\n";
  // A second pass over the same maps puts all pictures after the table, each under the id that its
  // row links to.
  for (size_t k = 0; k < now.size(); ++k) {
    const MapData& m = now[k];
    html += "<section id=\"" + anchor_of(m.name) + "\">\n<h2>" + xml_text(m.name) + "</h2>\n";
    PictureTitle title{wad_name, m.name, r.seed};
    html += map_svg(title, drawings_of(m, with_before && before[k].present ? &before[k] : nullptr), false);
    html += "</section>\n";
  }
  html += "</body>\n</html>\n";
  // The page is built in memory and written in one go, so an existing page is replaced only by a
  // complete one.
  std::string problem = write_whole(r.out, html);
  if (!problem.empty()) return failure(verb, problem);
  std::printf("%zu maps; written to %s\n", now.size(), shown(r.out).c_str());
  return kDone;
}

}  // namespace mxl
