// Shared pieces of the configuration tests: a scratch directory with the
// configuration put back to its start values, and builders of file bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/wad_builder.h"

namespace cfgtest {

class ConfigTest : public ::testing::Test {
 protected:
  mixtest::ScratchDir dir;
  uint64_t live_at_start = 0;
  void SetUp() override;
  // Every block the code under test took is given back.
  void TearDown() override;
};

// The fixed prefix of a configuration file.
std::vector<uint8_t> prefix(const char* magic, uint16_t model, uint8_t saved_flag,
                            const std::vector<mix::StsEntry>& sts = {});
void put16(std::vector<uint8_t>& v, uint16_t x);
mix::StsEntry sts_entry(uint32_t location, uint32_t recsize);

// A WAD of n maps; map k has k % 7 + 1 things whose parts are 1000 + 16 k + r.
mixtest::WadBuilder wad_of_maps(int n);
// The part of every thing of every map of the WAD at path, in file order,
// read with nothing but the WAD layout.
std::vector<uint16_t> parts_in_wad(const std::string& path, uint64_t* lump_bytes = nullptr,
                                   int max_maps = 30);
// A whole file at once (big WADs too).
std::vector<uint8_t> slurp(const std::string& path);
// The default list in memory, entry by entry.
std::vector<uint16_t> default_list();
// Names of the files in the scratch directory.
std::vector<std::string> files_here();

}  // namespace cfgtest
