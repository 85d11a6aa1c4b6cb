// Page 3, the file page: the list of drives, directories, configuration and
// weight files, the preview of the file under the cursor, and the dialogs.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "config/config.h"
#include "config/configfile.h"
#include "pages/controls.h"
#include "pages/dialogs.h"
#include "pages/filelist.h"
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "ui/ui.h"

namespace mix {

namespace {

constexpr uint8_t kTab = 9, kEnter = 13, kEsc = 27;
constexpr uint8_t kF2 = pc::kScanF1 + 1, kF8 = pc::kScanF1 + 7, kF9 = pc::kScanF1 + 8, kF10 = pc::kScanF1 + 9;
constexpr int kTrackLeft = 21, kTrackCells = 40;
// The first visible column never passes 35: columns 35 to 39 are the last
// five the list has.
constexpr int kLastCcol = kTrackCells - 5;

struct Page {
  int X = 0, Y = 0, ccol = 0;
  int done = 0;
  bool moved = false, activate = false;
};

// The last column the list can scroll to: a full list has 40, and 1080
// entries give maxcol 40, one past them.
int last_col() { return std::min(maxcol, kTrackCells - 1); }

FileEntry& under(const Page& p) {
  return file_list[static_cast<size_t>((p.ccol + p.X) * kListRows + p.Y)];
}

void mark(const Page& p) { highlight(14 * p.X + 7, p.Y + 11); }

// The scroll track: the five columns in view stand out, the columns that
// hold entries are shaded darker than the empty ones.
void draw_track(int ccol) {
  for (int c = 0; c < kTrackCells; ++c) {
    bool shown = c >= ccol && c < ccol + 5;
    bool filled = c * kListRows < list_length;
    pc::con_set_char(kTrackLeft + c, 10, shown ? 0xDB : filled ? 0xB1 : 0xB0);
    pc::con_set_attr(kTrackLeft + c, 10, shown ? 0x71 : 0x78);
  }
}

void redraw(const Page& p) {
  draw_list(p.ccol);
  draw_track(p.ccol);
}


// After a save, a drive or a directory change: a fresh list with the cursor
// on the first entry behind the drives.
void rescan(Page& p) {
  pointer_show(0);
  mark(p);
  scan();
  p.X = 0;
  p.ccol = 0;
  p.Y = last_drive + 1;
  redraw(p);
  mark(p);
  pointer_show(1);
}

void left(Page& p, bool arrow) {
  if (p.X > 0) {
    --p.X;
  } else if (p.ccol > 0) {
    --p.ccol;
  } else if (arrow) {
    // The arrow wraps to the last columns only when there are four or more.
    p.ccol = maxcol >= 4 ? last_col() - 4 : 0;
    p.X = maxcol >= 4 ? 4 : 0;
  } else {
    p.ccol = last_col() > 4 ? last_col() - 4 : 0;
    p.X = 4;
  }
}

void right(Page& p) {
  if (p.X < 4)
    ++p.X;
  else if (p.ccol < last_col() - 4)
    ++p.ccol;
  else
    p.ccol = 0, p.X = 0;
}

// A move of the cursor: the highlight off, the move, the list drawn again
// if it scrolled, the highlight on.
template <typename F>
void move(Page& p, F how) {
  int ccol = p.ccol;
  mark(p);
  how(p);
  if (p.ccol != ccol) {
    // The five columns of 14 cells, from column 7.
    pc::con_scrolled(7, 11, 76, 10 + kListRows, 14 * (ccol - p.ccol), 0);
    redraw(p);
  }
  mark(p);
  p.moved = true;
}

void preview(const Page& p) {
  const FileEntry& e = under(p);
  if (e.name[0] == 0 || is_drive(e) || is_dir(e)) {
    for (int i = 0; i < 3; ++i) set_description(i, " ");
  } else {
    check_file_safe(host_path(entry_path(e)), e.kind);
  }
  draw_preview();
}

void activate(Page& p) {
  FileEntry& e = under(p);
  if (e.name[0] == 0) {
    chirp_beep();
  } else if (is_drive(e)) {
    change_drive(e);
    rescan(p);
  } else if (is_dir(e)) {
    // A directory whose path would be too long for the path bar is not entered.
    if (change_dir(e))
      rescan(p);
    else
      refuse_beep();
  } else {
    p.done = load_dialog(entry_path(e), e.kind, p.done);
    // The dialog leaves the preview as it should stay (a refusal's box in
    // it): the click that activated the entry does not draw it again.
    p.moved = false;
  }
}

// Within the preview's row, which the next preview writes over whole.
void debug_line(const Page& p) {
  char text[400];
  std::snprintf(text, sizeof text, "X:%d,Y:%d,ccol:%d,maxcol:%d,[%s\\%s]", p.X, p.Y, p.ccol, maxcol,
                shell.browse_dir.c_str(), under(p).full.data());
  pc::con_attr(0x74);
  pc::con_goto(17, 39);
  pc::con_printf("%.59s", text);
}

void quit(Page& p) {
  p.done = 1;
  nav.page_done = true;
  nav.action = kActionQuit;
}

void run(Page& p) {
  p.done = 1;
  nav.page_done = true;
  nav.action = kActionRandomize;
}

void to_page(Page& p, uint8_t page) {
  p.done = 1;
  nav.page = page;
}

void save(Page& p) {
  save_dialog();
  rescan(p);
}

void on_key(Page& p) {
  uint8_t k = pc::get_key();
  switch (k) {
    case kEnter: p.activate = true; return;
    case kTab: to_page(p, kPageParts); return;
    case kEsc: quit(p); return;
    case '?': debug_line(p); return;
    case 0: break;
    default: return;
  }
  switch (pc::get_key()) {
    case pc::kScanUp: move(p, [](Page& q) { q.Y = q.Y == 0 ? kListRows - 1 : q.Y - 1; }); break;
    case pc::kScanDown: move(p, [](Page& q) { q.Y = q.Y == kListRows - 1 ? 0 : q.Y + 1; }); break;
    case pc::kScanLeft: move(p, [](Page& q) { left(q, false); }); break;
    case pc::kScanRight: move(p, right); break;
    case pc::kScanShiftTab: to_page(p, kPageOptions); break;
    case pc::kScanF1:
      run(p);
      wait_release();
      break;
    case kF2: save(p); break;
    case kF8:
      nav.return_page = kPageOptions;
      to_page(p, kPagePicture);
      wait_release();
      break;
    case kF9: seed_draw(); break;
    case kF10:
      seed_field();
      wait_release();
      break;
    default: break;
  }
}

void on_click(Page& p, int col, int row) {
  if (row >= 11 && row <= 37) {
    for (int k = 0; k < 5; ++k)
      if (col >= 14 * k + 7 && col <= 14 * k + 18) {
        int y = row - 11;
        if (k == p.X && y == p.Y) p.activate = true;
        move(p, [k, y](Page& q) { q.X = k, q.Y = y; });
        return;
      }
    return;
  }
  if (row == 10 && col == 20) return move(p, [](Page& q) { left(q, true); });
  if (row == 10 && col == 61) return move(p, right);
  if (row == 10 && col >= kTrackLeft && col <= kTrackLeft + kTrackCells - 1) {
    mark(p);
    p.ccol = std::min(col - kTrackLeft, kLastCcol);
    p.X = 0;
    redraw(p);
    mark(p);
    p.moved = true;
    return;
  }
  if (row >= 8 && row <= 10 && col >= 64 && col <= 72) return save(p);
  const BarControl c = bar_control(3, col, row);
  if (seed_control(c)) return;
  switch (c) {
    case BarControl::Quit: return quit(p);
    case BarControl::Run: return run(p);
    case BarControl::Pictures:
      nav.return_page = kPageFiles;
      return to_page(p, kPagePicture);
    case BarControl::ToParts: return to_page(p, kPageParts);
    case BarControl::ToOptions: return to_page(p, kPageOptions);
    default: return;
  }
}

}  // namespace

void page3() {
  pointer_show(0);
  pc::con_put_rect(1, 5, 80, shell.screen_rows - 7, images.sbufp);
  scan();
  Page p;
  redraw(p);
  mark(p);
  pointer_show(1);
  while (p.done == 0) {
    if (pc::key_waiting()) {
      pointer_show(0);
      on_key(p);
      pointer_show(1);
    }
    if (p.activate) {
      p.activate = false;
      activate(p);
    }
    if (p.moved) {
      p.moved = false;
      pointer_show(0);
      preview(p);
      pointer_show(1);
    }
    if (p.done != 0) break;
    pointer_read(mouse);
    if (mouse.buttons == 0) continue;
    const auto [col, row] = pointer_cell();
    pointer_show(0);
    if (mouse.buttons & 1) on_click(p, col, row);
    if (mouse.buttons & 2) show_click_cell(col, row);
    wait_release();
    pointer_show(1);
  }
}

}  // namespace mix
