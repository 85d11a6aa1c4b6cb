// The file page's dialogs: load (or read, or convert) and save.
#pragma once
#include <string>

namespace mix {

// The dialog for an activated file. path is the file page's form of it
// ("C:\dir\NAME.MXL"), kind 1 a configuration file, 2 a weight file; result
// is the page's done flag. Returns 1 when the page is to be left (a restoring
// run, or page 2 after a conversion), else result.
int load_dialog(const std::string& path, int kind, int result);

// The three description lines in the preview area, rows 39 to 41.
void draw_preview();

}  // namespace mix
