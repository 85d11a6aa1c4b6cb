// The load dialog: a restoring run from a configuration file, its options
// read, or a weight file converted.
#include <cstdint>
#include <string>

#include "config/config.h"
#include "config/configfile.h"
#include "pages/parse_weights.h"
#include "pages/dialogs.h"
#include "pages/controls.h"
#include "pages/filelist.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"
#include "shell/log.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "ui/dialog.h"
#include "ui/ui.h"

namespace mix {

namespace {

constexpr uint8_t kAltL = 0x26, kAltR = 0x13, kAltA = 0x1E;

enum class Choice { None, Load, Read, Convert, Cancel };

// A file the load dialog must not restore from: too short for the fixed
// blocks, or a HUGE file whose sections are not all there.
bool whole_enough(const std::string& host) {
  if (!holds_prefix(host)) return false;
  return !is_huge(cfg.head.model) || huge_file_fits(host);
}

std::string count_of(uint64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The box of a file saved from another WAD, in the description lines, as
// wide as what it says.
void set_other_wad_description(const WadMismatch& m) {
  std::string why;
  if (m.what == WadMismatch::kMaps)
    why = count_of(m.file, "map") + " in it, " + std::to_string(m.wad) + " in the WAD";
  else if (m.what == WadMismatch::kThings)
    why = "map " + std::to_string(m.map) + ": " + count_of(m.file, "thing") + ", " + std::to_string(m.wad) +
          " in the WAD";
  else
    why = count_of(m.file, "part") + ", " + count_of(m.wad, "thing") + " in the WAD";
  std::string middle = "\xDD NOT FOR THIS WAD - " + why + " \xDE";
  size_t w = middle.size();
  set_description(0, "\xDB" + std::string(w - 2, '\xDF') + "\xDB");
  set_description(1, middle);
  set_description(2, "\xDB" + std::string(w - 2, '\xDC') + "\xDB");
}

// The file page's fields hold maxima of 0 to 99; a file's larger ones are
// taken as 99, which is what the page then shows.
void keep_maxima_in_range() {
  for (uint8_t& m : cfg.options_edit.maximum)
    if (m > 99) m = 99;
}

int config_dialog(const std::string& path, const std::string& host, int result) {
  pointer_show(0);
  get_centred(47, 16, images.bgbuf);
  put_centred(45, 14, images.MXLLOAD, 1);
  pointer_show(1);
  bool clicked = false;
  Choice c = dialog_answer(
      Choice::None,
      [](uint8_t k, uint8_t scan) {
        if (k != 0) return Choice::Cancel;
        return scan == kAltL ? Choice::Load : scan == kAltR ? Choice::Read : Choice::None;
      },
      [&clicked](int col, int row) {
        clicked = true;
        if (row == 21 && col >= 20 && col <= 25) return Choice::Load;
        if (row == 26 && col >= 20 && col <= 29) return Choice::Read;
        if (row == 31 && col >= 47 && col <= 51) return Choice::Cancel;
        clicked = false;
        return Choice::None;
      });
  bool other_wad = false;
  if (c == Choice::Load) {
    // A restore gives each map the things the file holds for it: a file
    // saved from another WAD is refused, as mxl restore refuses it.
    WadMismatch m;
    if (!file_wad_mismatch(host, m)) {
      set_invalid_description();
      other_wad = true;
    } else if (m.what != WadMismatch::kNone) {
      set_other_wad_description(m);
      other_wad = true;
    }
  }
  if (c == Choice::Load && !other_wad) {
    bool huge = is_huge(cfg.head.model);
    config_path = host;
    if (huge || fill_deflist(host) == 1) {
      result = 1;
      nav.page_done = true;
      nav.restore_run = true;
      nav.action = kActionRestore;
      restore_mode = huge ? RestoreMode::SavedBlock : RestoreMode::DefaultList;
    }
    wait_release();
    if (clicked) log_line(std::string(huge ? "HUGE - Load " : "TINY - Load ") + path + "\n");
  } else if (c == Choice::Load) {
    wait_release();
  } else if (c == Choice::Read) {
    // The seed saved with the options comes back with them, on the top bar.
    const SavedChoices saved = read_options(host);
    if (saved.seed) {
      nav.seed = *saved.seed;
      pointer_show(0);
      seed_redraw();
      pointer_show(1);
    }
    keep_maxima_in_range();
    put_centred(47, 16, images.bgbuf, 0);
    put_centred(22, 6, images.MXLRSUC, 1);
    wait_any();
  } else {
    draw_path_bar();
    draw_preview();
  }
  pointer_show(0);
  put_centred(47, 16, images.bgbuf, 0);
  if (other_wad) draw_preview();
  pointer_show(1);
  if (other_wad) buzz_beep();
  return result;
}

int convert_dialog(const std::string& host, int result) {
  pointer_show(0);
  get_centred(32, 8, images.bgbuf);
  put_centred(30, 6, images.MXLCONV, 1);
  pointer_show(1);
  Choice c = dialog_answer(
      Choice::None,
      [](uint8_t k, uint8_t scan) {
        if (k == 'A' || k == 'a' || (k == 0 && scan == kAltA)) return Choice::Convert;
        return k != 0 ? Choice::Cancel : Choice::None;
      },
      [](int col, int row) {
        if (row == 25 && col >= 29 && col <= 37) return Choice::Convert;
        if (row == 27 && col >= 39 && col <= 43) return Choice::Cancel;
        return Choice::None;
      });
  pointer_show(0);
  put_centred(32, 8, images.bgbuf, 0);
  if (c == Choice::Convert) {
    wait_release();
    // A file that could not be read leaves the part list, and the page, as
    // they were.
    if (parse_weights(host)) {
      result = 1;
      nav.page = kPageParts;
    }
  }
  pointer_show(0);
  pointer_show(1);
  return result;
}

}  // namespace

void draw_preview() {
  pc::con_attr(0x74);
  for (int i = 0; i < 3; ++i) {
    pc::con_goto(16, 39 + i);
    pc::con_printf("%-60.60s", cfg.head.description[static_cast<size_t>(i)].data());
  }
}

int load_dialog(const std::string& path, int kind, int result) {
  const std::string host = host_path(path);
  bool read = check_file_safe(host, kind);
  if (kind == kCheckConfig && read && head_magic_ok() && static_cast<int8_t>(cfg.head.saved_flag) >= 1) {
    if (whole_enough(host)) return config_dialog(path, host, result);
    set_invalid_description();
  } else if (kind == kCheckWeights) {
    return convert_dialog(host, result);
  }
  pointer_show(0);
  draw_preview();
  pointer_show(1);
  buzz_beep();
  return result;
}

}  // namespace mix
