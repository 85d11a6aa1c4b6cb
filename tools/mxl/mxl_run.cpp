/*
 * Prepares the WAD a run works on, ends the run by keeping or dropping the result, and words its
 * reports. prepare_run_wad undoes an unfinished run, sets the map cover, and has open_run_wad open
 * the WAD itself, a full copy or a patch WAD of just the maps to be written. The caller then ends
 * with finish_run_wad or abandon_run_wad. Functions that can fail mostly return an empty string
 * for success and the message otherwise. The map table is shared through mix::wad, so the order of
 * opening, reading and resetting matters.
 */
#include "mxl_run.h"
#include "verbs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "platform/files.h"
#include "shell/le.h"
#include "shell/log.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace mxl {

namespace {

// Call it straight after the failed call: the reason is taken from pc::last_error(), which a later
// platform call may replace.
std::string error_of(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + mix::shown_error_text(pc::last_error());
}

// Copies up to one mebibyte at a time until a read gives 0 bytes. A short read is no error: the
// offset moves on by what was really read.
std::string copy_whole(int from, const std::string& wad_path, int to) {
  std::vector<uint8_t> buf(1 << 20);
  for (uint64_t at = 0;;) {
    long n = pc::f_read_at(from, buf.data(), buf.size(), at);
    // Checked before n is cast to an unsigned size, where a negative value would become huge.
    if (n < 0) return error_of("cannot read", wad_path);
    if (n == 0) return "";
    if (!pc::f_write_exact(to, buf.data(), static_cast<size_t>(n), at))
      return error_of("cannot write", "temporary file");
    at += static_cast<uint64_t>(n);
  }
}

struct Lump {
  uint32_t pos, size;
  std::array<char, 8> name;
};

// The UDMF lump names are missing from the list because a patch leaves those maps out.
bool is_map_lump(const std::array<char, 8>& name) {
  static const char* const kNames[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",    "SSECTORS",
                                       "NODES",  "SECTORS",  "REJECT",   "BLOCKMAP", "BEHAVIOR"};
  // A name of eight characters such as LINEDEFS has no zero of its own; the ninth byte supplies it
  // for strcmp.
  char n[9] = {};
  std::memcpy(n, name.data(), 8);
  for (const char* k : kNames)
    if (std::strcmp(n, k) == 0) return true;
  return false;
}

std::string lump_name(const std::array<char, 8>& name) {
  char n[9] = {};
  std::memcpy(n, name.data(), 8);
  return n;
}

// A patch WAD: for each map a run writes (the map table's first ones, UDMF
// maps aside), its map marker and the map's lumps, in directory order.
std::string write_patch(int from, const std::string& wad_path, int to) {
  // The length stays signed until it is checked, so a negative one is refused here with the short
  // files.
  long long len = pc::f_length(from);
  uint8_t head[12];
  if (len < 12 || !pc::f_read_exact(from, head, 12, 0))
    return "'" + wad_path + "' is too short for a WAD";
  uint32_t count = mix::le32(head + 4), dir = mix::le32(head + 8);
  uint64_t length = static_cast<uint64_t>(len);
  // Worked out in 64 bits: a count of 0x10000000 times 16 would wrap to 0 in 32 bits and pass.
  if (uint64_t{dir} + uint64_t{count} * 16 > length) return "the directory of '" + wad_path + "' runs past its end";
  // The directory in pieces, keeping only the lumps picked: the count may
  // be millions in a file the size of its directory.
  std::vector<Lump> pick;
  // The entry just passed, a possible marker. It is known to be one only when a THINGS lump
  // follows, so it is held back until then; first says that nothing is held yet.
  Lump before{};
  bool first = true, in_map = false;
  int maps = 0;
  // The THINGS entries of the maps a run writes, in directory order.
  std::vector<uint32_t> wanted;
  // Reads the map table that find_sections left in mix::wad, so open_run_wad may reset that state
  // only after this function returns.
  for (int slot = 0; slot < mix::run_map_count(); ++slot)
    if (mix::wad.format[static_cast<size_t>(slot)] != mix::MapFormat::Udmf)
      wanted.push_back(mix::wad.things_index[static_cast<size_t>(slot)]);
  size_t next = 0;
  constexpr uint32_t kPiece = 4096;
  std::vector<uint8_t> raw(size_t{kPiece} * 16);
  for (uint32_t done = 0; done < count;) {
    // The last piece may be short: 5000 entries are read as 4096 and then 904.
    const uint32_t n = std::min(kPiece, count - done);
    if (!pc::f_read_exact(from, raw.data(), size_t{n} * 16, uint64_t{dir} + uint64_t{done} * 16))
      return error_of("cannot read the directory of", wad_path);
    for (uint32_t k = 0; k < n; ++k) {
      mix::WadEntry e;
      mix::wad_entry_read(raw.data() + 16 * size_t{k}, e);
      const Lump l{e.filepos, e.size, e.name};
      const bool things = mix::is_things_name(l.name);
      // A map's lumps end at the first name that is not in the list, usually the next marker, or
      // at another THINGS. This comes before the test for a wanted map, which may start the next
      // one at the same entry.
      if (in_map && (!is_map_lump(l.name) || things)) in_map = false;
      // wanted rises in directory order, so one index into it is enough. The file is read afresh
      // here, and an entry that no longer is THINGS means that it changed since the table was
      // made.
      if (next < wanted.size() && wanted[next] == done + k) {
        if (!things) return "the directory of '" + wad_path + "' changed";
        ++next;
        ++maps;
        // A map lump just before THINGS belongs to the map ahead of it and cannot serve as a
        // marker. The number in the message counts the maps going into the patch.
        if (first || is_map_lump(before.name))
          return "map " + std::to_string(maps) + " of '" + wad_path + "' has no map marker before its THINGS lump";
        pick.push_back(before);
        pick.push_back(l);
        in_map = true;
      } else if (in_map) {
        pick.push_back(l);
      }
      // Done for entries that are not picked as well, since the next marker is among them.
      before = l;
      first = false;
    }
    done += n;
  }
  // Left over when the directory now has fewer entries than the table was made from.
  if (next < wanted.size()) return "the directory of '" + wad_path + "' changed";
  std::vector<uint8_t> out_dir(pick.size() * 16);
  // Count and directory offset are still zero here. They are known only after the lumps are
  // written, when the header is written again.
  uint8_t out_head[12] = {'P', 'W', 'A', 'D'};
  if (!pc::f_write_exact(to, out_head, 12, 0)) return error_of("cannot write", "temporary file");
  uint32_t at = 12;
  std::vector<uint8_t> data;
  for (size_t n = 0; n < pick.size(); ++n) {
    const Lump& l = pick[n];
    // Comes before the resize, so a lump cannot ask for more memory than the file is long.
    if (uint64_t{l.pos} + l.size > length)
      return "lump " + lump_name(l.name) + " of '" + wad_path + "' lies outside the file";
    data.resize(l.size);
    if (!pc::f_read_exact(from, data.data(), l.size, l.pos)) return error_of("cannot read", wad_path);
    if (!pc::f_write_exact(to, data.data(), l.size, at)) return error_of("cannot write", "temporary file");
    // The name and size are kept, the position becomes the one in the patch. An empty marker at 12
    // is followed by its THINGS at 12 too, and 20 bytes of that put the next lump at 32.
    mix::wad_entry_write(mix::WadEntry{at, l.size, l.name}, out_dir.data() + 16 * n);
    at += l.size;
  }
  if (!pc::f_write_exact(to, out_dir.data(), out_dir.size(), at)) return error_of("cannot write", "temporary file");
  // at has passed the last lump and is where the directory was just written.
  mix::put_le32(out_head + 4, static_cast<uint32_t>(pick.size()));
  mix::put_le32(out_head + 8, at);
  if (!pc::f_write_exact(to, out_head, 12, 0)) return error_of("cannot write", "temporary file");
  return "";
}

}  // namespace

