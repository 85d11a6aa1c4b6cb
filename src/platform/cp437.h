// CP437 and Unicode: every one of the 256 codes has a glyph (0x00 shows as
// a blank). Implemented in term_cp437.cpp beside the terminal backend.
#pragma once
#include <cstdint>
#include <string_view>

namespace pc {

char32_t cp437_to_unicode(uint8_t ch);
// The glyph of a code as UTF-8.
std::string_view cp437_utf8(uint8_t ch);
// The CP437 code of a character, or -1 when it has none.
int unicode_to_cp437(char32_t cp);

}  // namespace pc
