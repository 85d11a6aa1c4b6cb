// mxl init: writes the configuration file that the save dialog writes for
// the start-up configuration.
#include <cstdio>
#include <string>
#include <vector>

#include "config/configfile.h"
#include "mxl_run.h"
#include "platform/files.h"
#include "shell/fatal.h"
#include "verbs.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace mxl {

// Sets up the start-up configuration in the global mix::cfg and has mix::write_config_file store
// it with the maps of a WAD. The command line is checked in full before anything is touched. Then
// the head is reset, the descriptions and options are filled in, an unfinished run is undone and
// the WAD is opened, and only then is the file written. The closing summary is worked out from the
// head and map table that the write leaves in mix::cfg and mix::wad.
const char kInitHelp[] =
    "Usage: mxl init [--wad PATH] [--out PATH] [--tiny | --huge] [--classic]\n"
    "                [--force] [--description TEXT]...\n"
    "\n"
    "Writes a configuration file from the maps of a WAD, byte for byte what\n"
    "MIXLOT's save dialog writes for its start-up configuration: every part\n"
    "of the custom list on with weight 1, every option off.\n"
    "\n"
    "  --wad PATH          the WAD to read (default DOOM.WAD, any case)\n"
    "  --out PATH          the file to write (default DEFAULT.MXL, any case)\n"
    "  --tiny              store only the part of every thing (TINY model):\n"
    "                      a restore then gives back parts, not places, and\n"
    "                      cannot undo the requested-items swap\n"
    "  --huge              store a copy of every map's THINGS lump (HUGE model,\n"
    "                      the default): a restore gives every map back byte\n"
    "                      for byte\n"
    "  --classic           write the classic file (\"Mv30\") that older MIXLOTs\n"
    "                      read: the first 30 maps only; without it a WAD of\n"
    "                      more maps gets the extended file (\"Mv31\"), which\n"
    "                      covers every map\n"
    "  --force             replace an existing file\n"
    "  --description TEXT  a description line of up to 60 characters; up to\n"
    "                      three, in order\n"
    "\n"
    "The file is written beside the target and put in its place only when\n"
    "complete, so a failure leaves an existing file as it was. The WAD is only\n"
    "read.\n";


