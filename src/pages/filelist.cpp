#include "pages/filelist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "shell/resources.h"
#include "ui/ui.h"

namespace mix {

std::array<FileEntry, kFileSlots> file_list{};
int16_t last_drive = -1;
int list_length = 0;
int maxcol = 0;
std::string search_pattern;
bool list_cut = false;
void (*on_scan_entry)() = nullptr;

// Files have a kind; a file whose name begins with a blank is no drive.
bool is_drive(const FileEntry& e) { return e.name[0] == ' ' && e.kind == 0; }
bool is_dir(const FileEntry& e) { return e.name[0] == '/'; }

namespace {

constexpr int kPopW = 25, kPopH = 6;  // the pop-up with its shadow

// A name the file page can show and put into a path: no control bytes,
// and no backslash, which the paths use between levels.
bool listable(const char* name) {
  for (const char* p = name; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == '\\') return false;
  return *name != 0;
}

void set_entry(FileEntry& e, std::string_view shown, const char* full, uint8_t kind) {
  e.name.fill(0);
  size_t cap = e.name.size() - 1;
  if (shown.size() <= cap) {
    std::memcpy(e.name.data(), shown.data(), shown.size());
  } else {
    std::memcpy(e.name.data(), shown.data(), cap - 1);
    e.name[cap - 1] = kCutMark;
  }
  e.full.fill(0);
  std::strncpy(e.full.data(), full, e.full.size() - 1);
  e.kind = kind;
}

bool root_dir(const std::string& dos) { return dos.find('\\') == std::string::npos; }

// What an entry sorts by: the name as the system reports it, a directory
// with its slash (no file name holds one, so a file and a directory never tie).
int compare(const FileEntry& a, const FileEntry& b) {
  if (is_dir(a) == is_dir(b)) return std::strcmp(a.full.data(), b.full.data());
  auto first = [](const FileEntry& e) { return static_cast<unsigned char>(is_dir(e) ? '/' : e.full[0]); };
  return first(a) < first(b) ? -1 : 1;
}

struct Scan {
  int px, py;
  int next;  // next free slot
  int first = 0, files = 0;  // the slots of files: first..first + files - 1
  void shown(int slot) {
    const FileEntry& e = file_list[static_cast<size_t>(slot)];
    char cut[9] = {};
    std::memcpy(cut, e.name.data(), 8);
    pc::con_goto(px + 14, py + 2);
    pc::con_printf("%-8s", cut);
    pc::con_goto(px + 14, py + 3);
    pc::con_printf("%4u", static_cast<unsigned>(slot - 1));
    if (on_scan_entry != nullptr) on_scan_entry();
  }
  void taken() {
    ++next;
    shown(next - 1);
  }
  bool full() const { return next >= kFileSlots; }
  // A full list's slot for a directory: the last file's, else (for "..",
  // the way out) the last directory's but for "." and ".."; -1 for none.
  int room_for_dir(bool up) {
    if (files > 0) return first + --files;
    if (!up) return -1;
    for (int i = next - 1; i >= first; --i) {
      const char* n = file_list[static_cast<size_t>(i)].full.data();
      if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) return i;
    }
    return -1;
  }
};

}  // namespace

std::string host_path(const std::string& dos_path) {
  if (dos_path.size() < 2 || dos_path[1] != ':') return dos_path;
  std::string out = dos_path.substr(2);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out.empty() ? "/" : out;
}

void draw_path_bar() {
  search_pattern = shell.browse_dir + "\\*.*";
  std::string bar = search_pattern.substr(0, 60);
  if (list_cut) {
    const std::string note = " - LIST FULL, more not shown";
    bar = search_pattern.substr(0, 59 - note.size()) + note;
  }
  pc::con_attr(0x47);
  pc::con_goto(17, 42);
  pc::con_printf(" %-59s", bar.c_str());
}

