// A body run in a child on a fresh 80 x 50 pseudo-terminal, for the tests
// that look at what the terminal was sent.
#pragma once
#include <functional>
#include <string>

namespace mixtest {

// Runs body in the child, which then exits with 0, and returns what it
// wrote. A child that does not end within 30 seconds is killed; one that
// does not end cleanly fails the test.
std::string pty_output_of(const std::function<void()>& body);

}  // namespace mixtest
