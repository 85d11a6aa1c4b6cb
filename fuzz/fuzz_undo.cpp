// An undo file beside a WAD, replayed as a program does at its start.
// Input: flags, WAD length (2 bytes), the WAD, then the undo file. Flags
// 0x01, 0x02 and 0x04 make the undo file name the WAD's device and inode,
// its shape, and carry right checksums, so that the checks past them are
// reached. Whatever the files hold, only the THINGS lumps of the map table
// may change, and every file left is the WAD, the undo file or one kept
// aside.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "shell/le.h"
#include "support/undo_file.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace {

// Which bytes of the WAD a replay may write: those of its THINGS lumps,
// the map table's.
std::vector<bool> writable(const std::vector<uint8_t>& w) {
  std::vector<bool> may(w.size(), false);
  if (w.size() < 12) return may;
  const uint64_t count = mix::le32(w.data() + 4), dir = mix::le32(w.data() + 8);
  if (dir + count * 16 > w.size()) return may;
  // Every THINGS lump is a map's (an input's directory is far below the
  // most an undo file names).
  for (uint64_t i = 0; i < count; ++i) {
    mix::WadEntry e;
    mix::wad_entry_read(w.data() + dir + 16 * i, e);
    if (!mix::is_things_name(e.name)) continue;
    for (uint64_t k = e.filepos; k < uint64_t{e.filepos} + e.size && k < w.size(); ++k) may[k] = true;
  }
  // Never the header or the directory, whatever lies over them.
  for (uint64_t k = 0; k < 12; ++k) may[k] = false;
  for (uint64_t k = dir; k < dir + count * 16; ++k) may[k] = false;
  return may;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  size_t wad_len = static_cast<size_t>(data[1] | data[2] << 8);
  data += 3;
  size -= 3;
  if (wad_len > size) wad_len = size;
  const std::vector<uint8_t> wad_bytes(data, data + wad_len);
  std::vector<uint8_t> undo(data + wad_len, data + size);

  const int fds = fuzz::open_fds();
  fuzz::write_file("DOOM.WAD", wad_bytes.data(), wad_bytes.size());
  mixtest::seal_undo_file(undo, "DOOM.WAD", flags & 0x07);
  fuzz::write_file("DOOM.WAD.UNDO", undo.data(), undo.size());

  std::string message;
  const mix::Undo u = mix::undo_unfinished_run("DOOM.WAD", message);
  FUZZ_CHECK(fuzz::open_fds() == fds);

  const std::vector<uint8_t> now = fuzz::read_file("DOOM.WAD");
  FUZZ_CHECK(now.size() == wad_bytes.size());
  const std::vector<bool> may = writable(wad_bytes);
  for (size_t k = 0; k < now.size(); ++k) FUZZ_CHECK(now[k] == wad_bytes[k] || may[k]);
  if (u != mix::Undo::Undone) FUZZ_CHECK(now == wad_bytes);
  FUZZ_CHECK((u == mix::Undo::Nothing) == message.empty());

  bool kept = false;
  for (const std::string& n : fuzz::dir_names()) {
    const bool known = n == "DOOM.WAD" || n == "DOOM.WAD.UNDO" || n == "DOOM.WAD.UNDO.KEPT";
    FUZZ_CHECK(known);
    kept = kept || n == "DOOM.WAD.UNDO.KEPT";
    std::remove(n.c_str());
  }
  // A file kept aside is named in the message; one replayed or cut short
  // is gone.
  if (kept) FUZZ_CHECK(message.find("DOOM.WAD.UNDO.KEPT") != std::string::npos);
  if (u == mix::Undo::Undone || u == mix::Undo::Discarded) FUZZ_CHECK(!kept);
  return 0;
}
