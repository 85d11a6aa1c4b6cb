// The file page's list of entries: drives first, then what a scan finds.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace mix {

struct FileEntry {
  std::array<char, 14> name{};  // " [C:]", "/dir" or a file's name; empty for an empty slot
  uint8_t kind = 0;             // files: 1 configuration, 2 weight file
  // The name as the system has it (no "/" for a directory); name shows it
  // cut, ending in kCutMark, when it is longer than 13 cells.
  std::array<char, 256> full{};
};
inline constexpr int kFileSlots = 1080;
inline constexpr int kListRows = 27;
inline constexpr char kCutMark = '\xAF';  // CP437 right guillemet
extern std::array<FileEntry, kFileSlots> file_list;
// Index of the last drive entry; -1 when there is none.
extern int16_t last_drive;
// List length and last column of the last scan.
extern int list_length;
extern int maxcol;
// The pattern of the last search, as the path bar shows it.
extern std::string search_pattern;
// True when the last scan found more than the list holds: the path bar then
// says so.
extern bool list_cut;

// A drive entry (the slots before the scan's); a directory entry.
bool is_drive(const FileEntry& e);
bool is_dir(const FileEntry& e);

// Where a path of the file page's form ("C:", "C:\dir\sub", "C:\dir\NAME.MXL")
// lies in the one file tree: "/", "/dir/sub". Other paths come back as they are.
std::string host_path(const std::string& dos_path);
// browse_dir's longest form.
inline constexpr size_t kBrowseMax = 79;

// Refills the list from browse_dir behind the drive entries, sorts it, sets
// list_length and maxcol and writes the path bar; a pop-up counts the
// entries as they come. A directory with more entries than the list holds
// keeps its directories, "/.." first of all, in place of files.
void scan();
// Tests: called after each entry a scan takes, while the pop-up shows it.
extern void (*on_scan_entry)();
// The five visible columns ccol..ccol+4, on rows 11 to 37.
void draw_list(int ccol);
// Flips the highlight of the 14 cells from col - 1 on row.
void highlight(int col, int row);
// Moves browse_dir into the directory of entry (or its parent); false, with
// browse_dir kept, when the path would pass kBrowseMax.
bool change_dir(const FileEntry& entry);
// browse_dir becomes the root of the drive of entry.
void change_drive(const FileEntry& entry);
// "%s\%s": browse_dir and the entry's full name.
std::string entry_path(const FileEntry& entry);
// The path bar on row 42 as the last scan wrote it.
void draw_path_bar();

}  // namespace mix
