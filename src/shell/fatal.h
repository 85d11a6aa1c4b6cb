// The one way of reporting an unrecoverable failure: a FatalError thrown up
// to the program's main, which gives the terminal back, removes the
// temporary files, prints the message and ends with status 1.
#pragma once
#include <string>
#include <string_view>

namespace mix {

// What to do before the message, as the caller's failure asks for it; done
// where the failure is thrown.
enum class Before { Nothing, ClearScreen };

// The complete message, as the user is to read it. Not a std::exception, so
// that nothing on the way up takes it for an error of its own.
struct FatalError {
  std::string message;
};

// File form: the first line (with its own line end), then
// "     : <error_text(err)>" and the given line end.
[[noreturn]] void fatal_file(Before before, const std::string& first_line, int err,
                             const char* error_line_end = "\n");
// Short form and any other fixed text: printed as it stands.
[[noreturn]] void fatal_text(Before before, const std::string& text);
// Lines printed in order, then the error-text line; for messages with more
// than one line before it.
[[noreturn]] void fatal_lines(Before before, const std::string& lines, int err,
                              const char* error_line_end = "\n");

// A message as the terminal is to show it: a valid UTF-8 sequence passes
// (the user's own names), any other byte above 127 is a CP437 character and
// becomes its UTF-8 form, and control characters (C0, DEL, C1) are shown as
// \xNN (\u00NN for C1), so that a name cannot move the cursor or reset the
// terminal. "\n" and "\r\n" stay as line ends when keep_line_ends.
std::string terminal_text(std::string_view text, bool keep_line_ends = true);

// The ending of the program's main: the terminal given back, the temporary
// files removed, the message written to standard output as the terminal
// shows it. Returns the exit status.
int end_with_fatal(const FatalError& e);

// A fatal message as one line: its lines trimmed and joined by " - ", the
// error-text line without its ": ". The batch tool prints it so, the save
// dialog shows it.
std::string one_line(const std::string& fatal_output);

}  // namespace mix