std::string open_run_wad(RunWad& rw) {
  bool dehacked = false;
  if (rw.output == Output::Patch) {
    // The patch is built from the WAD's own directory; its map table is
    // refused as the program refuses it, whatever the patch would hold.
    mix::open_wad(rw.wad_path, mix::WadAccess::ReadOnly);
    mix::find_sections();
    // Remembered because the patch takes markers and map lumps only, so a DEHACKED lump would not
    // be found in it later.
    dehacked = mix::wad.dehacked;
    mix::close_wad();
  }
  if (rw.output != Output::InPlace) {
    pc::File src = pc::File::open(rw.wad_path, pc::OpenMode::Read);
    if (!src) return error_of("cannot open", rw.wad_path);
    // Copied as a finished run left it, never half way; the lock goes with
    // the handle.
    std::string note;
    std::string busy = mix::lock_for_reading(src.get(), rw.wad_path, mix::kWorkCopy, note);
    if (!busy.empty()) return busy + "; nothing was written";
    rw.temp = pc::File::temp_beside(rw.target_path);
    if (!rw.temp) return error_of("cannot create a file beside", rw.target_path);
    std::string problem = rw.output == Output::Copy ? copy_whole(src.get(), rw.wad_path, rw.temp.get())
                                                    : write_patch(src.get(), rw.wad_path, rw.temp.get());
    // The temporary file is dropped before returning, so the caller has nothing to clean up after
    // a failure here.
    if (!problem.empty()) {
      abandon_run_wad(rw);
      return problem;
    }
  }
  // Clears the table made from the source. Lumps lie at other offsets in a patch, so find_sections
  // must build it again from the file the run will change.
  mix::wad = mix::WadState{};
  mix::open_wad(rw.output == Output::InPlace ? rw.wad_path : rw.temp.temp_path());
  // A copy of our own needs neither lock nor undo file.
  mix::wad.in_place = rw.output == Output::InPlace;
  mix::find_sections();
  mix::wad.dehacked = mix::wad.dehacked || dehacked;
  return "";
}

