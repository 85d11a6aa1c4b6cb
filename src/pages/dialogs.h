// The file page's dialogs: load (or read, or convert) and save.
#pragma once
#include <string>

namespace mix {

// The dialog for an activated file. path is the file page's form of it
// ("C:\dir\NAME.MXL"), kind 1 a configuration file, 2 a weight file; result
// is the page's done flag. Returns 1 when the page is to be left (a restoring
// run, or page 2 after a conversion), else result.
int load_dialog(const std::string& path, int kind, int result);

// The save dialog: a file in the working directory, written whole.
void save_dialog();
// Its questions, at the save box's corner (x0, y0): 0 cancel, 1 overwrite,
// 2 update; 0 cancel, 1 TINY, 2 HUGE.
int exist_question(int x0, int y0, const std::string& name);
int type_question(int x0, int y0);
// The text n + 1 times at (col, row), 100 ms apart, in 0x3F and 0x30 by turns.
void flash_message(int col, int row, const std::string& text, int n);

// The three description lines in the preview area, rows 39 to 41.
void draw_preview();

}  // namespace mix
