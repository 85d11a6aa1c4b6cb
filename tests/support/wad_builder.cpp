/*
 * Gathers named lumps in order and turns them into the bytes of a WAD: a 12-byte header, the data
 * and a directory of 16-byte entries. The map helpers are fixed sequences of lumps added the same
 * way, and each returns the builder so that calls can be chained. Nothing is laid out until the
 * bytes are asked for, so positions shift if lumps are added later. Beside this stand whole-file
 * reading and writing, and a temporary directory that becomes the working directory for as long as
 * its object lives.
 */
#include "support/wad_builder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace mixtest {

namespace {
// Overwrites four bytes, low byte first; v must already reach at + 4.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}
}  // namespace

std::vector<uint8_t> things_bytes(const std::vector<mix::ThingRec>& things) {
  std::vector<uint8_t> out(things.size() * mix::kThingSize);
  for (size_t i = 0; i < things.size(); ++i) mix::thing_write(things[i], out.data() + i * mix::kThingSize);
  return out;
}

WadBuilder& WadBuilder::lump(const std::string& name, std::vector<uint8_t> data) {
  // The cut keeps the name within the last eight bytes of its directory entry.
  lumps_.emplace_back(name.substr(0, 8), std::move(data));
  return *this;
}

WadBuilder& WadBuilder::map(const std::string& marker, const std::vector<mix::ThingRec>& things) {
  lump(marker, {});
  return lump("THINGS", things_bytes(things));
}

std::vector<uint8_t> hexen_things_bytes(const std::vector<HexenThing>& things) {
  std::vector<uint8_t> out;
  auto put16 = [&out](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  // Fields go out one by one in file order, so padding in the struct does not matter: seven of two
  // bytes, the special and five args make 20.
  for (const HexenThing& t : things) {
    put16(t.tid);
    put16(static_cast<uint16_t>(t.x));
    put16(static_cast<uint16_t>(t.y));
    put16(static_cast<uint16_t>(t.z));
    put16(t.angle);
    put16(t.type);
    put16(t.flags);
    out.push_back(t.special);
    out.insert(out.end(), t.args.begin(), t.args.end());
  }
  return out;
}

WadBuilder& WadBuilder::hexen_map(const std::string& marker, const std::vector<HexenThing>& things) {
  lump(marker, {});
  lump("THINGS", hexen_things_bytes(things));
  lump("LINEDEFS", {});
  return lump("BEHAVIOR", {'A', 'C', 'S', 0, 8, 0, 0, 0});
}

WadBuilder& WadBuilder::udmf_map(const std::string& marker, const std::string& textmap) {
  lump(marker, {});
  lump("TEXTMAP", std::vector<uint8_t>(textmap.begin(), textmap.end()));
  return lump("ENDMAP", {});
}

// Sums the sizes of the lumps before i, from the end of the header. Lumps of 0, 10 and 5 bytes
// land at 12, 12 and 22: an empty lump shares its position with the next.
uint32_t WadBuilder::lump_pos(size_t i) const {
  uint32_t pos = 12;
  for (size_t k = 0; k < i; ++k) pos += static_cast<uint32_t>(lumps_[k].second.size());
  return pos;
}

std::vector<uint8_t> WadBuilder::bytes() const {
  std::vector<uint8_t> out(12);
  // An ident shorter than four characters is filled up with zeros, a longer one cut.
  for (size_t i = 0; i < 4 && i < ident_.size(); ++i) out[i] = static_cast<uint8_t>(ident_[i]);
  for (const auto& l : lumps_) out.insert(out.end(), l.second.begin(), l.second.end());
  // Taken before any entry is added, so it is where the directory starts: 27 for lumps of 0, 10
  // and 5 bytes.
  uint32_t dir = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < lumps_.size(); ++i) {
    size_t at = out.size();
    // The new bytes are zero, which pads names shorter than eight characters.
    out.resize(at + 16);
    put32(out, at, lump_pos(i));
    put32(out, at + 4, static_cast<uint32_t>(lumps_[i].second.size()));
    for (size_t c = 0; c < lumps_[i].first.size(); ++c) out[at + 8 + c] = static_cast<uint8_t>(lumps_[i].first[c]);
  }
  // An override changes only the header's number; data and directory stay where they are, so the
  // header can disagree with them.
  put32(out, 4, numinfat_.value_or(static_cast<uint32_t>(lumps_.size())));
  put32(out, 8, locfat_.value_or(dir));
  return out;
}

void WadBuilder::write(const std::string& path) const { write_file(path, bytes()); }

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A missing file throws rather than passing for an empty one.
  if (!f) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mixlot-test-XXXXXX").string();
  // mkdtemp puts the chosen name over the X's in place, so it needs a writable buffer ending in a
  // zero.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  // Must be read before the change below, or there would be no way back. The working directory
  // belongs to the whole process, so relative paths everywhere now start in the new directory.
  old_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // With an error code these calls report failure without throwing, which a destructor must not
  // do. The directory is left before it is removed.
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string freedoom1_path() {
  const char* p = "/usr/share/games/doom/freedoom1.wad";
  return std::filesystem::exists(p) ? p : "";
}

std::string freedoom2_path() {
  const char* p = "/usr/share/games/doom/freedoom2.wad";
  return std::filesystem::exists(p) ? p : "";
}

}  // namespace mixtest
