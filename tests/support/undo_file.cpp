/*
 * Builds an undo file in memory and fills in the fields that tie it to a WAD on disk. A new file
 * is laid out as header, lump table, lump bytes and trailer, then sealed; an existing one can be
 * sealed in part, so that chosen fields stay as they are. Writes past the end of a short file are
 * dropped.
 */
#include "support/undo_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "shell/le.h"
#include "wad/undo_format.h"
#include "wad/wad.h"

namespace mixtest {

namespace {

using namespace mix::undo;

// Writes the low n bytes of v, lowest first, as far as f reaches: 0x1234 in four bytes is 34 12 00
// 00.
void put(std::vector<uint8_t>& f, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n && at + i < f.size(); ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A file that cannot be opened gives no bytes, the same as an empty one.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

void seal_undo_file(std::vector<uint8_t>& file, const std::string& wad_path, unsigned what) {
  if (what & kSealIdentity) {
    pc::FileId id;
    // When the WAD's identity cannot be had, the two fields keep their old values.
    if (pc::f_identity_of(wad_path, id)) {
      put(file, kDeviceAt, id.device, 8);
      put(file, kInodeAt, id.inode, 8);
    }
  }
  if (what & kSealShape) {
    const std::vector<uint8_t> wad = file_bytes(wad_path);
    put(file, kWadLengthAt, wad.size(), 8);
    if (wad.size() >= 12) {
      const uint32_t count = mix::le32(wad.data() + 4), dir = mix::le32(wad.data() + 8);
      put(file, kNuminFATAt, count, 4);
      put(file, kLocFATAt, dir, 4);
      // Reckoned in 64 bits, so a huge count cannot wrap round and pass the test below. A
      // directory that reaches past the WAD's end leaves the old checksum in place.
      const uint64_t end = uint64_t{dir} + uint64_t{count} * mix::kWadEntrySize;
      if (end <= wad.size())
        put(file, kDirectorySumAt, mix::sum_bytes(mix::kSumStart, wad.data() + dir, end - dir), 8);
    }
  }
  // Comes last, because the sums cover fields written above. The head sum takes in the header up
  // to its own field, and the trailer's sum everything before it, both other sums included.
  if ((what & kSealSums) && file.size() >= kHeaderSize) {
    const uint64_t n = mix::le32(file.data() + kLumpCountAt);
    // The count comes from the file and may claim more entries than it holds, so the table is cut
    // at the file's end.
    const size_t table = static_cast<size_t>(std::min<uint64_t>(n * kEntrySize, file.size() - kHeaderSize));
    put(file, kTableSumAt, mix::sum_bytes(mix::kSumStart, file.data() + kHeaderSize, table), 8);
    put(file, kHeadSumAt, mix::sum_bytes(mix::kSumStart, file.data(), kHeadSumAt), 8);
    if (file.size() >= kHeaderSize + kTrailerSize) {
      const size_t body = file.size() - kTrailerSize;
      put(file, body, mix::sum_bytes(mix::kSumStart, file.data(), body), 8);
    }
  }
}

std::vector<uint8_t> undo_file_for(const std::string& wad_path, const std::vector<UndoLump>& lumps) {
  std::vector<uint8_t> f(kHeaderSize + lumps.size() * kEntrySize);
  std::memcpy(f.data() + kMagicAt, kMagic, sizeof kMagic);
  put(f, kLumpCountAt, lumps.size(), 4);
  for (size_t i = 0; i < lumps.size(); ++i) {
    // Position and size are written as given, without comparing size with the number of bytes
    // supplied.
    put(f, kHeaderSize + i * kEntrySize + kEntryFileposAt, lumps[i].filepos, 4);
    put(f, kHeaderSize + i * kEntrySize + kEntrySizeAt, lumps[i].size, 4);
  }
  for (const UndoLump& l : lumps) f.insert(f.end(), l.bytes.begin(), l.bytes.end());
  // The trailer's room must exist before sealing, which finds the trailer by counting back from
  // the end.
  f.resize(f.size() + kTrailerSize);
  seal_undo_file(f, wad_path, kSealIdentity | kSealShape | kSealSums);
  return f;
}

}  // namespace mixtest
