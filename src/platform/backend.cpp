/*
 * Keeps the pointer to the console backend in use, which starts at one without screen or input so
 * that backend() has an object to return from the start, and supplies the clock and sleep helpers.
 */
#include "platform/backend.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace pc {

uint64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void sleep_ms(int ms) {
  timespec req{ms / 1000, (ms % 1000) * 1000000L};
  // An interrupted nanosleep leaves the unslept time in rem, and the loop sleeps just that.
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}


uint64_t Backend::time_of_day_seconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

namespace {

// No screen and no input: what the batch tool and plain unit tests run on.
class QuietBackend final : public Backend {
 public:
  void poll(int wait_ms, std::deque<uint8_t>&, MouseState&) override {
    if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
  void delay(int) override {}
  uint64_t now_ms() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  }
};

QuietBackend quiet;
Backend* current = &quiet;

}  // namespace

// The backend is not owned: it must outlive its use here or be replaced first. Null brings back
// the quiet one, so current is never null.
void use_backend(Backend* b) { current = b ? b : &quiet; }
Backend& backend() { return *current; }
void restore_terminal() { current->end(); }

}  // namespace pc
