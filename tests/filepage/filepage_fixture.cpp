#include "filepage_fixture.h"

#include <sys/stat.h>

#include <cstring>

#include "app/startup.h"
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
  std::vector<uint8_t> b = toptest::tiny_config(toptest::wad_parts(toptest::small_wad().bytes()));
  b[189] = saved_flag;
  std::memcpy(&b[6], line1.data(), line1.size());
  return b;
}

}  // namespace fptest
