/*
 * Turns a device error into a question on the console and a one-key answer. crit_handler() words
 * the prompt, ask_ari() prints it and blocks until a valid key comes, and the result pairs the
 * answer with whether the operation is to fail back.
 */
#include "shell/crit.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/input.h"

namespace mix {

namespace {

const char* const kDeviceErrors[16] = {
    "write protect",   "unknown unit",       "drive not ready",      "unknown command",
    "data error (CRC)", "bad request",       "seek error",           "unknown media type",
    "sector not found", "printer out of paper", "write fault",       "read fault",
    "general failure", "reserved",           "reserved",             "invalid disk change",
};

// Holds the longest prompt (65 characters) and its terminating zero.
char g_prompt[80];

}  // namespace

// The mask keeps the index inside the table: code 18 reads entry 2.
const char* device_error_text(int code) { return kDeviceErrors[code & 15]; }

int ask_ari(const std::string& prompt) {
  pc::con_puts(prompt);
  for (;;) {
    switch (pc::get_key()) {
      case 'a':
      case 'A':
        return kAbort;
      case 'r':
      case 'R':
        return kRetry;
      case 'i':
      case 'I':
        return kIgnore;
      default:
        break;  // dropped; the prompt waits on
    }
  }
}

CritResult crit_handler(bool is_disk, int drive, int code) {
  if (!is_disk) {
    // The key is waited for but its answer dropped: a device other than a disk gets abort whatever
    // was pressed.
    ask_ari("Device error");
    return {kAbort, true};
  }
  // Drive 2 is shown as C. The buffer is shared, so each call overwrites the last prompt.
  std::snprintf(g_prompt, sizeof g_prompt, "Error: %s on drive %c\r\nA)bort, R)etry, I)gnore: ",
                device_error_text(code), 'A' + (drive & 31));
  return {ask_ari(g_prompt), false};
}

}  // namespace mix
