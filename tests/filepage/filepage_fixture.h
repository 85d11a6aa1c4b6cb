// The file page on the headless console, in a scratch play directory.
#pragma once
#include <string>
#include <vector>

#include "session_fixture.h"

namespace fptest {

class FilePage : public toptest::Session {
 protected:
  void SetUp() override;
  void TearDown() override;

  void touch(const std::string& name, const std::vector<uint8_t>& bytes = {}) const;
  void make_dir(const std::string& name) const;
  // The names of the list's slots in use, in order.
  static std::vector<std::string> names();
  static std::string text_at(int col, int row, int n);
  // A configuration file of the small WAD's shape: its section table, TINY parts,
  // and the first description line as given.
  std::vector<uint8_t> config(uint8_t saved_flag, const std::string& line1) const;
};

}  // namespace fptest
