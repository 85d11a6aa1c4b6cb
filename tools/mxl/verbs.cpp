// The verb table, the command line, and the shared pieces of the verbs.
#include "verbs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/fatal.h"
#include "shell/log.h"

namespace mxl {

// Each row ties a name to its function and help text. The overview lists the rows in this order,
// find_verb searches them, and help_asked takes the help from here, so a new verb needs only a row
// and its function.
const Verb kVerbs[] = {
    {"init", "write a configuration file (DEFAULT.MXL) from a WAD", run_init, kInitHelp},
    {"info", "show what a configuration file holds", run_info, kInfoHelp},
    {"randomize", "randomize the things of every map with a seed", run_randomize, kRandomizeHelp},
    {"restore", "give the maps back what a configuration file saved", run_restore, kRestoreHelp},
    {"check", "report the things of a WAD that cannot stand where they are", run_check, kCheckHelp},
    {"show", "draw a map as an SVG picture, before and after a run", run_show, kShowHelp},
    {"report", "write an HTML page of every map's pictures and counts", run_report, kReportHelp},
};
const size_t kVerbCount = sizeof kVerbs / sizeof kVerbs[0];

namespace {

// Null until a verb has been recognized; fatal_ending uses that to choose between the two ways of
// ending.
const char* g_fatal_verb = nullptr;
// Stays empty until a verb has completed an output file. mxl_main reads it only when standard
// output fails.
std::string g_written;

void print_overview(FILE* to) {
  std::fprintf(to,
               "Usage: mxl VERB [OPTIONS]\n"
               "       mxl VERB --help\n"
               "       mxl --help | --version\n"
               "\nThe batch tool of MIXLOT. Verbs:\n");
  for (size_t i = 0; i < kVerbCount; ++i) std::fprintf(to, "  %-10s %s\n", kVerbs[i].name, kVerbs[i].summary);
  std::fprintf(to, "\nExit status: 0 done, 1 failure, 2 usage error.\n");
}

}  // namespace

// Names must match exactly, including case. The pointer leads into the static table, so it stays
// valid for the whole program; null means no such verb.
const Verb* find_verb(std::string_view name) {
  for (size_t i = 0; i < kVerbCount; ++i)
    if (name == kVerbs[i].name) return &kVerbs[i];
  return nullptr;
}

void note_written(const std::string& what) { g_written = what; }

// usage_error and failure already pass their message through this, so callers give them raw paths.
// Text printed directly with printf has to be passed through at the call.
std::string shown(const std::string& text) { return mix::terminal_text(text, false); }

int usage_error(const char* verb, const std::string& message) {
  std::fprintf(stderr, "mxl %s: %s (see 'mxl %s --help')\n", verb, shown(message).c_str(), verb);
  return kUsage;
}

int failure(const char* verb, const std::string& message) {
  std::fprintf(stderr, "mxl %s: %s\n", verb, shown(message).c_str());
  return kFailed;
}

// Stores the pointer without copying the text, so the string must outlive the run; the names in
// kVerbs do.
void route_fatal_to_stderr(const char* verb) { g_fatal_verb = verb; }

// With a verb set, the pending temporary files are removed and the message goes to stderr as a
// single line. Flushing stdout brings out what the verb had printed before it stopped.
int fatal_ending(const mix::FatalError& e) {
  if (g_fatal_verb == nullptr) return mix::end_with_fatal(e);
  pc::f_remove_pending_temps();
  std::string line = std::string("mxl ") + g_fatal_verb + ": " + shown(mix::one_line(e.message)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stdout);
  return kFailed;
}

// Decodes one character per round, taking its length from the lead byte. C3 A9 gives 3 from the
// lead, then (3 << 6) | 0x29 = 0xE9, which is é and becomes one CP437 byte. On false, out may hold
// the part converted so far, so callers must not use it.
bool utf8_to_cp437(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t n;
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      n = 4;
    } else {
      // Reached by bytes that cannot begin a character: 0x80 to 0xBF, which only continue one, and
      // 0xF8 to 0xFF.
      return false;
    }
    // Catches a sequence cut off by the end of the text, and keeps the loop below from reading
    // past it.
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // ASCII, control codes included, keeps its value without a lookup. A negative code means that
    // CP437 has no such character, which fails the whole conversion.
    int code = cp < 0x80 ? static_cast<int>(cp) : pc::unicode_to_cp437(cp);
    if (code < 0) return false;
    out += static_cast<char>(code);
    i += n;
  }
  return true;
}

