#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace mixtest {

Child::Child(const std::string& dir, const std::string& program, const std::string& args, int pause_ms,
             const std::string& tag) {
  pid_ = fork();
  if (pid_ != 0) return;
  if (chdir(dir.c_str()) != 0) _exit(127);
  // A signal that dumps core (SIGQUIT) leaves no core file among the test's.
  struct rlimit no_core {};
  setrlimit(RLIMIT_CORE, &no_core);
  int o = open((".child" + tag + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open((".child" + tag + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(o, 1);
  dup2(e, 2);
  if (pause_ms > 0)
    setenv("MIXLOT_RUN_PAUSE_MS", std::to_string(pause_ms).c_str(), 1);
  else
    unsetenv("MIXLOT_RUN_PAUSE_MS");
  std::string cmd = "exec '" + program + "' " + args;
  execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
}

void Child::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

int Child::wait() {
  if (pid_ > 0) waitpid(pid_, &status_, 0);
  pid_ = -1;
  return status_;
}

bool Child::exited() {
  if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
  return pid_ <= 0;
}

bool wait_until(const std::function<bool()>& ready, int timeout_ms, int every_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
  }
  return ready();
}

}  // namespace mixtest