// The WAD is closed before the temporary file is committed to the target path. In place the
// changes are already in the file, so there is nothing to commit.
bool finish_run_wad(RunWad& rw) {
  mix::close_wad();
  if (rw.output == Output::InPlace) return true;
  return rw.temp.commit(rw.target_path);
}

// Without a commit the target path keeps what it had. An in-place WAD is just closed; changes
// already made to it are not taken back here.
void abandon_run_wad(RunWad& rw) {
  mix::close_wad();
  rw.temp.close();
}

std::string prepare_run_wad(RunWad& rw, const char* verb, const std::string& wad_path,
                            const std::string& out_path, const std::string& pwad_path, bool force,
                            const std::string& config, bool check_list) {
  rw.wad_path = wad_path;
  // A copy wins when both paths are given, and with neither the WAD itself is changed.
  rw.output = !out_path.empty() ? Output::Copy : !pwad_path.empty() ? Output::Patch : Output::InPlace;
  rw.target_path = !out_path.empty() ? out_path : pwad_path;
  // A run that was killed is undone before anything reads the maps.
  std::string undone;
  // The text serves two ends: the reason when undoing failed, otherwise a warning if something was
  // undone, and empty if there was nothing to do.
  if (mix::undo_unfinished_run(wad_path, undone) == mix::Undo::Failed) return undone;
  if (!undone.empty()) std::fprintf(stderr, "mxl %s: warning: %s\n", verb, shown(undone).c_str());
  // A patch holds the maps the configuration covers.
  mix::set_map_cover(static_cast<int>(mix::covered_maps()));
  std::string problem = open_run_wad(rw);
  if (!problem.empty()) return problem;
  if (!force) {
    problem = fit_problem(config, wad_path, check_list);
    if (!problem.empty()) {
      // The WAD is open by now, so a refusal has to release it and the temporary file.
      abandon_run_wad(rw);
      return problem + " (add --force to " + verb + " anyway)";
    }
  }
  if (mix::maps_left_out() > 0)
    std::fprintf(stderr, "mxl %s: warning: %d THINGS lumps after the 30th are left as they are\n", verb,
                 mix::maps_left_out());
  return "";
}

// Only the names for the message are passed in; the comparison uses the loaded configuration and
// the open WAD, so call it after open_run_wad.
std::string fit_problem(const std::string& config_name, const std::string& wad_name, bool check_list) {
  const mix::WadMismatch m = mix::wad_mismatch(mix::defaultlist_count(), check_list);
  if (m.what == mix::WadMismatch::kNone) return "";
  return "'" + config_name + "' does not fit '" + wad_name + "': " + mix::mismatch_text(m);
}

std::string wad_kind() {
  const int n = mix::wad.map_count;
  // Has to come first: with no maps the loop below would leave exmy true and call the WAD a DOOM
  // one.
  if (n == 0) return "a WAD without maps";
  const bool doom2 = mix::doom2_wad();
  bool exmy = true;
  for (int i = 0; i < n && exmy; ++i) {
    const std::array<char, 8>& m = mix::wad.marker[static_cast<size_t>(i)];
    auto digit = [](char c) { return c >= '1' && c <= '9'; };
    // The fifth byte must be zero, so E4M9 passes while E1M10 fails.
    exmy = m[0] == 'E' && digit(m[1]) && m[2] == 'M' && digit(m[3]) && m[4] == 0;
  }
  std::string kind = doom2 ? "a DOOM II WAD" : exmy ? "a DOOM WAD" : "a WAD whose map markers are not all MAPnn";
  std::string maps = std::to_string(n) + (n == 1 ? " map" : " maps");
  std::string range = mix::map_name(0, doom2) + (n > 1 ? " to " + mix::map_name(n - 1, doom2) : "");
  return kind + ", its " + maps + (doom2 ? " named by their markers (" : " numbered by their order (") + range + ")";
}

