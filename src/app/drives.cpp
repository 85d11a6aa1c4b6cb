#include <cstdio>
#include <string>

#include "pages/filelist.h"
#include "app/startup.h"

namespace mix {

namespace {

// Linux has one file tree, so there is one drive: C, its root. Letters for
// mounted file systems would change as they come and go, and every one of
// them is reached as a directory anyway.
bool drive_answers(int number) { return number == 3; }

}  // namespace

std::string drive_path(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string out = "C:";
  if (path == "/") return out;
  for (char ch : path) out += ch == '/' ? '\\' : ch;
  return out;
}

std::string browse_start(const std::string& dos_path) {
  if (dos_path.size() <= kBrowseMax) return dos_path;
  // Cut at a level, never inside a name: what is left exists.
  size_t cut = dos_path.rfind('\\', kBrowseMax);
  return cut == std::string::npos || cut < 2 ? dos_path.substr(0, 2) : dos_path.substr(0, cut);
}

void build_drive_list() {
  int slot = 0;
  for (int d = 3; d <= 26; ++d) {
    if (!drive_answers(d)) continue;
    std::snprintf(file_list[static_cast<size_t>(slot)].name.data(), file_list[0].name.size(), " [%c:]", 'A' + d - 1);
    ++slot;
  }
  last_drive = static_cast<int16_t>(slot - 1);
}

}  // namespace mix
