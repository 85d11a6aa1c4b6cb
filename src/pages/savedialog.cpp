// The save dialog: a file name, the question when the file exists, three
// description lines and the model, then the file written whole.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "pages/dialogs.h"
#include "platform/console.h"
#include "platform/input.h"
#include "platform/speaker.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/ui.h"

namespace mix {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kAltO = 0x18, kAltU = 0x16, kAltT = 0x14, kAltH = 0x23;

// The save box's corner, for the message written while the file is made.
int g_x0 = 10, g_y0 = 13;

void saving(int model) {
  flash_message(g_x0 + 5, g_y0 + 23,
                model == kSaveHuge ? "Now saving in a HUGE model MXL file." : "Now saving in a TINY model MXL file.", 2);
}

// The text in rows of at most width cells, broken between words; what does
// not fit in rows rows is left out.
std::vector<std::string> wrapped(const std::string& text, size_t width, size_t rows) {
  std::vector<std::string> out;
  std::string row;
  size_t at = 0;
  while (at < text.size() && out.size() < rows) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (!row.empty() && row.size() + 1 + word.size() > width) {
      out.push_back(row);
      row.clear();
    }
    row += (row.empty() ? "" : " ") + word;
    while (row.size() > width && out.size() < rows) {
      out.push_back(row.substr(0, width));
      row.erase(0, width);
    }
  }
  if (!row.empty() && out.size() < rows) out.push_back(row);
  return out;
}

// A save that is not made: why, on the description lines; the flash and the
// tones; a key or a click before the box goes. Nothing has been written.
void refused(int x0, int y0, const std::string& reason) {
  std::vector<std::string> rows = wrapped(reason, 60, 3);
  pc::con_attr(0x1E);
  for (size_t i = 0; i < 3; ++i) {
    pc::con_goto(x0 + 1, y0 + 4 + static_cast<int>(i));
    pc::con_printf("%-60.60s", i < rows.size() ? rows[i].c_str() : "");
  }
  flash_message(x0 + 5, y0 + 23, "File NOT saved! Press a key.", 4);
  buzz_beep();
  pointer_show(1);
  wait_any();
  pointer_show(0);
}

// Why a name cannot be saved under at all, before any question: it names a
// directory or something else that is no plain file. Empty when it can.
std::string no_file_there(const std::string& name) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(name, ec);
  if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) return "";
  return "'" + name + (std::filesystem::is_directory(st) ? "' is a directory" : "' is no plain file") +
         ": save under another name.";
}

void write_descriptions(int x0, int y0) {
  for (int i = 0; i < 3; ++i) {
    pc::con_goto(x0 + 1, y0 + 4 + i);
    pc::con_printf("%-60.60s", cfg.head.description[static_cast<size_t>(i)].data());
  }
}

}  // namespace

void flash_message(int col, int row, const std::string& text, int n) {
  for (int i = 0; i <= n; ++i) {
    if (i > 0) pc::delay_ms(100);
    pc::con_attr(i % 2 == 0 ? 0x3F : 0x30);
    pc::con_goto(col, row);
    pc::con_printf("%-36s", text.c_str());
  }
}

int exist_question(int x0, int y0, const std::string& name) {
  pointer_show(0);
  put_centred(29, 12, images.MXLEXIST, 1);
  pointer_show(1);
  int a = dialog_answer(
      -1,
      [](uint8_t k, uint8_t scan) {
        if (k == 'O' || k == 'o' || (k == 0 && scan == kAltO)) return 1;
        if (k == 'U' || k == 'u' || (k == 0 && scan == kAltU)) return 2;
        return k == kEsc ? 0 : -1;
      },
      [](int col, int row) {
        if (row == 22 && col >= 28 && col <= 38) return 1;
        if (row == 25 && col >= 28 && col <= 35) return 2;
        if (row == 30 && col >= 39 && col <= 43) return 0;
        return -1;
      });
  pointer_show(0);
  if (a != 0) {
    // A file that cannot be read shows the invalid-file box and takes its
    // chance with the write, which reports what stops it. Update keeps the
    // model and the description of a configuration file; any other file
    // has neither, and is saved as a new one.
    bool config = check_file_safe(name, kCheckConfig) && head_magic_ok();
    if (a == 2 && !config) a = 1;
    put_centred(61, 24, images.MXLSAVE, 1);
    pc::con_attr(0x1E);
    pc::con_goto(x0 + 49, y0 + 3);
    pc::con_printf("%-12s", name.c_str());
    if (a == 2) write_descriptions(x0, y0);
  }
  return a;
}

int type_question(int /*x0*/, int /*y0*/) {
  pointer_show(1);
  int a = dialog_answer(
      -1,
      [](uint8_t k, uint8_t scan) {
        if (k == 'T' || k == 't' || (k == 0 && scan == kAltT)) return 1;
        if (k == 'H' || k == 'h' || (k == 0 && scan == kAltH)) return 2;
        return k == kEsc ? 0 : -1;
      },
      [](int col, int row) {
        if (row == 22 && col >= 12 && col <= 17) return 1;
        if (row == 30 && col >= 12 && col <= 17) return 2;
        if (row == 36 && col >= 55 && col <= 59) return 0;
        return -1;
      });
  pointer_show(0);
  return a;
}

void save_dialog() {
  pointer_show(0);
  get_centred(63, 26, images.bgbuf);
  uint16_t corner = put_centred(61, 24, images.MXLSAVE, 1);
  int x0 = corner & 0xFF, y0 = corner >> 8;
  g_x0 = x0, g_y0 = y0;
  flash_message(x0 + 5, y0 + 23, "Please enter a FILENAME.", 4);
  std::string name = input_text(x0 + 49, y0 + 3, 0x1F, 8, kFieldFileName);
  if (!name.empty()) {
    // No directory: the file lands in the working directory.
    name += ".MXL";
    std::string not_here = no_file_there(name);
    int a = !not_here.empty() ? 0 : file_exists(name) ? exist_question(x0, y0, name) : 1;
    int model = 0;
    if (a == 1) {
      flash_message(x0 + 5, y0 + 23, "Enter in a description now. 3 Lines.", 4);
      for (int i = 0; i < 3; ++i) set_description(i, input_text(x0 + 1, y0 + 4 + i, 0x1F, 60, kFieldFreeText));
      flash_message(x0 + 5, y0 + 23, "Choose a *.MXL save file type.", 4);
      model = type_question(x0, y0);
    } else if (a == 2) {
      model = is_huge(cfg.head.model) ? kSaveHuge : kSaveTiny;
    }
    // A refused or failed save says why and goes back to the page, with
    // every option as it was.
    SaveFailure why;
    // The seed on the top bar goes with the options.
    cfg.choices.seed = nav.seed;
    if (!not_here.empty())
      refused(x0, y0, not_here);
    else if (model != 0 && !save_config_file(name, model, saving, kWorkSave, false, why))
      refused(x0, y0, one_line(why.lines + "     : " + shown_error_text(why.err) + "\n"));
  }
  pointer_show(0);
  put_centred(63, 26, images.bgbuf, 0);
  pointer_show(1);
}

}  // namespace mix
