// The pages the main menu loop calls while nav.page names them. Each
// returns once it has changed nav.page or set nav.page_done with an action.
#pragma once

namespace mix {

void page1();  // options
void page2();  // custom part list
void page3();  // files
void page4();  // first picture
void page5();  // second picture

// Keyboard cursors that pages 1 and 2 keep between visits: page 1's row
// of options (0..22), and page 2's row of the list on the screen (0..30).
extern int opt_cursor;
extern int parts_cursor;

// Redraws the top bar, the button bar and the seed, as after a picture
// page (the seed left-aligned) or a run (right-aligned).
void draw_bars(bool left_aligned);

}  // namespace mix
