// Catches a fatal error as the program's main does, so a test can read the
// message.
#pragma once
#include <string>

#include "shell/fatal.h"

namespace mixtest {

// Runs f and returns the fatal message; "<no fatal error>" when f ends
// normally.
template <typename F>
std::string fatal_output(F&& f) {
  try {
    f();
  } catch (const mix::FatalError& e) {
    return e.message;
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
