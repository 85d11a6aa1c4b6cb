// The debug log TEXT.@@@ (CP437 inside, UTF-8 on disk) and the error texts.
#pragma once
#include <string>
#include <string_view>

namespace mix {

// True when the log is open.
bool fileit();
// Creates TEXT.@@@ in the current directory (replacing it); false if it
// cannot be created.
bool log_open(const std::string& path = "TEXT.@@@");
void log_close();
// Appends the text unchanged (it carries its own line end); nothing when off.
void log_line(std::string_view cp437_text);
void log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Text of a DOS error number; the fallback for numbers outside the table.
std::string error_text(int number);
// The text messages show for an error number: error_text, or, once the
// batch tool has switched it on, the system's own text ("No space left on
// device" where the DOS table says "Not enough core").
std::string shown_error_text(int number);
void use_system_error_texts(bool on);
// 1 if a file of that path exists, else 0.
int file_exists(const std::string& path);

}  // namespace mix
