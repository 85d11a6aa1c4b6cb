#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/child_process.h"

namespace mixtest {

bool have_x_tools() {
  return std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xwd >/dev/null") == 0;
}

Xvfb::Xvfb(int width, int height) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return;
  }
  // The server writes its display number once it takes connections.
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string Xvfb::run(const std::string& command) const {
  // A tool that hangs on a loaded machine never holds a test up for long:
  // it is ended (killed if it will not end), and the caller tries again.
  return shell_output("DISPLAY=" + display_ + " timeout -k 2 10 " + command);
}

std::string Xvfb::window(const std::string& name) const {
  std::string out = run("xdotool search --name '^" + name + "$'");
  size_t end = out.find('\n');
  return out.substr(0, end);
}

Shot shot_from_xwd(const std::string& xwd) {
  Shot s;
  // The header: 25 big-endian 32-bit fields, the window's name up to
  // header_size, ncolors colour entries of 12 bytes, then the rows.
  auto field = [&](int n) -> uint32_t {
    const auto* p = reinterpret_cast<const unsigned char*>(xwd.data()) + n * 4;
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
  };
  if (xwd.size() < 100) return s;
  const uint32_t header = field(0), version = field(1), format = field(2), width = field(4), height = field(5);
  const uint32_t byte_order = field(7), bits = field(11), line = field(12);
  const uint32_t masks[3] = {field(14), field(15), field(16)};
  const uint32_t ncolors = field(19);
  // Only what a 24-bit TrueColor server gives: ZPixmap, 32 bits a pixel.
  if (version != 7 || format != 2 || bits != 32 || width == 0 || height == 0 || width > 16384 || height > 16384 ||
      line < width * 4 || header < 100)
    return s;
  const uint64_t start = static_cast<uint64_t>(header) + static_cast<uint64_t>(ncolors) * 12;
  if (xwd.size() < start + static_cast<uint64_t>(line) * height) return s;
  auto channel = [](uint32_t pixel, uint32_t mask) -> uint32_t {
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1u)) {
      mask >>= 1;
      ++shift;
    }
    return ((pixel >> shift) & mask) * 255u / mask;
  };
  s.width = static_cast<int>(width);
  s.height = static_cast<int>(height);
  s.pixels.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(xwd.data()) + start + static_cast<uint64_t>(y) * line + x * 4;
      const uint32_t pixel = byte_order == 0 ? static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                                                   static_cast<uint32_t>(p[1]) << 8 | p[0]
                                             : static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                                   static_cast<uint32_t>(p[2]) << 8 | p[3];
      s.pixels[static_cast<size_t>(y) * width + x] =
          channel(pixel, masks[0]) << 16 | channel(pixel, masks[1]) << 8 | channel(pixel, masks[2]);
    }
  return s;
}

Shot screenshot(const Xvfb& x, const std::string& window) {
  // xwd reads the window's pixels with one request and grabs nothing, so
  // the program goes on drawing meanwhile.
  return shot_from_xwd(x.run("xwd -silent -id " + window));
}

}  // namespace mixtest