int run_init(int argc, char** argv) {
  const char* verb = "init";
  std::string wad_path, out_path;
  bool huge = false, tiny = false, force = false, classic = false;
  std::vector<std::string> given, lines;
  // Any status but kDone ends the verb here, which covers both a shown help text and a bad command
  // line.
  if (int r = parse_options(verb, argc, argv,
                            {{"--wad", "path", &wad_path},
                             {"--out", "path", &out_path},
                             {"--description", "text", nullptr, &given, nullptr, true},
                             {"--huge", nullptr, nullptr, nullptr, &huge},
                             {"--tiny", nullptr, nullptr, nullptr, &tiny},
                             {"--force", nullptr, nullptr, nullptr, &force},
                             {"--classic", nullptr, nullptr, nullptr, &classic}});
      r != kDone)
    return r;
  if (given.size() > 3) return usage_error(verb, "at most three --description lines");
  if (huge && tiny) return usage_error(verb, "--tiny and --huge exclude each other");
  // HUGE unless asked: only it lets a restore give the maps back whole.
  huge = !tiny;
  for (const std::string& value : given) {
    std::string cp;
    // Accepted lines are pushed at the end of each round, so the size plus one is the number of
    // the line being checked.
    std::string which = "description line " + std::to_string(lines.size() + 1);
    if (!utf8_to_cp437(value, cp)) return usage_error(verb, which + " has a character that the PC character set lacks");
    // The cast matters where char is signed: an accented letter would otherwise be negative and
    // pass for a control character.
    for (char c : cp)
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 255)
        return usage_error(verb, which + " has a control character");
    // The length is taken after conversion, so it counts PC characters: an "é" is two bytes in
    // UTF-8 but one here.
    if (cp.size() > 60)
      return usage_error(verb, which + " is " + std::to_string(cp.size()) + " characters long; 60 is the most");
    lines.push_back(cp);
  }
  // The program finds its fixed names whatever their case.
  if (wad_path.empty()) wad_path = pc::find_name_any_case("DOOM.WAD");
  if (out_path.empty()) out_path = pc::find_name_any_case("DEFAULT.MXL");
  // Not even --force may put a configuration file in the WAD's place.
  if (same_file(out_path, wad_path))
    return usage_error(verb, "'" + out_path + "' is the WAD being read and would be replaced");
  // An existing target stops the verb before the configuration or the WAD is touched.
  if (!force && pc::f_exists(out_path))
    return failure(verb, "'" + out_path + "' exists; add --force to replace it");

  // This must come before set_description, since it would wipe lines already set.
  mix::cfg.head = mix::Head{};
  for (size_t i = 0; i < lines.size(); ++i) mix::set_description(static_cast<int>(i), lines[i]);
  mix::set_option_defaults();
  // A run that was killed is undone first, so that its half-randomized maps
  // are never recorded as the originals.
  std::string undone;
  if (mix::undo_unfinished_run(wad_path, undone) == mix::Undo::Failed) return failure(verb, undone);
  if (!undone.empty()) std::fprintf(stderr, "mxl init: warning: %s\n", shown(undone).c_str());
  mix::open_wad(wad_path, mix::WadAccess::ReadOnly);
  mix::write_config_file(out_path, huge ? mix::kSaveHuge : mix::kSaveTiny, nullptr, mix::kWorkInit, classic);

  note_written("'" + out_path + "' was written");
  // The layout is read back from the head that was written, because leaving out --classic does not
  // by itself make the file extended: a WAD of 30 maps or fewer still gets the classic one.
  const bool extended = mix::is_extended_magic(mix::cfg.head);
  // A classic file stops at 30 maps, so a WAD of 32 gives 30 here, or 32 when extended.
  const int maps = extended || mix::wad.map_count < mix::kMaxClassicMaps ? mix::wad.map_count : mix::kMaxClassicMaps;
  uint64_t things = 0, bytes = mix::kPrefixSize;
  // An extended file adds its own header, two bytes for each slot past the classic ones and a
  // table entry for each map past the 30th, so 32 maps add two entries. The comparison keeps a
  // smaller count from turning into a huge unsigned number.
  if (extended)
    bytes += mix::kExtHeadSize + 2 * (mix::kCustomSlots - mix::kClassicSlots) +
             mix::kWadEntrySize * static_cast<uint64_t>(maps > mix::kMaxClassicMaps ? maps - mix::kMaxClassicMaps : 0);
  for (int i = 0; i < maps; ++i) {
    uint32_t size = mix::wad.things_sec[static_cast<size_t>(i)].size;
    things += size / mix::kThingSize;
    // Dividing first counts whole records only. A lump of 1380 bytes is 138 things and takes 1380
    // bytes in a HUGE file, 276 in a TINY one.
    bytes += huge ? size : 2 * (size / mix::kThingSize);
  }
  std::printf("Wrote %s: %s model, %s%d maps, %llu things, %llu bytes.\n", shown(out_path).c_str(), huge ? "HUGE" : "TINY",
              extended ? "extended, " : "", maps, static_cast<unsigned long long>(things),
              static_cast<unsigned long long>(bytes));
  std::printf("Read %s: %s.\n", shown(wad_path).c_str(), wad_kind().c_str());
  // A WAD without maps is only warned about; the file has been written and the verb still ends
  // with kDone.
  if (mix::wad.map_count == 0) std::fprintf(stderr, "mxl init: warning: '%s' has no THINGS lump\n", shown(wad_path).c_str());
  // A WAD of 32 maps stored in a classic file leaves 2 out.
  const int left_out = mix::wad.map_count - maps;
  if (left_out > 0)
    std::fprintf(stderr, "mxl init: warning: %d THINGS lumps after the %s are not stored\n", left_out,
                 maps == mix::kMaxClassicMaps ? "30th" : "last the map table holds");
  mix::close_wad();
  return kDone;
}

}  // namespace mxl