void print_changed_maps(FILE* to, const mix::RunResult& run) {
  const bool doom2 = run.doom2;
  std::fprintf(to, "Maps changed:");
  int shown = 0;
  for (size_t i = 0; i < run.changed.size(); ++i) {
    if (!run.changed[i]) continue;
    // Counts the names printed, not the map index. The break comes before the eleventh name, so
    // exactly ten leave no empty line behind.
    if (shown > 0 && shown % 10 == 0) std::fprintf(to, "\n             ");
    std::fprintf(to, " %s", mix::map_name(static_cast<int>(i), doom2).c_str());
    ++shown;
  }
  std::fprintf(to, "%s\n", shown == 0 ? " none" : "");
}

void print_notes(FILE* to, const mix::RunResult& run) {
  for (const std::string& n : run.notes) std::fprintf(to, "%s\n", shown(n).c_str());
}

std::string maps_by_format() {
  // The format's value is the index, and the text below takes 0, 1 and 2 as DOOM, Hexen and UDMF.
  // A new format needs a larger array and a new word.
  int n[3] = {};
  for (mix::MapFormat f : mix::wad.format) ++n[static_cast<int>(f)];
  return std::to_string(n[0]) + " DOOM, " + std::to_string(n[1]) + " Hexen-format, " + std::to_string(n[2]) + " UDMF";
}

void print_counters(FILE* to, const mix::RunResult& run) {
  // Label k names run.stats[k], so the two orders must agree. A label too few would still compile
  // and hand a null pointer to the print below.
  static const char* const kLabels[mix::kRunStats] = {
      "things",        "monsters",    "items and decorations", "Former Humans", "Sergeants",   "Imps",
      "Demons",        "Spectres",    "Lost Souls",            "Cacodemons",    "Barons",      "Cyberdemons",
      "Spiders",       "decorations", "health",                "ammunition",    "weapons",     "armour",
      "power-ups",     "gore",        "keys, barrels and player starts",
  };
  for (int k = 0; k < mix::kRunStats; ++k)
    std::fprintf(to, "  %-32s %6u\n", kLabels[k], run.stats[static_cast<size_t>(k)]);
}

void print_balance(FILE* to, const mix::RunResult& run) {
  // Counted in a pass of its own because the total is printed above the maps.
  size_t met = 0;
  for (const mix::MapBalance& m : run.balance) met += m.met() ? 1 : 0;
  std::fprintf(to, "Balance: %zu of %zu maps within 10%% of their own totals in every skill.\n", met,
               run.balance.size());
  for (const mix::MapBalance& m : run.balance) {
    int group = 0, total = 0;
    // Fills group and total with the place of the largest deviation, which the line for a map
    // within range names.
    const int worst = m.worst_percent(&group, &total);
    if (m.met()) {
      std::fprintf(to, "  %-8s within 10%% (farthest: %s %s, %d%%), %u drawn again\n", m.map.c_str(),
                   mix::skill_name(group), mix::total_name(total), worst, m.redrawn);
      continue;
    }
    std::fprintf(to, "  %-8s not met, %u drawn again:\n", m.map.c_str(), m.redrawn);
    for (int g = 0; g < mix::kSkillGroups; ++g)
      for (int k = 0; k < mix::kBalanceTotals; ++k) {
        const std::string& why = m.why[static_cast<size_t>(g)][static_cast<size_t>(k)];
        // An empty reason marks a total that needs no line, so only those with one are listed.
        if (why.empty()) continue;
        const uint64_t t = m.read[static_cast<size_t>(g)][static_cast<size_t>(k)];
        const uint64_t w = m.written[static_cast<size_t>(g)][static_cast<size_t>(k)];
        // The written total comes first, then the one read. The casts match %llu, since uint64_t
        // is a different type on some platforms.
        std::fprintf(to, "    %s %s: %llu for %llu: %s\n", mix::skill_name(g), mix::total_name(k),
                     static_cast<unsigned long long>(w), static_cast<unsigned long long>(t), why.c_str());
      }
  }
}

// Compares the files themselves, so two spellings of a path or a link count as the same. The error
// code keeps it from throwing, and a path that does not exist gives false.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool parse_number(const std::string& text, unsigned max, unsigned& value) {
  // Nine digits reach at most 999999999, which fits in 32 bits, so v cannot overflow before the
  // comparison with max. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return false;
  // Set only on success, so the caller's value survives a refused text. For "42" v goes from 4 to
  // 4 * 10 + 2.
  value = v;
  return true;
}

}  // namespace mxl
