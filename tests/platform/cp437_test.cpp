/*
 * Checks the code page 437 lookups in both directions: a byte to its UTF-8 text, a byte to its
 * Unicode character, and a character back to a byte or -1. A table pins chosen codes to their
 * glyphs, one pass over all 256 codes ties the two forward lookups together, and the last test
 * settles which characters count as typed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437.h"

namespace {

struct Glyph {
  uint8_t code;
  const char* utf8;
};

class GlyphTable : public ::testing::TestWithParam<Glyph> {};

TEST_P(GlyphTable, CodeShowsAsItsGlyph) { EXPECT_EQ(pc::cp437_utf8(GetParam().code), GetParam().utf8); }

INSTANTIATE_TEST_SUITE_P(Anchors, GlyphTable,
                         ::testing::Values(Glyph{0x00, " "}, Glyph{0x01, "\u263A"}, Glyph{0x10, "\u25BA"},
                                           Glyph{0x11, "\u25C4"}, Glyph{0x1E, "\u25B2"},
                                           Glyph{0x1F, "\u25BC"}, Glyph{'A', "A"}, Glyph{0x7F, "\u2302"},
                                           Glyph{0x80, "\u00C7"}, Glyph{0xB1, "\u2592"},
                                           Glyph{0xC9, "\u2554"}, Glyph{0xDB, "\u2588"},
                                           Glyph{0xE1, "\u00DF"}, Glyph{0xFE, "\u25A0"},
                                           Glyph{0xFF, "\u00A0"}));

TEST(Cp437, EveryCodeHasOneCharacterAndOnlyTheBlanksShareOne) {
  std::set<char32_t> seen;
  for (int c = 0; c < 256; ++c) {
    std::string_view g = pc::cp437_utf8(static_cast<uint8_t>(c));
    ASSERT_FALSE(g.empty()) << c;
    // The two forward lookups must agree, so the UTF-8 length follows from the code point: 'A'
    // takes 1 byte, 0xE1 (U+00DF) takes 2 and 0xB1 (U+2592) takes 3.
    size_t expected = pc::cp437_to_unicode(static_cast<uint8_t>(c)) < 0x80    ? 1
                      : pc::cp437_to_unicode(static_cast<uint8_t>(c)) < 0x800 ? 2
                                                                               : 3;
    EXPECT_EQ(g.size(), expected) << c;
    EXPECT_GE(pc::cp437_to_unicode(static_cast<uint8_t>(c)), 0x20u) << "no control glyphs: " << c;
    seen.insert(pc::cp437_to_unicode(static_cast<uint8_t>(c)));
  }
  EXPECT_EQ(seen.size(), 255u);  // 0x00 and 0x20 both show as a blank
}

TEST(Cp437, TypedCharactersMapBackButControlGlyphsDoNot) {
  // 0x7F and 0xFF are skipped, so this loop does not fix what U+2302 and U+00A0 map back to.
  for (int c = 0x20; c < 0xFF; ++c) {
    if (c == 0x7F) continue;
    EXPECT_EQ(pc::unicode_to_cp437(pc::cp437_to_unicode(static_cast<uint8_t>(c))), c) << c;
  }
  EXPECT_EQ(pc::unicode_to_cp437(U'\u263A'), -1);  // typing a smiley is not Ctrl+A
  EXPECT_EQ(pc::unicode_to_cp437(U'\u20AC'), -1);
  EXPECT_EQ(pc::unicode_to_cp437(U'\t'), -1);
}

}  // namespace
