// Builds small WAD files in memory for tests.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wad/wad.h"

namespace mixtest {

std::vector<uint8_t> things_bytes(const std::vector<mix::ThingRec>& things);

// One thing of a Hexen-format map (20 bytes).
struct HexenThing {
  uint16_t tid = 0;
  int16_t x = 0, y = 0, z = 0;
  uint16_t angle = 0, type = 0, flags = 0;
  uint8_t special = 0;
  std::array<uint8_t, 5> args{};
};
std::vector<uint8_t> hexen_things_bytes(const std::vector<HexenThing>& things);

class WadBuilder {
 public:
  explicit WadBuilder(std::string ident = "IWAD") : ident_(std::move(ident)) {}
  // A lump with a name of up to eight characters (longer names are cut).
  WadBuilder& lump(const std::string& name, std::vector<uint8_t> data);
  // A map: its marker lump (empty) and a THINGS lump.
  WadBuilder& map(const std::string& marker, const std::vector<mix::ThingRec>& things);
  // A Hexen-format map: marker, THINGS of 20-byte things, an empty LINEDEFS
  // and a small BEHAVIOR lump.
  WadBuilder& hexen_map(const std::string& marker, const std::vector<HexenThing>& things);
  // A UDMF map: marker, TEXTMAP with this text, ENDMAP.
  WadBuilder& udmf_map(const std::string& marker, const std::string& textmap);
  // Header overrides, to build corrupt files.
  WadBuilder& numinfat(uint32_t n) { numinfat_ = n; return *this; }
  WadBuilder& locfat(uint32_t n) { locfat_ = n; return *this; }

  // Header, lump data in order, then the directory.
  std::vector<uint8_t> bytes() const;
  // Where lump i's data lands in bytes().
  uint32_t lump_pos(size_t i) const;
  void write(const std::string& path) const;

 private:
  std::string ident_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> lumps_;
  std::optional<uint32_t> numinfat_, locfat_;
};

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& data);

// A fresh directory that the test works in; the old working directory is
// restored and the directory removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_, old_;
};

// Freedoom's first WAD where the Debian package puts it, or empty.
std::string freedoom1_path();
// Freedoom's DOOM II WAD, or empty.
std::string freedoom2_path();

}  // namespace mixtest
