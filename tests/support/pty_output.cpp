/*
 * Forks a child whose terminal is the slave side of a new pseudo-terminal, and gathers from the
 * master side what the child writes. One loop reads, asks whether the child has ended and watches
 * the time limit.
 */
#include "support/pty_output.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace mixtest {

std::string pty_output_of(const std::function<void()>& body) {
  int master = -1;
  winsize ws{};
  ws.ws_row = 50;
  ws.ws_col = 80;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    body();
    // Flushes what the body left in stdio's buffers, and keeps the child from returning into the
    // test program.
    std::exit(0);
  }
  std::string out;
  int status = -1;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    ssize_t n = 0;
    // Read while the child still runs: a full terminal buffer would block its writes and it would
    // never end.
    if (::poll(&p, 1, 10) > 0) {
      char buf[8192];
      n = read(master, buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<size_t>(n));
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // What it wrote just before it ended may still wait in the terminal.
      char buf[8192];
      for (pollfd q{master, POLLIN, 0}; ::poll(&q, 1, 0) > 0 && (n = read(master, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
      break;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      // Reaps the killed child; its status then tells of a signal, so the expectation below fails.
      waitpid(pid, &status, 0);
      break;
    }
    // The child has closed its side and is still on its way out.
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not end cleanly: " << status << "\n" << out;
  return out;
}

}  // namespace mixtest
