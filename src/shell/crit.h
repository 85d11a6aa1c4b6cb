// The device-error question. Linux gives no device-error callback, so the
// handler is never installed; failed operations take their ordinary error
// path. The prompt logic is kept and tested.
#pragma once
#include <string>

namespace mix {

enum Answer { kIgnore = 0, kRetry = 1, kAbort = 2 };

// Writes the prompt at the cursor and reads keys until a, r or i (any case).
int ask_ari(const std::string& prompt);

struct CritResult {
  int answer;     // what goes back to the platform
  bool fail_op;   // the failed operation fails back with error 2
};
// is_disk, drive number (0 = A), device-error code 0..15.
CritResult crit_handler(bool is_disk, int drive, int code);
// The device-error text of a code.
const char* device_error_text(int code);

}  // namespace mix
