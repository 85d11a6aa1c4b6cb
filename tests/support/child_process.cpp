/*
 * Runs programs as child processes for the tests and measures or waits on them. A Child forks in
 * its constructor, sends its output to files in the working directory, and is later signalled,
 * polled or reaped through pid_. That field is positive only while there is a child left to reap,
 * and the methods test it before acting. The free functions capture a command's output, read a
 * process's CPU time and poll a condition until a deadline.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace mixtest {

Child::Child(const std::string& dir, const std::string& program, const std::string& args, int pause_ms,
             const std::string& tag) {
  pid_ = fork();
  if (pid_ != 0) return;
  // From here on only the child runs, and it must not return into the test's code. _exit is used
  // because exit would run the parent's handlers and flush its copied buffers.
  if (chdir(dir.c_str()) != 0) _exit(127);
  // A signal that dumps core (SIGQUIT) leaves no core file among the test's.
  struct rlimit no_core {};
  setrlimit(RLIMIT_CORE, &no_core);
  // Opened after chdir, so the files land in dir; the tag keeps children sharing a directory
  // apart.
  int o = open((".child" + tag + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open((".child" + tag + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(o, 1);
  dup2(e, 2);
  if (pause_ms > 0)
    setenv("MIXLOT_RUN_PAUSE_MS", std::to_string(pause_ms).c_str(), 1);
  else
    unsetenv("MIXLOT_RUN_PAUSE_MS");
  // exec replaces the shell, so pid_ is the program itself and signals reach it directly. The path
  // is quoted, but args is left for the shell to split.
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
  // The guard matters: after reaping, pid_ is -1, and kill(-1) would signal every process the user
  // may signal.
  if (pid_ > 0) kill(pid_, sig);
}

int Child::wait() {
  // The raw wait status is kept, so a later call, or one after exited() has reaped the child,
  // returns the same value.
  if (pid_ > 0) waitpid(pid_, &status_, 0);
  pid_ = -1;
  return status_;
}

bool Child::exited() {
  if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
  return pid_ <= 0;
}

std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The scheduler's nanoseconds of every thread where the kernel keeps them
// (the clock ticks of /proc/PID/stat miss short bursts), else the ticks.
double cpu_seconds(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  unsigned long long total = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
    std::ifstream sched(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (sched >> ns) {
      // The first number in schedstat is the thread's time on the CPU in nanoseconds.
      total += ns;
      any = true;
    }
  }
  if (any) return static_cast<double>(total) / 1e9;
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or ')', so fields are
  // counted from after the last one, starting at field 3.
  const size_t close = s.rfind(')');
  if (close == std::string::npos || close + 2 > s.size()) return -1;
  std::istringstream in(s.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool wait_until(const std::function<bool()>& ready, int timeout_ms, int every_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
  }
  // One last look catches a condition met during the final sleep, and gives a zero timeout a
  // single try.
  return ready();
}

}  // namespace mixtest
