/*
 * Runs a program through the shell with its output sent to two files in the working directory,
 * then reads both back and deletes them.
 */
#include "support/fatal_catcher.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace mixtest {

namespace {
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string quote(const std::string& s) {
  std::string q = "'";
  // A quote closes the quoted part, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
}  // namespace

RunResult run_program(const std::string& dir, const std::string& program, const std::string& args) {
  RunResult r;
  std::string out = dir + "/.run.out", err = dir + "/.run.err";
  // args goes in unquoted, so the shell splits and expands it.
  std::string cmd = "cd " + quote(dir) + " && " + quote(program) + " " + args + " </dev/null >" + quote(out) +
                    " 2>" + quote(err);
  int st = std::system(cmd.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

}  // namespace mixtest
