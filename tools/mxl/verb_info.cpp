// mxl info: what a configuration file holds, readable by a person.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/catalogue.h"
#include "engine/mixlot.h"
#include "engine/option_bits.h"
#include "mxl_run.h"
#include "platform/files.h"
#include "verbs.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace mxl {

// Reports on one file named on the command line, telling a WAD from a configuration file by its
// first four bytes. A WAD gets a short account of its kind, maps and coverage. Any other file must
// be accepted by mix::fill_deflist, after which its model, options, custom list and section table
// are printed in turn. The loaders leave their results in the globals mix::cfg and mix::wad and
// the printing reads them there, so each load has to come before the lines that show it. A second
// WAD, given or found, serves only to describe itself and to name the sections.
const char kInfoHelp[] =
    "Usage: mxl info PATH [--wad PATH]\n"
    "\n"
    "Shows a configuration file (*.MXL): its model, description, options with\n"
    "their meanings and the seed saved with them, the custom part list, the\n"
    "section table and the length of its default list. The file is only read. Given a WAD, shows its kind,\n"
    "its maps by format (DOOM, Hexen, UDMF) and how many of them a run uses.\n"
    "\n"
    "  --wad PATH  the WAD to name the maps by (default DOOM.WAD, any case, when\n"
    "              there is one): says which kind of WAD it is and gives each\n"
    "              section the name a run gives its map. The WAD is only read.\n";

namespace {

// Walks the table in its own order, so the names come out in table order. Bits that no entry
// claims are gathered into one hexadecimal remainder: with a table of 0x0001 and 0x0002, the value
// 0x0005 gives the first name and then "unused bits 0x0004".
template <size_t N>
std::string bit_names(uint16_t bits, const mix::OptionBit (&names)[N]) {
  std::string out;
  uint16_t known = 0;
  for (const mix::OptionBit& b : names) {
    known |= b.bit;
    if (bits & b.bit) out += (out.empty() ? "" : ", ") + std::string(b.name);
  }
  // The complement is taken as an int and has its upper bits set, but bits is zero there, so the
  // result stays within 16 bits and fits "0x%04X".
  if (bits & ~known) {
    char extra[40];
    std::snprintf(extra, sizeof extra, "unused bits 0x%04X", static_cast<unsigned>(bits & ~known));
    out += (out.empty() ? "" : ", ") + std::string(extra);
  }
  return out.empty() ? "none" : out;
}

// The fixed-size fields need not end in a zero byte: the length stops at the first zero or at n,
// so a completely filled field is not read past its end.
std::string text_of(const char* p, size_t n) {
  size_t len = strnlen(p, n);
  return cp437_to_utf8(std::string_view(p, len));
}

// An entry counts as unused only when name, location and size are all zero; one with a name and no
// records is still in use.
bool all_zero(const mix::StsEntry& e) {
  for (char c : e.name)
    if (c != 0) return false;
  return e.location == 0 && e.recsize == 0;
}

// A file that cannot be opened or is shorter than four bytes counts as no WAD, which sends
// run_info on to the configuration check.
bool is_wad_file(const std::string& path) {
  int h = pc::f_open(path, pc::OpenMode::Read);
  if (h < 0) return false;
  char magic[4] = {};
  long got = pc::f_read(h, magic, 4);
  pc::f_close(h);
  return got == 4 && (std::memcmp(magic, "IWAD", 4) == 0 || std::memcmp(magic, "PWAD", 4) == 0);
}

// A WAD named in place of a configuration file: its kind, its maps by
// format, and how many of them a run uses (the configuration's cover).
int wad_info(const char* verb, const std::string& path) {
  (void)verb;
  // The cover of the DEFAULT.MXL here, if there is one.
  const std::string def = pc::find_name_any_case("DEFAULT.MXL");
  // The cover has to be set before run_map_count() and maps_left_out() are asked below. Without a
  // usable DEFAULT.MXL it is left alone.
  if (pc::f_exists(def) && mix::fill_deflist(def) == 1) mix::set_map_cover(static_cast<int>(mix::covered_maps()));
  mix::open_wad(path, mix::WadAccess::ReadOnly);
  mix::find_sections();
  // The lines below need only the map table kept in mix::wad, not the open file.
  mix::close_wad();
  std::printf("WAD:          %s, %s\n", shown(path).c_str(), wad_kind().c_str());
  std::printf("Maps:         %s\n", maps_by_format().c_str());
  // DOOM-format maps get no line of their own; they appear only in the summary above.
  for (int k = 0; k < mix::wad.map_count; ++k)
    if (mix::wad.format[static_cast<size_t>(k)] != mix::MapFormat::Doom)
      std::printf("              %s: %s\n", mix::map_name(k, mix::doom2_wad()).c_str(),
                  mix::wad.format[static_cast<size_t>(k)] == mix::MapFormat::Udmf ? "UDMF, left as it is by every run"
                                                                                   : "Hexen format");
  if (mix::wad.dehacked) std::printf("DEHACKED:     a DEHACKED lump: its parts may mean something else there\n");
  // The joined text is a temporary that lives until printf returns, so its c_str() may be passed
  // here. With 30 maps used and 10 left out, the line says that the other 10 stay as they are.
  std::printf("Covered:      a run uses the first %d of them%s\n", mix::run_map_count(),
              mix::maps_left_out() > 0 ? (", the configuration covers no more; the other " +
                                          std::to_string(mix::maps_left_out()) + " stay as they are")
                                             .c_str()
                                       : "");
  return kDone;
}

}  // namespace