void scan() {
  Scan s;
  s.px = static_cast<int>(rng_below(43) + 1);
  s.py = static_cast<int>(rng_below(34) + 1);
  uint8_t under[kPopW * kPopH * 2];
  pointer_show(0);
  pc::con_get_rect(s.px, s.py, s.px + kPopW - 1, s.py + kPopH - 1, under);
  pc::con_put_rect(s.px, s.py, s.px + 23, s.py + 4, images.MXLGET);
  draw_shadow(s.px, s.py, s.px + 23, s.py + 4);
  pointer_show(1);
  pc::con_attr(0x0E);

  int drives = last_drive + 1;
  for (int i = drives; i < kFileSlots; ++i) {
    file_list[static_cast<size_t>(i)].name.fill(0);
    file_list[static_cast<size_t>(i)].full[0] = 0;
  }
  s.next = drives;
  s.first = drives;
  list_cut = false;

  const std::string where = host_path(shell.browse_dir);
  const bool root = root_dir(shell.browse_dir);
  auto files = [&](const char* pattern, uint8_t kind) {
    return pc::dir_each(where, [&](const char* name, pc::EntryType type) {
      // Only plain files: opening anything else may wait for ever.
      if (type != pc::EntryType::File || !listable(name) || !pc::dos_match(pattern, name)) return true;
      if (s.full()) {
        list_cut = true;
        return false;
      }
      set_entry(file_list[static_cast<size_t>(s.next)], name, name, kind);
      ++s.files;
      s.taken();
      return true;
    });
  };
  bool readable = files("*.MXL", 1);
  if (readable) files("*.W", 2);
  if (readable)
    pc::dir_each(where, [&](const char* name, pc::EntryType type) {
      if (type != pc::EntryType::Dir || !listable(name)) return true;
      bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
      if (dots && root) return true;
      if (s.full()) {
        // Directories before files, and the way out before all: the rest
        // of the tree stays in reach.
        list_cut = true;
        int slot = s.room_for_dir(std::strcmp(name, "..") == 0);
        if (slot >= 0) {
          set_entry(file_list[static_cast<size_t>(slot)], std::string("/") + name, name, 0);
          s.shown(slot);
        }
        return true;
      }
      set_entry(file_list[static_cast<size_t>(s.next)], std::string("/") + name, name, 0);
      s.taken();
      return true;
    });
  // A directory that cannot be read still gives the way out of it.
  if (!readable && !root) {
    set_entry(file_list[static_cast<size_t>(s.next)], "/..", "..", 0);
    s.taken();
  }

  list_length = s.next;
  // The drive entries keep their slots; what the scan found sorts behind them.
  std::sort(file_list.begin() + drives, file_list.begin() + list_length,
            [](const FileEntry& a, const FileEntry& b) { return compare(a, b) < 0; });
  draw_path_bar();

  pointer_show(0);
  cursor_show(0);
  pc::con_put_rect(s.px, s.py, s.px + kPopW - 1, s.py + kPopH - 1, under);
  maxcol = list_length / kListRows;
}

void draw_list(int ccol) {
  for (int k = 0; k < 5; ++k)
    for (int r = 0; r < kListRows; ++r) {
      int slot = (ccol + k) * kListRows + r;
      pc::con_goto(14 * k + 7, r + 11);
      const FileEntry* e = slot < kFileSlots ? &file_list[static_cast<size_t>(slot)] : nullptr;
      if (e == nullptr || e->name[0] == 0) {
        pc::con_attr(0x70);
        pc::con_puts("\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA ");
        continue;
      }
      char text[14];
      std::memcpy(text, e->name.data(), 13);
      text[13] = 0;
      if (is_drive(*e)) {
        pc::con_attr(0x7E);
      } else if (is_dir(*e)) {
        pc::con_attr(0x7C);
        text[0] = '\\';
      } else {
        pc::con_attr(e->kind == 1 ? 0x7F : 0x78);
      }
      pc::con_printf("%-13s", text);
    }
}

void highlight(int col, int row) {
  for (int c = col - 1; c <= col + 12; ++c) pc::con_set_attr(c, row, pc::con_attr_at(c, row) ^ 0x30);
}

bool change_dir(const FileEntry& entry) {
  std::string name = entry.full.data();
  std::string& dir = shell.browse_dir;
  if (name == ".") return true;
  if (name == "..") {
    size_t at = dir.size();
    while (at > 1 && dir[at - 1] != '\\') --at;
    if (at > 1) dir.resize(at - 1);
    return true;
  }
  if (dir.size() + 1 + name.size() > kBrowseMax) return false;
  dir += "\\" + name;
  return true;
}

void change_drive(const FileEntry& entry) {
  shell.browse_dir = std::string(1, entry.name[2]) + ":";
}

std::string entry_path(const FileEntry& entry) { return shell.browse_dir + "\\" + entry.full.data(); }

}  // namespace mix
