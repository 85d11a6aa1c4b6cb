// Modal line editors at a fixed place on the screen: a number (the seed,
// the maxima, the factor) and a text (a file name, a description line).
// Both blank the field, echo what is typed, refuse extra characters with
// refuse_beep, write the final value back into the field and show the text
// cursor only while they edit. Neither uses the mouse.
#pragma once
#include <cstdint>

namespace mix {

inline constexpr int kNumberFieldMax = 20;
inline constexpr int kTextFieldMax = 84;

// Kinds of text field: a file name (upper case, the characters a file name
// may hold) or free text (codes 32 to 254).
inline constexpr int kFieldFileName = 2;
inline constexpr int kFieldFreeText = 3;

// Digits until Enter, clamped into min..max (unsigned); no digits give 0
// before the clamp. Width 1..20; a width outside is taken as the nearest.
uint16_t input_number(int col, int row, uint8_t attr, int width, uint16_t min, uint16_t max);

// Text until Enter (Esc gives the empty text). Width 1..84 as above. The
// result stays valid until the next call.
const char* input_text(int col, int row, uint8_t attr, int width, int kind);

}  // namespace mix
