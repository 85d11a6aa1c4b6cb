#include "pages/run_screen.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/balance.h"
#include "platform/input.h"
#include "platform/console.h"
#include "shell/nav.h"
#include "ui/ui.h"

namespace mix {

namespace {

constexpr uint8_t kRunAttr = 0x1E;

struct Place {
  int col, row;
  int width;
};
constexpr Place kPlaces[kRunStats] = {
    {18, 7, 5},  {18, 9, 4},  {18, 16, 4}, {5, 10, 4},  {5, 11, 4},  {5, 12, 4},  {5, 13, 4},
    {5, 14, 4},  {24, 10, 4}, {24, 11, 4}, {24, 12, 4}, {24, 13, 4}, {24, 14, 4}, {5, 17, 4},
    {5, 18, 4},  {5, 19, 4},  {5, 20, 4},  {24, 17, 4}, {24, 18, 4}, {24, 19, 4}, {24, 20, 4},
};

// What the run screen shows of the bar and the counters, so that after each
// map only what changed is written again: nothing else writes those cells
// during a run, and the screen ends exactly as a full redraw leaves it.
class RunScreen final : public RunView {
 public:
  void status(std::string_view text) override {
    pc::con_attr(kRunAttr);
    put_text(15, 21, text.data(), text.size());
  }

  void map_done(int i, int total, const RunStats& stats) override {
    if (i == 0) {
      bar_ = 0;
      counters_shown_ = false;
    }
    pc::con_attr(kRunAttr);
    int k = (((i + 1) * 100) / total) / 2;
    if (k > bar_) {
      pc::con_goto(3 + bar_, 5);
      for (int n = bar_; n < k; ++n) pc::con_putc(0xB1);
      bar_ = k;
    }
    for (size_t c = 0; c < kRunStats; ++c) {
      if (counters_shown_ && shown_[c] == stats[c]) continue;
      put_number(kPlaces[c].col, kPlaces[c].row, stats[c], kPlaces[c].width);
      shown_[c] = stats[c];
    }
    counters_shown_ = true;
    // The cursor where the last counter's text leaves it.
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%u", stats[kRunStats - 1]);
    const Place& last = kPlaces[kRunStats - 1];
    pc::con_goto(last.col + (n > last.width ? n : last.width), last.row);
    // The bar grows as the maps are done, not only when the run ends.
    pc::show_screen();
  }

  // Inside the box below the counters, where the run screen has room.
  void maps_left_out(int held, int covered, int left_out) override {
    char line[2][80];
    std::snprintf(line[0], sizeof line[0], "DOOM.WAD holds %d maps; the configuration covers the first %d:", held,
                  covered);
    std::snprintf(line[1], sizeof line[1], "the other %d stay as they are.", left_out);
    pc::con_attr(kRunAttr);
    for (int r = 0; r < 2; ++r) put_text(10, 41 + r, line[r], std::strlen(line[r]) < 62 ? std::strlen(line[r]) : 62);
  }

  void refusal(std::string_view status) override {
    pc::con_attr(kRunAttr);
    pc::con_goto(15, 21);
    std::string text(status);
    text.resize(38, ' ');
    pc::con_puts(text.c_str());
  }

  void conflict() override {
    pc::con_goto(15, 21);
    pc::con_puts("<Conflicting Settings> OVERRIDING! ");
  }

  // Balance mode's counters, in the blank rows below the frame: the maps
  // within 10% so far, and the map just done with its farthest total.
  void balanced(const MapBalance& map, uint32_t maps, uint32_t maps_met) override {
    char line[2][80];
    std::snprintf(line[0], sizeof line[0], "Balance: %4u of %4u maps within 10%% on every total", maps_met, maps);
    int group = 0, total = 0;
    const int worst = map.worst_percent(&group, &total);
    if (map.met())
      std::snprintf(line[1], sizeof line[1], "%-8.8s within 10%%; farthest %s %s, %d%%", map.map.c_str(),
                    skill_name(group), total_name(total), worst);
    else
      std::snprintf(line[1], sizeof line[1], "%-8.8s not met: %s %s, %d%% off", map.map.c_str(), skill_name(group),
                    total_name(total), worst);
    pc::con_attr(kRunAttr);
    for (int r = 0; r < 2; ++r) {
      std::string text = line[r];
      text.resize(70, ' ');
      put_text(3, 25 + r, text.data(), text.size());
    }
  }

  void finished() override { refuse_beep(); }

 private:
  int bar_ = 0;  // bar characters from column 3 of row 5
  bool counters_shown_ = false;
  RunStats shown_{};
};

}  // namespace

RunView& run_screen() {
  static RunScreen screen;
  return screen;
}

RunRequest page_run_request() {
  RunRequest r;
  r.seed = nav.seed;
  r.restore = nav.restore_run;
  r.config_path = config_path;
  r.restore_mode = restore_mode;
  r.from_original = cfg.choices.from_original.value_or(false);
  r.view = &run_screen();
  return r;
}

void put_text(int col, int row, const char* text, size_t n) {
  uint8_t cells[2 * pc::kCols];
  if (n == 0 || n > static_cast<size_t>(pc::kCols - col + 1)) return;
  uint8_t attr = pc::con_attr();
  for (size_t i = 0; i < n; ++i) {
    cells[2 * i] = static_cast<uint8_t>(text[i]);
    cells[2 * i + 1] = attr;
  }
  pc::con_put_rect(col, row, col + static_cast<int>(n) - 1, row, cells);
  pc::con_goto(col + static_cast<int>(n), row);
}

void put_number(int col, int row, uint32_t v, int width) {
  char text[16];
  int n = 0;
  do {
    text[15 - n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < width && n < 16) text[15 - n++] = ' ';
  put_text(col, row, text + 16 - n, static_cast<size_t>(n));
}

}  // namespace mix