int run_info(int argc, char** argv) {
  const char* verb = "info";
  std::string wad_path;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (help_asked(verb, argv[i])) return kHelpShown;
    int r = take_value(argc, argv, i, "--wad", wad_path);
    if (r < 0) return usage_error(verb, "--wad needs a path");
    // An empty value is refused because an empty wad_path later means that no WAD was given, and
    // DOOM.WAD would quietly be used instead.
    if (r > 0 && wad_path.empty()) return empty_value(verb, "--wad");
    if (r > 0) continue;
    // Only a double dash marks an option here; an argument such as "-x" is taken as a path.
    if (std::strncmp(argv[i], "--", 2) == 0) return usage_error(verb, std::string("unknown argument '") + argv[i] + "'");
    if (argv[i][0] == 0) return usage_error(verb, "the file's name is empty");
    paths.push_back(argv[i]);
  }
  if (paths.size() != 1) return usage_error(verb, paths.empty() ? "which file?" : "one file at a time");
  std::string path = paths[0];
  if (!pc::f_exists(path)) return failure(verb, "'" + path + "' is not a file");

  if (is_wad_file(path)) return wad_info(verb, path);
  // This fills mix::cfg, which the cover, the section offsets and nearly everything printed below
  // depend on.
  if (mix::fill_deflist(path) == 0)
    return failure(verb, "'" + path + "' is not a MIXLOT configuration file (it does not begin with \"Mv30\" or \"Mv31\")");
  const mix::SavedChoices saved = mix::read_options(path);
  mix::set_map_cover(static_cast<int>(mix::covered_maps()));
  int h = pc::f_open(path, pc::OpenMode::Read);
  long long length = h >= 0 ? pc::f_length(h) : -1;
  if (h >= 0) pc::f_close(h);

  const mix::Config& c = mix::cfg;
  bool huge = mix::is_huge(c.head.model);
  std::printf("File:         %s (%lld bytes)\n", shown(path).c_str(), length);
  std::printf("Model:        %s (%u)\n", huge ? "HUGE, a copy of every map's THINGS lump" : "TINY, the part of every thing",
              static_cast<unsigned>(c.head.model));
  if (c.extended)
    std::printf("Layout:       extended (Mv31): %u maps, %u custom slots past DOOM's 90, sections from byte %llu\n",
                static_cast<unsigned>(c.ext.maps), static_cast<unsigned>(c.ext.slots),
                static_cast<unsigned long long>(mix::sections_at()));
  else
    std::printf("Layout:       classic (Mv30): at most 30 maps, DOOM's 90 custom slots\n");
  // The flag is judged as a signed byte: 1 to 127 pass, while 0 and 128 to 255 are reported as
  // refused. A stored 200, for example, reads as -56.
  std::printf("Saved flag:   %u%s\n", static_cast<unsigned>(c.head.saved_flag),
              static_cast<int8_t>(c.head.saved_flag) < 1 ? " (the load dialog refuses this file)" : "");
  for (size_t i = 0; i < 3; ++i)
    std::printf("%s %zu: %s\n", i == 0 ? "Description" : "           ", i + 1,
                text_of(c.head.description[i].data(), c.head.description[i].size()).c_str());
  bool reserved_zero = true;
  // One byte other than zero is enough to have the whole reserved field dumped.
  for (uint8_t b : c.head.reserved) reserved_zero = reserved_zero && b == 0;
  if (!reserved_zero) {
    std::printf("Reserved:    ");
    for (uint8_t b : c.head.reserved) std::printf(" %02X", b);
    std::printf("\n");
  }

  const mix::Options& o = c.options_edit;
  std::printf("\nOptions\n");
  std::printf("  Retain   0x%04X  %s\n", o.retain_bits, bit_names(o.retain_bits, mix::kRetainBits).c_str());
  std::printf("  Exclude  0x%04X  %s\n", o.exclude_bits, bit_names(o.exclude_bits, mix::kExcludeBits).c_str());
  std::printf("  Special  0x%04X  %s\n", o.special_bits, bit_names(o.special_bits, mix::kSpecialBits).c_str());
  std::printf("  Maximum  0x%04X  %s\n", o.maximum_bits, bit_names(o.maximum_bits, mix::kMaximumBits).c_str());
  std::printf("  Maxima           ");
  // The same index picks the name and the value, so the first six entries of kMaximumBits must
  // stay in the order of the maximum array.
  for (int i = 0; i < 6; ++i) std::printf("%s%s %u", i ? ", " : "", mix::kMaximumBits[i].name, o.maximum[static_cast<size_t>(i)]);
  std::printf("\n  Factor           %d%%%s\n", o.factor, mix::option_on(o, mix::kFactorInForce) ? "" : " (not in force)");
  // Only an extended file has room for these.
  const char* none = c.extended ? "not saved" : "not saved (a classic file has no room for it)";
  // The test is for presence, not value, so a saved seed of 0 is printed as 0.
  if (saved.seed)
    std::printf("  Seed             %u\n", static_cast<unsigned>(*saved.seed));
  else
    std::printf("  Seed             %s\n", none);
  // There are three states, and absence must be tested first because the second test reads the
  // value.
  std::printf("  From original    %s\n", !saved.from_original ? none
                                         : *saved.from_original ? "on: runs start from the maps as recorded"
                                                                : "off: runs start from the maps as the WAD holds them");

  std::printf("\nCustom list (slot, part, name, on/off, weight)\n");
  // DOOM II's slots only as an extended file holds them.
  const int slots = c.extended ? mix::kCustomSlots : mix::kClassicSlots;
  for (int s = 0; s < slots; ++s) {
    const mix::PartInfo& p = mix::slot_entry(s);
    // The slot number picks both the part and its setting. An on byte other than 0 or 1 shows as
    // "?" instead of passing for either.
    const mix::CustomEntry& e = c.custom_edit[static_cast<size_t>(s)];
    std::string name = text_of(p.name.data(), p.name.size());
    std::printf("  %2d %5u  %-29s  %-3s %3u\n", s, static_cast<unsigned>(p.part), name.c_str(),
                e.on == 1 ? "on" : e.on == 0 ? "off" : "?", static_cast<unsigned>(e.weight));
  }

  // The count runs to the last entry in use, gaps included: with entries 1, 2 and 4 filled it is
  // 4. An extended file states its own count, which replaces this one.
  int maps = 0;
  for (int i = 0; i < 30; ++i)
    if (!all_zero(c.sts[static_cast<size_t>(i)])) maps = i + 1;
  if (c.extended) maps = c.ext.maps;

  // The WAD names the maps; the file itself keeps no map names.
  bool named = false, doom2 = false;
  // A missing default WAD only costs the map names, whereas a missing WAD named with --wad is a
  // failure.
  if (wad_path.empty()) {
    std::string here = pc::find_name_any_case("DOOM.WAD");
    if (pc::f_exists(here)) wad_path = here;
  }
  std::printf("\n");
  if (wad_path.empty()) {
    std::printf("WAD:          none read (no DOOM.WAD here; --wad PATH names one)\n");
  } else {
    if (!pc::f_exists(wad_path)) return failure(verb, "'" + wad_path + "' is not a file");
    // As every mxl that opens the WAD: a run that was killed is undone.
    std::string undone;
    // The one string carries either the reason for a failure or a note that a run was undone.
    if (mix::undo_unfinished_run(wad_path, undone) == mix::Undo::Failed) return failure(verb, undone);
    if (!undone.empty()) std::fprintf(stderr, "mxl info: warning: %s\n", shown(undone).c_str());
    mix::open_wad(wad_path, mix::WadAccess::ReadOnly);
    mix::find_sections();
    mix::close_wad();
    doom2 = mix::doom2_wad();
    std::printf("WAD:          %s, %s\n", shown(wad_path).c_str(), wad_kind().c_str());
    std::printf("              maps by format: %s; a run with this file uses the first %d\n",
                maps_by_format().c_str(), mix::run_map_count());
    if (mix::wad.dehacked) std::printf("              a DEHACKED lump: its parts may mean something else there\n");
    // The sections are the first maps of the table.
    named = mix::run_map_count() == maps;
    if (!named)
      std::printf("              its %d maps are not the %d sections here: the sections are not named\n",
                  mix::run_map_count(), maps);
  }

  // Starts at the first section's offset and grows by each section's stored size, to be held
  // against the real length at the end.
  uint64_t expected = mix::sections_at(), records = 0;
  if (c.extended)
    std::printf("\nSections (%d maps)\n", maps);
  else
    std::printf("\nSections (%d of 30 entries in use)\n", maps);
  std::printf("   #    location      size  records  name%s\n", named ? "      map" : "");
  for (int i = 0; i < maps; ++i) {
    const mix::StsEntry e = mix::sts_of(static_cast<uint32_t>(i));
    uint32_t n = e.recsize / mix::kThingSize;
    records += n;
    // recsize is the size of the THINGS lump even in a TINY file, which stores two bytes for each
    // record. A recsize of 1000 is 100 records: 1000 bytes in a HUGE file, 200 in a TINY one.
    expected += huge ? e.recsize : 2ull * n;
    std::string name = text_of(e.name.data(), e.name.size());
    if (named) {
      // Pads short names to eight characters to keep the map column straight; longer ones are not
      // cut.
      name.resize(name.size() < 8 ? 8 : name.size(), ' ');
      name += "  " + mix::map_name(i, doom2);
    }
    std::printf("  %2d  %10u  %8u  %7u  %s\n", i + 1, e.location, e.recsize, n, name.c_str());
  }

  std::printf("\nDefault list: %u entries (%u bytes)\n", mix::defaultlist_count(), mix::cfg.defaultlist_bytes);
  if (length >= 0 && static_cast<uint64_t>(length) != expected)
    std::printf("Length:       %lld bytes, but the section table asks for %llu\n", length,
                static_cast<unsigned long long>(expected));
  else
    std::printf("Length:       as the section table asks (%llu records)\n", static_cast<unsigned long long>(records));
  return kDone;
}

}  // namespace mxl
