#include <cstdio>

#include "pages/filelist.h"
#include "shell/top/startup.h"

namespace mix {

namespace {

// Linux has one file tree, so there is one drive: C, its root. Letters for
// mounted file systems would change as they come and go, and every one of
// them is reached as a directory anyway.
bool drive_answers(int number) { return number == 3; }

}  // namespace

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
