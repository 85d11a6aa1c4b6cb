// The text console: 80 x 50 cells of (CP437 character, attribute).
// Drawing only changes the cell array; the backend shows it when the program
// next waits for input or sound.
#pragma once
#include <cstdint>
#include <string_view>

namespace pc {

inline constexpr int kCols = 80;
inline constexpr int kMaxRows = 50;

// Positions are (column, row), counted from 1.
void con_goto(int col, int row);
int con_col();
int con_row();
void con_attr(uint8_t attr);
uint8_t con_attr();
// Clear every cell in the current attribute; cursor to (1,1).
void con_clear();
// Formatted output of CP437 bytes at the cursor, in the current attribute.
// '\n' moves down a row, '\r' to column 1, '\b' back one column; the screen
// scrolls up when output passes the last row.
void con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void con_puts(std::string_view text);
void con_putc(uint8_t ch);
// Rectangles in the image layout: row by row, character then attribute.
// Both corners are included. Cells outside the screen are skipped.
void con_put_rect(int left, int top, int right, int bottom, const uint8_t* img);
void con_get_rect(int left, int top, int right, int bottom, uint8_t* buf);
// Tells the backend that the cells of a rectangle (corners included) have
// been drawn again moved by dx columns and dy rows, as a list scrolls: a
// terminal can move what it shows the same way and be sent only what still
// differs. The cells are not touched; what they hold is always what shows.
void con_scrolled(int left, int top, int right, int bottom, int dx, int dy);
// The scrolls not yet shown, for the backend; taken once it has shown them.
struct CellMove;
const CellMove* con_moves(int& count);
void con_moves_shown();
// Direct cell access; the cursor does not move.
uint8_t con_char_at(int col, int row);
uint8_t con_attr_at(int col, int row);
void con_set_char(int col, int row, uint8_t ch);
void con_set_attr(int col, int row, uint8_t attr);
// Cursor shape in scan lines; start > end hides the cursor.
void con_cursor_shape(uint8_t start, uint8_t end);
void con_get_cursor_shape(uint8_t& start, uint8_t& end);
// Rows the console shows now; switching asks the backend.
int con_rows();
bool con_set_50_rows();
void con_set_25_rows();
// The whole cell array (kMaxRows * kCols * 2 bytes), for backends and tests.
const uint8_t* con_cells();
// Reset the model to a blank screen in attribute 7 (tests).
void con_reset();

}  // namespace pc
