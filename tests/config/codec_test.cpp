/*
 * Fixes the byte layout of the 882-byte configuration prefix and the behaviour of the helpers that
 * work on the loaded configuration. The prefix is four blocks in a row: the head at 0, the options
 * at 206, the custom list at 222 (90 entries of 2 bytes) and the section table at 402 (30 entries
 * of 16 bytes). A round trip shows that nothing is lost, but a reader and writer wrong in the same
 * way would pass it, so a second test looks at single offsets. The later tests change the global
 * mix::cfg and therefore run under ConfigTest, which resets it around each of them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "config_fixture.h"
#include "shell/memory.h"

namespace {

using cfgtest::ConfigTest;

// Reads the 882-byte prefix into the blocks and writes it back.
std::vector<uint8_t> through_blocks(const std::vector<uint8_t>& in, mix::Config& c) {
  // The head fills the 206 bytes before the options: 4 of magic, 2 of model, 3 lines of 61, the
  // saved flag and 16 reserved.
  mix::head_read(in.data(), c.head);
  mix::options_read(in.data() + 206, c.options_edit);
  mix::custom_read(in.data() + 222, c.custom_edit);
  mix::sts_read(in.data() + 402, c.sts);
  // The filler is not zero, so a byte that no writer touches does not pass for a written zero.
  std::vector<uint8_t> out(882, 0xEE);
  mix::head_write(c.head, out.data());
  mix::options_write(c.options_edit, out.data() + 206);
  mix::custom_write(c.custom_edit, out.data() + 222);
  mix::sts_write(c.sts, out.data() + 402);
  return out;
}

TEST(Blocks, EveryByteOfThePrefixSurvivesARoundTrip) {
  // Every byte differs from its neighbours, so a field moved or cut shows;
  // reserved and the bytes after each description's NUL are carried too.
  std::vector<uint8_t> in(882);
  uint32_t s = 12345;
  for (auto& b : in) {
    // A linear congruential generator with a fixed start, so each run sees the same bytes.
    // Unsigned overflow wraps by definition, and the byte is taken from bit 16 up because the
    // lowest bits of such a generator repeat quickly.
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 16);
  }
  // The descriptions start at offset 6. Copying a line as a C string would stop at this zero and
  // lose the rest of it.
  in[6 + 10] = 0;  // a NUL in the middle of description line 1
  mix::Config c;
  EXPECT_EQ(through_blocks(in, c), in);
}

TEST(Blocks, FieldsLandAtTheirOffsetsLittleEndian) {
  mix::Config c;
  std::memcpy(c.head.magic.data(), "Mv30", 4);
  c.head.model = 0x0302;
  c.head.description[0][0] = 'A';
  c.head.description[1][0] = 'B';
  // The last byte of the last line: 6 + 2 * 61 + 60 = 188.
  c.head.description[2][60] = 'C';
  c.head.saved_flag = 0x81;
  c.head.reserved[0] = 0x5A;
  c.head.reserved[15] = 0xA5;
  c.options_edit.retain_bits = 0x1122;
  c.options_edit.exclude_bits = 0x3344;
  c.options_edit.special_bits = 0x5566;
  c.options_edit.maximum_bits = 0x7788;
  c.options_edit.maximum = {1, 2, 3, 4, 5, 99};
  c.options_edit.factor = -2;
  c.custom_edit[0] = {0, 30};
  c.custom_edit[89] = {1, 17};
  c.sts[0].location = 0x04030201;
  c.sts[0].recsize = 0x08070605;
  std::memcpy(c.sts[0].name.data(), "THINGS\0X", 8);
  // Entry 29 starts at 402 + 29 * 16 = 866, so its size is at 870 and the last byte of its name at
  // 881, the end of the prefix.
  c.sts[29].recsize = 0xDDCCBBAA;
  c.sts[29].name[7] = 'Z';
  std::vector<uint8_t> b(882, 0);
  mix::head_write(c.head, b.data());
  mix::options_write(c.options_edit, b.data() + 206);
  mix::custom_write(c.custom_edit, b.data() + 222);
  mix::sts_write(c.sts, b.data() + 402);
  const struct {
    size_t at;
    uint8_t value;
  } cases[] = {
      {0, 'M'},    {3, '0'},    {4, 0x02},   {5, 0x03},   {6, 'A'},    {67, 'B'},   {188, 'C'},
      {189, 0x81}, {190, 0x5A}, {205, 0xA5}, {206, 0x22}, {207, 0x11}, {208, 0x44}, {209, 0x33},
      {210, 0x66}, {211, 0x55}, {212, 0x88}, {213, 0x77}, {214, 1},    {219, 99},   {220, 0xFE},
      {221, 0xFF}, {222, 0},    {223, 30},   {400, 1},    {401, 17},   {402, 0x01}, {405, 0x04},
      {406, 0x05}, {409, 0x08}, {410, 'T'},  {416, 0},    {417, 'X'},  {870, 0xAA}, {873, 0xDD},
      {881, 'Z'},
  };
  for (const auto& k : cases) EXPECT_EQ(b[k.at], k.value) << "offset " << k.at;
  // Read back, the signed factor stays negative.
  mix::Config back;
  mix::options_read(b.data() + 206, back.options_edit);
  EXPECT_EQ(back.options_edit.factor, -2);
}

TEST_F(ConfigTest, DefaultListIsReadAsLittleEndianNumbersUpToItsLength) {
  EXPECT_EQ(mix::defaultlist_count(), 0u);  // no block yet
  // The test does not free this block; the reset in TearDown has to give it back, or the count of
  // live bytes there differs.
  mix::cfg.defaultlist = mix::mem_alloc_big(5, "_defaultlist");
  mix::cfg.defaultlist_bytes = 5;  // an odd byte is not an entry
  // Low byte first: BC 0B is 0x0BBC, or 3004. The second number has its top bit set and must come
  // back as 0x8001, not as a negative value.
  const uint8_t bytes[5] = {0xBC, 0x0B, 0x01, 0x80, 0x77};
  std::memcpy(mix::cfg.defaultlist, bytes, 5);
  EXPECT_EQ(mix::defaultlist_count(), 2u);
  EXPECT_EQ(mix::defaultlist_at(0), 3004);
  EXPECT_EQ(mix::defaultlist_at(1), 0x8001);
  EXPECT_EQ(mix::defaultlist_at(2), 0);  // past the end
  // The largest index guards the bounds check itself: in 32-bit arithmetic, index + 1 would wrap
  // to 0 and seem to be in range.
  EXPECT_EQ(mix::defaultlist_at(0xFFFFFFFFu), 0);
}

TEST_F(ConfigTest, OptionDefaultsTouchOnlyOptionsAndCustomList) {
  mix::cfg.options_edit.factor = 50;
  mix::cfg.options_edit.maximum[3] = 9;
  mix::cfg.options_edit.retain_bits = 0x3E;
  mix::cfg.custom_edit[5] = {0, 30};
  mix::cfg.head.model = 3;
  mix::cfg.sts[2].recsize = 40;
  mix::set_option_defaults();
  for (const mix::CustomEntry& e : mix::cfg.custom_edit) {
    EXPECT_EQ(e.on, 1);
    EXPECT_EQ(e.weight, 1);
  }
  // Writing the options out compares the whole block at once, so a field left at its old value
  // shows up as a nonzero byte.
  std::vector<uint8_t> opts(16, 0xEE);
  mix::options_write(mix::cfg.options_edit, opts.data());
  EXPECT_EQ(opts, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(mix::cfg.head.model, 3);
  EXPECT_EQ(mix::cfg.sts[2].recsize, 40u);
}

TEST_F(ConfigTest, DescriptionLinesAreCutAtSixtyAndPadded) {
  // Fills the line with junk first, so the terminator at index 60 has to be written by
  // set_description.
  mix::cfg.head.description[0].fill('x');
  mix::set_description(0, std::string(70, 'a'));
  EXPECT_EQ(std::string(mix::cfg.head.description[0].data()), std::string(60, 'a'));
  EXPECT_EQ(mix::cfg.head.description[0][60], 0);
  mix::set_description(0, "hi");
  // The 61 bytes go to the file as they are, so the rest of the longer text must be cleared, not
  // just ended by one zero.
  for (size_t i = 2; i < 61; ++i) EXPECT_EQ(mix::cfg.head.description[0][i], 0) << i;
  mix::set_description(3, "nowhere");  // no fourth line
  mix::set_description(-1, "nowhere");
  EXPECT_STREQ(mix::cfg.head.description[0].data(), "hi");
}

}  // namespace
