// The one configuration in memory and the blocks it shares with *.MXL files.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mix {

inline constexpr size_t kHeadSize = 206;
inline constexpr size_t kOptionsSize = 16;
inline constexpr size_t kCustomSize = 180;
inline constexpr size_t kStsSize = 480;
inline constexpr size_t kPrefixSize = 882;
// The classic file's custom block holds slots 0 to 89; DOOM II's parts have
// slots 90 to 111, kept in the extended file.
inline constexpr int kClassicSlots = 90;
inline constexpr int kCustomSlots = 112;
// The model a file's head names: bit 0 tells a HUGE file (a copy of every
// map's THINGS lump) from a TINY one (the part of every thing). A file may
// hold any number there; is_huge reads it as every reader does.
enum FileModel : uint16_t { kModelTiny = 2, kModelHuge = 3 };
inline bool is_huge(uint16_t model) { return (model & 1) != 0; }

struct Head {
  std::array<char, 4> magic{};
  uint16_t model = 0;
  std::array<std::array<char, 61>, 3> description{};
  uint8_t saved_flag = 0;
  std::array<uint8_t, 16> reserved{};
};

// The bits of the four fields are named in engine/option_bits.h.
struct Options {
  uint16_t retain_bits = 0;
  uint16_t exclude_bits = 0;
  uint16_t special_bits = 0;
  uint16_t maximum_bits = 0;
  std::array<uint8_t, 6> maximum{};
  int16_t factor = 0;
};

struct CustomEntry {
  uint8_t on = 1;
  uint8_t weight = 1;
};

struct StsEntry {
  uint32_t location = 0;
  uint32_t recsize = 0;
  std::array<char, 8> name{};
};

// The extended file (magic "Mv31") holds what the classic layout cannot:
// more than 30 maps and DOOM II's custom slots. Its first 882 bytes are the
// classic prefix (sts: maps 1 to 30); at 882 follows the extension header:
//   +0  4    "MXLX"
//   +4  u16  header length in bytes (64 here; a later version may lengthen
//            it, and readers skip what they do not know)
//   +6  u16  maps the file covers, N
//   +8  u16  custom slots held past the classic 90, S (22 here)
//   +10 u16  what the next two fields hold: 0x01 the seed, 0x02 the
//            choice of 0x04 (runs start from the maps as recorded)
//   +12 u16  the seed saved with the options
//   +14 50   reserved, written as zeros: room for later options; a reader
//            takes zeros as "not set"
// then S custom entries (slots 90 on, two bytes each), then the sts entries
// of maps 31 to N (16 bytes each), then the sections of the N maps as in
// the classic file. Classic readers refuse it by its magic.
inline constexpr int kMaxClassicMaps = 30;
inline constexpr char kClassicMagic[5] = "Mv30";
inline constexpr char kExtendedMagic[5] = "Mv31";
inline constexpr size_t kExtHeadSize = 64;
inline constexpr size_t kExtHeadMax = 4096;
inline constexpr char kExtTag[5] = "MXLX";
inline constexpr uint16_t kMaxSeed = 9999;
inline constexpr uint16_t kExtSeedSet = 0x01, kExtOriginalSet = 0x02, kExtOriginalOn = 0x04;

// What an extended file keeps beside the options; a classic file, or one
// saved before these, holds none of them.
struct SavedChoices {
  std::optional<uint16_t> seed;
  std::optional<bool> from_original;
};

struct Extension {
  uint16_t maps = 0;   // maps the file covers
  uint16_t slots = 0;  // custom slots past the classic 90 that it holds
  std::array<CustomEntry, kCustomSlots - kClassicSlots> custom{};
  std::vector<StsEntry> sts_more;  // maps 31 to N
  uint64_t sections_at = kPrefixSize;
  SavedChoices choices;
};

struct Config {
  Head head;
  Options options_edit;
  std::array<CustomEntry, kCustomSlots> custom_edit{};
  std::array<StsEntry, 30> sts{};
  // The original Part of every record of every map; owned block from
  // mem_alloc ("_defaultlist"), byte length defaultlist_bytes.
  uint8_t* defaultlist = nullptr;
  uint32_t defaultlist_bytes = 0;
  // What the file read last holds past the classic prefix; extended false
  // for a classic file.
  bool extended = false;
  Extension ext;
  // What a save keeps beside the options (an extended file only): whether
  // randomizing runs start from the maps as recorded (page 1's box), and the
  // seed, which the pages put here as they save. None: not set.
  SavedChoices choices;
};
extern Config cfg;

extern std::string config_path;  // "DEFAULT.MXL" at start
// How a restoring run gives a map back.
enum class RestoreMode : uint16_t {
  Unchanged = 0,    // written back as read
  SavedBlock = 1,   // the map's block of a HUGE file
  DefaultList = 2,  // the default list's Parts
};
extern RestoreMode restore_mode;
extern StsEntry cursts;

// The maps the configuration file read last covers: 30 for a classic file
// (its table's room), N for an extended one; its sts entry of map i (zeros
// past them); where its sections begin.
uint32_t covered_maps();
StsEntry sts_of(uint32_t i);
uint64_t sections_at();
bool is_classic_magic(const Head& h);
bool is_extended_magic(const Head& h);

// Entries of the default list (16-bit numbers); reading past the end is
// never done: callers test index < defaultlist_count().
uint32_t defaultlist_count();
uint16_t defaultlist_at(uint32_t index);

// Field-by-field encoding of the fixed blocks, little-endian.
void head_read(const uint8_t* p, Head& h);
void head_write(const Head& h, uint8_t* p);
void options_read(const uint8_t* p, Options& o);
void options_write(const Options& o, uint8_t* p);
// The classic block: slots 0 to 89.
void custom_read(const uint8_t* p, std::array<CustomEntry, kCustomSlots>& c);
void custom_write(const std::array<CustomEntry, kCustomSlots>& c, uint8_t* p);
void sts_read(const uint8_t* p, std::array<StsEntry, 30>& s);
void sts_write(const std::array<StsEntry, 30>& s, uint8_t* p);

// Start-up defaults: every custom entry on with weight 1, options all zero.
void set_option_defaults();

}  // namespace mix
