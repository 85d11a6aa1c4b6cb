#include "engine/weights.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/catalogue.h"
#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/log.h"

namespace mix {

namespace {

constexpr size_t kPiece = 158;  // longer lines are read in pieces this long
constexpr size_t kMaxValue = 9;

bool ends_name(unsigned char c) { return c == ' ' || c < 0x20 || c >= 0x7F; }

int keyword_slot(const std::string& name) {
  for (const WeightKeyword& k : weight_keywords)
    if (name == k.keyword.data()) return k.slot;
  return -1;
}

void take_piece(std::string_view piece, std::vector<WeightLine>& out) {
  size_t semi = piece.find(';');
  if (semi != std::string_view::npos) piece = piece.substr(0, semi);
  if (piece.empty() || piece[0] < 'A' || piece[0] > 'Z') return;
  WeightLine line;
  size_t i = 0;
  while (i < piece.size() && !ends_name(static_cast<unsigned char>(piece[i]))) ++i;
  line.name = std::string(piece.substr(0, i));
  while (i < piece.size() && ends_name(static_cast<unsigned char>(piece[i]))) ++i;
  size_t v = i;
  while (i < piece.size() && i - v < kMaxValue && ((piece[i] >= '0' && piece[i] <= '9') || piece[i] == '.')) ++i;
  line.value = std::string(piece.substr(v, i - v));
  line.slot = keyword_slot(line.name);
  if (line.slot >= 0) {
    line.number = weight_number(line.value);
    weight_rule(line.number, line.on, line.weight);
  }
  out.push_back(std::move(line));
}

}  // namespace

std::vector<WeightLine> parse_weight_text(std::string_view text) {
  std::vector<WeightLine> out;
  size_t at = 0;
  while (at < text.size()) {
    // A line as the text-mode reader gives it: up to its line end, cut into
    // pieces of 158; CR LF reads as LF.
    // Looked for within the piece only, so one long line costs its length
    // once, not once per piece.
    std::string_view window = text.substr(at, kPiece);
    size_t end = window.find('\n');
    std::string_view piece = end == std::string_view::npos ? window : window.substr(0, end + 1);
    size_t stop = at + piece.size();
    at = stop;
    if (!piece.empty() && piece.back() == '\n') {
      piece.remove_suffix(1);
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    }
    take_piece(piece, out);
  }
  return out;
}

uint16_t weight_number(const std::string& value) {
  if (value.empty()) return 0;
  float v = static_cast<float>(std::strtod(value.c_str(), nullptr));
  float scaled = v * 100.0f;
  if (!(scaled < 65535.0f)) return 65535;
  return static_cast<uint16_t>(std::trunc(scaled));
}

void weight_rule(uint16_t number, bool& on, uint8_t& weight) {
  if (number == 0) {
    on = false;
    weight = 1;
    return;
  }
  unsigned w = number <= 9 ? 10 : number;
  w /= 10;
  on = true;
  weight = static_cast<uint8_t>(w > 30 ? 30 : w);
}

void apply_weight_lines(const std::vector<WeightLine>& lines, std::array<CustomEntry, kCustomSlots>& custom) {
  // A weight file knows DOOM's parts only: DOOM II's slots keep theirs.
  for (int s = 0; s < kClassicSlots; ++s) custom[static_cast<size_t>(s)].on = 0;
  for (const WeightLine& l : lines) {
    if (l.slot < 0 || l.slot >= kClassicSlots) continue;
    custom[static_cast<size_t>(l.slot)].on = l.on ? 1 : 0;
    custom[static_cast<size_t>(l.slot)].weight = l.weight;
  }
}

std::string weight_log_line(const WeightLine& line) {
  // A name is at most one piece long.
  char buf[kPiece + 64];
  std::snprintf(buf, sizeof buf, "name:[%8s] value:[%5s] - %u\n", line.name.c_str(), line.value.c_str(),
                static_cast<unsigned>(line.number));
  return buf;
}

std::string unknown_keyword_note(const WeightLine& line) {
  return "unknown keyword " + terminal_text(line.name, false) + ": the line is ignored\n";
}

bool import_weight_file(const std::string& path, std::array<CustomEntry, kCustomSlots>& custom,
                        std::vector<WeightLine>* lines_out, int& error) {
  error = 0;
  int h = pc::f_open(path, pc::OpenMode::Read);
  if (h < 0) {
    error = pc::last_error();
    return false;
  }
  long long length = pc::f_length(h);
  if (length < 0 || length > kWeightFileMax) {
    error = length < 0 ? pc::last_error() : pc::kErrResultTooLarge;
    pc::f_close(h);
    if (length >= 0) pc::set_last_error(error);
    return false;
  }
  // One byte more than allowed tells a file that grew since.
  std::string text(static_cast<size_t>(kWeightFileMax) + 1, '\0');
  long n = pc::f_read(h, text.data(), text.size());
  pc::f_close(h);
  if (n < 0 || n > kWeightFileMax) {
    error = n < 0 ? pc::last_error() : pc::kErrResultTooLarge;
    if (n >= 0) pc::set_last_error(error);
    return false;
  }
  text.resize(static_cast<size_t>(n));
  std::vector<WeightLine> lines = parse_weight_text(text);
  // Formatting the lines is most of a parse's work: only when they are kept.
  if (fileit()) {
    log_line(path + "\n");
    for (const WeightLine& l : lines) {
      log_line(weight_log_line(l));
      if (l.slot < 0) log_line(unknown_keyword_note(l));
    }
  }
  apply_weight_lines(lines, custom);
  if (lines_out != nullptr) *lines_out = std::move(lines);
  return true;
}

}  // namespace mix
