// Turns a fatal ending into an exception, so a test can read the message.
#pragma once
#include <string>

#include "shell/fatal.h"

namespace mixtest {

struct FatalExit {
  std::string output;
};

// Installs the hook for the lifetime of the object.
class CatchFatal {
 public:
  CatchFatal();
  ~CatchFatal();
};

// Runs f and returns the fatal output; fails the test when f ends normally.
template <typename F>
std::string fatal_output(F&& f) {
  CatchFatal guard;
  try {
    f();
  } catch (const FatalExit& e) {
    return e.output;
  }
  return "<no fatal error>";
}

// Runs a program with arguments in a directory; returns its exit status
// and what it wrote to standard output (and, separately, standard error).
struct RunResult {
  int status = -1;
  std::string out, err;
};
RunResult run_program(const std::string& dir, const std::string& program, const std::string& args = "");

}  // namespace mixtest
