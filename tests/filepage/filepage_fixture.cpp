/*
 * Puts a started session on the file page's directory and gives the tests small helpers for making
 * files, reading the list and reading the screen. Set-up starts the program first and then points
 * the browse directory at the scratch directory, so a test can create entries and scan at once.
 * The configuration builder returns bytes that a test may damage before writing them.
 */
#include "filepage_fixture.h"

#include <sys/stat.h>

#include <cstring>

#include "app/startup.h"
#include "config/config.h"
#include "pages/filelist.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shell/nav.h"

namespace fptest {

void FilePage::SetUp() {
  Session::SetUp();
  start_to_loop();
  mix::shell.browse_dir = mix::drive_path(pc::current_dir());
}

void FilePage::TearDown() {
  // The hook is global and a test's hook may refer to that test's locals, so it is cleared before
  // anything else is torn down.
  mix::on_scan_entry = nullptr;
  release();
  Session::TearDown();
}

void FilePage::touch(const std::string& name, const std::vector<uint8_t>& bytes) const {
  mixtest::write_file(dir.file(name), bytes);
}

void FilePage::make_dir(const std::string& name) const { ::mkdir(dir.file(name).c_str(), 0755); }

std::vector<std::string> FilePage::names() {
  std::vector<std::string> v;
  for (int i = 0; i < mix::list_length; ++i) v.emplace_back(mix::file_list[static_cast<size_t>(i)].name.data());
  return v;
}

std::string FilePage::text_at(int col, int row, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(pc::con_char_at(col + i, row));
  return s;
}

std::vector<uint8_t> FilePage::config(uint8_t saved_flag, const std::string& line1) const {
  const std::vector<uint8_t> wad = toptest::small_wad().bytes();
  std::vector<uint8_t> b = toptest::tiny_config(toptest::wad_parts(wad));
  // The section table a save writes: the WAD's THINGS entries, in order.
  const size_t count = wad[4] | wad[5] << 8, at = wad[8] | wad[9] << 8 | wad[10] << 16;
  size_t table = mix::kHeadSize + mix::kOptionsSize + mix::kCustomSize;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = &wad[at + 16 * i];
    if (std::memcmp(e + 8, "THINGS", 6) != 0) continue;
    std::memcpy(&b[table], e, 16);
    table += 16;
  }
  b[189] = saved_flag;
  // The description is copied without a terminator and has no length check, so callers pass a
  // short line.
  std::memcpy(&b[6], line1.data(), line1.size());
  return b;
}

}  // namespace fptest
