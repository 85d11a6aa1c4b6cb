// Reading, checking and writing *.MXL configuration files.
#pragma once
#include <string>

#include "config/config.h"
#include "shell/fatal.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace mix {

// Loads head and sts of a file and, when its magic is right, replaces the
// default list: 1 loaded, 0 not a configuration file (default list kept).
// Open and read failures are fatal. A missing DEFAULT.MXL adds a line on how
// to make one.
int fill_deflist(const std::string& path);
// The line added after the fatal message of a missing DEFAULT.MXL.
extern const char kMakeDefaultHint[];

// False when the file's model is HUGE and the file is shorter than its
// section table asks (prefix and every section its sts names), or when the
// file cannot be read; true otherwise. Reads only the file's head and sts and
// changes nothing in memory: a restore from a short HUGE file would give the
// maps bytes the file does not hold.
bool huge_file_fits(const std::string& path);
// True when the file holds at least the fixed blocks (kPrefixSize bytes),
// as every file saved whole does; false when shorter or unreadable.
bool holds_prefix(const std::string& path);
// The bytes a HUGE file with this section table must hold.
uint64_t huge_file_bytes(const std::array<StsEntry, 30>& sts);

// How a configuration's maps differ from the WAD's map table (wad): a
// restore from it would give maps the things of others. The first of: the
// number of maps; the number of records of a map (without check_list, its
// bytes); the number of parts of the list against the WAD's things.
struct WadMismatch {
  enum What { kNone, kMaps, kThings, kList } what = kNone;
  int map = 0;  // kThings: the map, from 1
  uint64_t file = 0, wad = 0;  // the counts of each
};
// Of the configuration read into cfg (head, sts, extension) and a list of
// list_parts parts (unused unless check_list).
WadMismatch wad_mismatch(uint64_t list_parts, bool check_list);
// The difference in words: "it holds 3 maps, the WAD 4", "map 2 has ...";
// empty for kNone.
std::string mismatch_text(const WadMismatch& m);
// Of a configuration file alone, as a restore from it would take it (a HUGE
// file's sections by their sizes, a TINY file's list by its length);
// nothing in memory changes. False when the file cannot be read.
bool file_wad_mismatch(const std::string& path, WadMismatch& m);
// The extension of an extended file open at h (its head read): false, with
// why, when any of it lies past the end of the file or cannot be read.
// Every count is bounded by what the file holds.
bool read_extension(int h, Extension& ext, std::string& why);
// For the head just read into cfg: the extension into cfg.ext and
// cfg.extended (false and nothing read for a classic file).
bool take_extension(int h, std::string& why);
// The bytes a HUGE file with the tables read last must hold.
uint64_t huge_bytes_needed();

// Reads head, options_edit and custom_edit in one sequence; no magic test.
// DOOM II's slots come from an extended file's extension, or are set to
// their start-up values (on, weight 1) by a classic one. The choices the
// file holds are returned; the start from the maps as recorded is taken
// into cfg.choices when the file holds it, the seed is the caller's.
SavedChoices read_options(const std::string& path);

// Kind 1: reads head and puts the invalid-file box into the description
// lines when the magic is wrong. Kind 2: the weight-file box, file unopened.
enum CheckKind { kCheckConfig = 1, kCheckWeights = 2 };
void check_file(const std::string& path, int kind);

// The check as the file page and its dialogs use it: the program goes on
// whatever the file is. A configuration file that cannot be opened or read,
// or is too short for its head, leaves head as it was but for the
// invalid-file box in the description lines, and gives false.
bool check_file_safe(const std::string& path, int kind);
// True when head holds the magic.
bool head_magic_ok();
// The invalid-file box in the description lines.
void set_invalid_description();

// Sets one description line (0..2): at most 60 characters, NUL-padded.
void set_description(int line, const std::string& text);

// Models as the save dialog names them.
enum SaveModel { kSaveTiny = 1, kSaveHuge = 2 };

// Writes the whole file: head (magic, model and saved_flag set here),
// options_edit, custom_edit, the map table rebuilt by find_sections, then one
// section per map. The bytes go to a temporary file beside path that replaces
// path only when complete; failures are fatal and leave path as it was.
// after_create, when given, runs once the file is created (the dialog's
// "Now saving" message). An existing file at path is locked for the save,
// and the WAD shared for reading, both under kind (a WorkKind); another
// program holding either is a fatal refusal naming its kind of work.
// The file is extended (needs_extension) unless classic is asked for: then
// it holds the first 30 maps and DOOM's slots, as the classic file always did.
void write_config_file(const std::string& path, int model, void (*after_create)(int model) = nullptr,
                       int kind = kWorkSave, bool classic = false);
// Whether the WAD (more than 30 maps) or the options (a DOOM II slot not on
// with weight 1) need the extended file.
bool needs_extension();

// Why a save did not happen: the lines of the message that ends the program
// when write_config_file fails (its error-text line not yet added), the
// error number, and whether the screen is cleared first.
struct SaveFailure {
  Before before = Before::ClearScreen;
  std::string lines;
  int err = 0;
};
// write_config_file for a caller that goes on: false, with why, where that
// one would end the program; path is then as it was. Running out of memory
// still ends it.
bool save_config_file(const std::string& path, int model, void (*after_create)(int model), int kind, bool classic,
                      SaveFailure& why);

// Tests: frees the default list and puts every configuration global back to
// its start-up value.
void reset_config();

}  // namespace mix
