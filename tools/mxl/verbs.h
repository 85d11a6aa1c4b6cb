// The verbs of mxl, the batch tool, and what they share.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <initializer_list>
#include <vector>

#include "shell/fatal.h"

namespace mxl {

// kHelpShown: the verb printed its help (main makes it 0).
enum ExitCode { kDone = 0, kFailed = 1, kUsage = 2, kHelpShown = 3 };

// argv[0] is the verb's name. "--help" (or "-h") where an option may stand
// asks for the verb's help; as the value of an option it is no help request.
struct Verb {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
  const char* help;
};

// One line per verb, here and in the table in verbs.cpp.
int run_init(int argc, char** argv);
extern const char kInitHelp[];
int run_info(int argc, char** argv);
extern const char kInfoHelp[];
int run_randomize(int argc, char** argv);
extern const char kRandomizeHelp[];
int run_restore(int argc, char** argv);
extern const char kRestoreHelp[];
int run_check(int argc, char** argv);
extern const char kCheckHelp[];
int run_show(int argc, char** argv);
extern const char kShowHelp[];
int run_report(int argc, char** argv);
extern const char kReportHelp[];

extern const Verb kVerbs[];
extern const size_t kVerbCount;
const Verb* find_verb(std::string_view name);

// The whole command line of mxl; returns the exit status.
int mxl_main(int argc, char** argv);

// A usage fault: one line on stderr and a pointer to --help; returns kUsage.
int usage_error(const char* verb, const std::string& message);
// The usage fault of an option given an empty value ("--out ''").
int empty_value(const char* verb, const char* option);
// A failure: one line on stderr; returns kFailed.
int failure(const char* verb, const std::string& message);
// What a verb has written by the time it reports ("'DOOM.WAD' was
// rewritten"), for a failure to report it that comes after.
void note_written(const std::string& what);
// A name or a message as printed: control characters escaped, CP437 bytes
// of the engine's texts as UTF-8 (see mix::terminal_text); one line.
std::string shown(const std::string& text);

// From here on a fatal error of the engine ends as one line on stderr
// naming the verb (fatal_ending).
void route_fatal_to_stderr(const char* verb);
// What mxl's main does with a fatal error: the temporary files removed, the
// message as one line on stderr; returns the exit status, 1. Before a verb
// is chosen, the program's own ending.
int fatal_ending(const mix::FatalError& e);

// Text of the command line (UTF-8) as CP437 bytes; false when a character
// has no CP437 code or the UTF-8 is broken.
bool utf8_to_cp437(std::string_view utf8, std::string& out);
std::string cp437_to_utf8(std::string_view cp437);

// "--name VALUE" or "--name=VALUE" at argv[i]; advances i past the value.
// Returns 0 when argv[i] is not this option, 1 when taken, -1 when the value
// is missing: none follows, or the next argument is an option ("--out
// --help"; "--out=--help" gives the value "--help").
int take_value(int argc, char** argv, int& i, const char* name, std::string& value);

// One option of a verb's command line: "--name VALUE" into value (or, for an
// option that may repeat, appended to list), or a flag "--name".
struct Option {
  const char* name;
  const char* what;  // the value's noun in "--name needs a <what>"; nullptr for a flag
  std::string* value = nullptr;
  std::vector<std::string>* list = nullptr;
  bool* flag = nullptr;
  // An empty value (a script's unset variable) is a usage fault unless the
  // option takes one: an empty description line.
  bool empty_allowed = false;
};
// Takes every argument after the verb by the table; returns kDone, the
// usage status after its one line on stderr, or kHelpShown after the help.
int parse_options(const char* verb, int argc, char** argv, std::initializer_list<Option> options);
// True for "--help" and "-h"; prints the verb's help when so.
bool help_asked(const char* verb, const char* arg);

}  // namespace mxl
