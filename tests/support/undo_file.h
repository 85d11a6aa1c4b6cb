// Undo files made by hand, as a run would write them for a WAD, and the
// fields of a crafted one made to name a WAD: for the tests and the fuzz
// target of the undo reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mixtest {

struct UndoLump {
  uint32_t filepos = 0, size = 0;
  std::vector<uint8_t> bytes;  // size bytes
};

// What seal_undo_file writes anew.
enum UndoSeal : unsigned {
  kSealIdentity = 1,  // device and inode of the WAD
  kSealShape = 2,     // its length, header and directory checksum
  kSealSums = 4,      // the table, head and whole-file checksums
};
// Writes into the header of an undo file (as far as it reaches) what names
// the WAD at wad_path now, and its checksums, as what asks.
void seal_undo_file(std::vector<uint8_t>& file, const std::string& wad_path, unsigned what);
// A whole undo file of these lumps for the WAD at wad_path as it is now.
std::vector<uint8_t> undo_file_for(const std::string& wad_path, const std::vector<UndoLump>& lumps);

}  // namespace mixtest
