// A program started in the background, to be stopped or killed at a chosen
// moment.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

namespace mixtest {

class Child {
 public:
  // Runs "program args" through the shell in dir, with the run pause of
  // pause_ms between maps (none when 0); standard output and error go to
  // dir/.child<tag>.out and .err.
  Child(const std::string& dir, const std::string& program, const std::string& args, int pause_ms,
        const std::string& tag = "");
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Killed and waited for if still running.
  ~Child();
  pid_t pid() const { return pid_; }
  void signal(int sig);
  // Waits for the end; the wait status.
  int wait();
  // Whether it has ended, without waiting; wait() then gives its status.
  bool exited();

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// What "command" (through the shell) writes to standard output; standard
// error is dropped.
std::string shell_output(const std::string& command);

// The CPU time a process has used so far, in seconds (-1 when it has gone).
double cpu_seconds(pid_t pid);

// Polls until ready() holds, every every_ms, at most timeout_ms; its last
// answer.
bool wait_until(const std::function<bool()>& ready, int timeout_ms = 10000, int every_ms = 2);

}  // namespace mixtest
