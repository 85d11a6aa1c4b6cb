#include "platform/speaker.h"

#include "platform/backend.h"
#include "platform/input.h"

namespace pc {

void tone_on(int hz) { backend().tone(hz); }
void tone_off() { backend().tone(0); }
void delay_ms(int ms) {
  // What was drawn before a sound or a pause is seen during it.
  show_screen();
  if (ms > 0) backend().delay(ms);
}
uint64_t clock_ms() { return backend().now_ms(); }
uint32_t clock_seconds() { return static_cast<uint32_t>(backend().time_of_day_seconds()); }

}  // namespace pc
