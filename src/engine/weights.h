// Reading a Varisel weight file into the per-Part settings: the lines, the
// keywords and the weight rule, without any screen.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace mix {

// One entry line: a line (or 158-character piece) beginning with 'A'..'Z'.
struct WeightLine {
  std::string name;   // the first word
  std::string value;  // digits and '.', at most 9; empty when none follows
  int slot = -1;      // custom slot of the keyword; -1 when the name is none
  uint16_t number = 0;  // value x 100, truncated; 65535 when it does not fit
  bool on = false;      // the slot's settings after this line
  uint8_t weight = 1;
};

// The entry lines of a file's bytes, in order.
std::vector<WeightLine> parse_weight_text(std::string_view text);

// The weight number of a value text: the value rounded to single precision,
// times 100 in single precision, truncated toward zero; 65535 when it would
// not fit in 16 bits.
uint16_t weight_number(const std::string& value);

// The rule: number 0 is off (weight 1); else at least 10, then tenths, at
// most 30. A number that did not fit gives 30.
void weight_rule(uint16_t number, bool& on, uint8_t& weight);

// Every slot off (weights kept), then each keyword line applied in order;
// the last line of a keyword wins.
void apply_weight_lines(const std::vector<WeightLine>& lines, std::array<CustomEntry, kCustomSlots>& custom);

// The debug log line of an entry line.
std::string weight_log_line(const WeightLine& line);
// What is said of a line whose first word is no keyword (slot -1), in the
// debug log and by mxl: the line is not dropped in silence.
std::string unknown_keyword_note(const WeightLine& line);

// A weight file is a short text; a longer file is refused unread.
inline constexpr long long kWeightFileMax = 1 << 20;

// Reads the file at path, writes the path and every entry line to the debug
// log, and applies it to custom. False (custom unchanged) when the file
// cannot be read; error holds the DOS error number then, kErrResultTooLarge
// for a file longer than kWeightFileMax. Only a regular file is read.
bool import_weight_file(const std::string& path, std::array<CustomEntry, kCustomSlots>& custom,
                        std::vector<WeightLine>* lines_out, int& error);

}  // namespace mix
