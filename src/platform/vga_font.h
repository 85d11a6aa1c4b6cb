// The window's glyphs: 8 x 8 pixels for each CP437 code, one byte a pixel
// row, the leftmost pixel in the high bit.
#pragma once
#include <cstdint>

namespace pc {

extern const uint8_t kVgaFont[256][8];

}  // namespace pc