// Only 0x20 to 0x7E are copied as they are. Control codes, 0x7F and the upper half go through the
// table, with the byte made unsigned first so that it is never negative.
std::string cp437_to_utf8(std::string_view s) {
  std::string out;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F)
      out += c;
    else
      out += pc::cp437_utf8(b);
  }
  return out;
}

// Returns 1 when the option was taken, 0 when argv[i] is another argument, and -1 when its value
// is missing. With a separate value, i moves on to it, so the caller's loop does not see the value
// as an argument.
int take_value(int argc, char** argv, int& i, const char* name, std::string& value) {
  size_t n = std::strlen(name);
  const char* a = argv[i];
  if (std::strncmp(a, name, n) != 0) return 0;
  if (a[n] == '=') {
    value = a + n + 1;
    return 1;
  }
  // A longer word that merely begins with the name is not this option: --output does not match
  // --out.
  if (a[n] != 0) return 0;
  // A following word that starts with two dashes counts as the next option, not as a value. Such a
  // value can still be given as --out=--name.
  if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) return -1;
  value = argv[++i];
  return 1;
}

int empty_value(const char* verb, const char* option) {
  return usage_error(verb, std::string("the value of ") + option + " is empty");
}

bool help_asked(const char* verb, const char* arg) {
  if (std::strcmp(arg, "--help") != 0 && std::strcmp(arg, "-h") != 0) return false;
  if (const Verb* v = find_verb(verb)) std::fputs(v->help, stdout);
  return true;
}

// Arguments are handled from left to right, so an error before --help is reported instead of the
// help. A repeated plain option keeps its last value, while one with a list collects them all.
int parse_options(const char* verb, int argc, char** argv, std::initializer_list<Option> options) {
  for (int i = 1; i < argc; ++i) {
    if (help_asked(verb, argv[i])) return kHelpShown;
    bool taken = false;
    for (const Option& o : options) {
      // Flags must match the whole argument; --fit=1 is therefore an unknown argument.
      if (o.flag) {
        if (std::strcmp(argv[i], o.name) != 0) continue;
        *o.flag = true;
      } else {
        std::string value;
        int r = take_value(argc, argv, i, o.name, value);
        if (r == 0) continue;
        if (r < 0) return usage_error(verb, std::string(o.name) + " needs a " + o.what);
        // Reached by --out= as well as by an empty separate argument; only options marked
        // empty_allowed let it through.
        if (value.empty() && !o.empty_allowed) return empty_value(verb, o.name);
        if (o.list)
          o.list->push_back(value);
        else
          *o.value = value;
      }
      taken = true;
      break;
    }
    if (!taken) return usage_error(verb, std::string("unknown argument '") + argv[i] + "'");
  }
  return kDone;
}

namespace {

int run_command_line(int argc, char** argv) {
  if (argc < 2) {
    print_overview(stderr);
    return kUsage;
  }
  std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    print_overview(stdout);
    return kDone;
  }
  if (first == "--version") {
    std::printf("mxl (MIXLOT) v3.0\n");
    return kDone;
  }
  const Verb* verb = find_verb(first);
  if (verb == nullptr) {
    std::fprintf(stderr, "mxl: unknown verb '%s' (see 'mxl --help')\n", shown(argv[1]).c_str());
    return kUsage;
  }
  // Must come before the verb runs, so that a fatal error inside it ends with a line on stderr
  // naming the verb.
  route_fatal_to_stderr(verb->name);
  // A shell user reads the system's own words, not the DOS table's.
  mix::use_system_error_texts(true);
  // Shifting by one makes the verb itself argv[0], which is why parse_options starts at 1. Shown
  // help counts as success.
  int status = verb->run(argc - 1, argv + 1);
  return status == kHelpShown ? kDone : status;
}

}  // namespace

int mxl_main(int argc, char** argv) {
  pc::open_standard_descriptors();
  pc::guard_process_signals();
  int status = run_command_line(argc, argv);
  // What could not be written is no success: a full disk, a closed pipe.
  errno = 0;
  // Flushing finds errors in text still buffered; ferror finds those of earlier writes. The latter
  // can leave errno at 0 here, so EIO is put in to give the message a reason.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (errno == 0) errno = EIO;
    // Hands errno over to the platform layer, from which pc::last_error() reads it for the message
    // below.
    pc::take_errno();
    // The work is done all the same: a script must not take it as undone.
    std::fprintf(stderr, "mxl: cannot write the standard output: %s%s\n",
                 pc::system_error_text(pc::last_error()).c_str(),
                 g_written.empty() ? "" : (" (" + shown(g_written) + " all the same)").c_str());
    return kFailed;
  }
  return status;
}

}  // namespace mxl
