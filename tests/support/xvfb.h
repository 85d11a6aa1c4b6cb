// A private X server (Xvfb) for the window's tests and benchmarks, and the
// X tools that drive it: xdotool for keys and clicks, xwd for screenshots.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mixtest {

class Xvfb {
 public:
  // Starts a server of the given screen size on a display number it picks
  // itself; display() is empty when it did not start.
  Xvfb(int width = 1400, int height = 900);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }
  // Runs a program with DISPLAY set to this server, for at most 10 s; its
  // standard output (standard error is dropped).
  std::string run(const std::string& command) const;
  // The id of the first window whose title is name, or empty.
  std::string window(const std::string& name) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A window's pixels, 0xRRGGBB, row after row; empty when none could be had.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Shot screenshot(const Xvfb& x, const std::string& window);
// The pixels of an X window dump (what xwd writes) of a 32-bit TrueColor
// screen; empty for anything else or a short dump.
Shot shot_from_xwd(const std::string& xwd);

// The X tools are where scripts/setup puts them.
bool have_x_tools();

}  // namespace mixtest
