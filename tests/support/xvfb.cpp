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

namespace mixtest {

namespace {

std::string shell_out(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace

bool have_x_tools() {
  return std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null") ==
         0;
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
  // A tool that waits on the server (import grabs it) never holds a test
  // up for long: it is ended, and the caller tries again.
  return shell_out("DISPLAY=" + display_ + " timeout 10 " + command);
}

std::string Xvfb::window(const std::string& name) const {
  std::string out = run("xdotool search --name '^" + name + "$'");
  size_t end = out.find('\n');
  return out.substr(0, end);
}

Shot screenshot(const Xvfb& x, const std::string& window) {
  Shot s;
  std::string ppm = x.run("import -window " + window + " -depth 8 ppm:-");
  // P6, width, height, maximum, one white space, then the bytes.
  size_t at = 0;
  auto field = [&]() -> std::string {
    while (at < ppm.size() && (ppm[at] == ' ' || ppm[at] == '\n' || ppm[at] == '\r' || ppm[at] == '\t')) ++at;
    size_t start = at;
    while (at < ppm.size() && ppm[at] != ' ' && ppm[at] != '\n' && ppm[at] != '\r' && ppm[at] != '\t') ++at;
    return ppm.substr(start, at - start);
  };
  if (field() != "P6") return s;
  int w = std::atoi(field().c_str()), h = std::atoi(field().c_str());
  if (std::atoi(field().c_str()) != 255 || w <= 0 || h <= 0) return s;
  ++at;
  if (ppm.size() < at + static_cast<size_t>(w) * h * 3) return s;
  s.width = w;
  s.height = h;
  s.pixels.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < s.pixels.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(&ppm[at + i * 3]);
    s.pixels[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  return s;
}

}  // namespace mixtest
