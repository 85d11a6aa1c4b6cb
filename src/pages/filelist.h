// The file page's list of entries: drives first, then what a scan finds.
#pragma once
#include <array>
#include <cstdint>

namespace mix {

struct FileEntry {
  std::array<char, 14> name{};  // " [C:]", "/dir" or a file's name; empty for an empty slot
  uint8_t kind = 0;             // files: 1 configuration, 2 weight file
};
inline constexpr int kFileSlots = 1080;
extern std::array<FileEntry, kFileSlots> file_list;
// Index of the last drive entry; -1 when there is none.
extern int16_t last_drive;

}  // namespace mix
