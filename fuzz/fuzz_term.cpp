// Any terminal bytes, in any split, with the backend's timeouts and holds
// in between: only valid PC key bytes and mouse states come out, and the
// decoder always empties. Without timeouts, the pieces give what the whole
// gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "platform/input.h"
#include "platform/terminal.h"

namespace {

bool known_scan(uint8_t code) {
  static constexpr uint8_t kLetterScan[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (uint8_t s : kLetterScan)
    if (code == s) return true;
  if (code >= 0x78 && code <= 0x81) return true;  // Alt+1..Alt+0
  if (code >= pc::kScanF1 && code <= pc::kScanF1 + 9) return true;
  switch (code) {
    case pc::kScanUp: case pc::kScanDown: case pc::kScanLeft: case pc::kScanRight:
    case pc::kScanHome: case pc::kScanEnd: case pc::kScanPgUp: case pc::kScanPgDn:
    case pc::kScanShiftTab: case 0x52: case 0x53: case 0x85: case 0x86:
      return true;
    default:
      return false;
  }
}

// Takes the keys out of the queue in the program's way: a 0 and its scan
// code come together, so the queue never ends on a lone 0.
void check_keys(std::deque<uint8_t>& keys) {
  while (!keys.empty()) {
    uint8_t k = keys.front();
    keys.pop_front();
    if (k != 0) continue;
    FUZZ_CHECK(!keys.empty());
    FUZZ_CHECK(known_scan(keys.front()));
    keys.pop_front();
  }
}

void check_mouse(const pc::MouseState& m, int cols, int rows) {
  FUZZ_CHECK((m.buttons & ~7u) == 0);
  FUZZ_CHECK(m.x % 8 == 0 && m.y % 8 == 0);
  FUZZ_CHECK(m.x <= (cols - 1) * 8 && m.y <= (rows - 1) * 8);
}

struct Decoded {
  std::deque<uint8_t> keys;
  pc::MouseState mouse{};
};

// Feeds the pieces in order, each hold ended at once, then times out.
Decoded decode(const std::vector<std::string>& pieces) {
  pc::TermDecoder d;
  Decoded r;
  for (const std::string& p : pieces) {
    d.feed(p, r.keys, r.mouse);
    while (d.stalled()) {
      d.end_hold();
      d.resume(r.keys, r.mouse);
    }
  }
  d.timeout(r.keys, r.mouse);
  FUZZ_CHECK(!d.pending() && !d.stalled());
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  pc::TermDecoder d;
  int cols = pc::kCols, rows = pc::kMaxRows;
  if (in.ConsumeBool()) {
    cols = in.ConsumeIntegralInRange(1, pc::kCols);
    rows = in.ConsumeIntegralInRange(1, pc::kMaxRows);
    d.set_limits(cols, rows);
  }
  std::deque<uint8_t> keys;
  pc::MouseState mouse{};
  size_t fed = 0;
  std::vector<std::string> pieces;
  std::string whole;
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        std::string chunk = in.ConsumeRandomLengthString(64);
        fed += chunk.size();
        d.feed(chunk, keys, mouse);
        pieces.push_back(chunk);
        whole += chunk;
        break;
      }
      case 1:
        if (d.pending()) d.timeout(keys, mouse);
        break;
      case 2:
        if (d.holding()) d.end_hold();
        break;
      case 3:
        if (d.stalled() && !d.holding()) d.resume(keys, mouse);
        break;
    }
    check_keys(keys);
    check_mouse(mouse, cols, rows);
  }
  // The backend's loop once no more bytes come: holds end, held input is
  // taken up, unfinished sequences time out. It must come to rest.
  size_t rounds = 0;
  for (;; ++rounds) {
    FUZZ_CHECK(rounds <= fed + 4);
    if (d.holding()) {
      d.end_hold();
    } else if (d.stalled()) {
      d.resume(keys, mouse);
    } else if (d.pending()) {
      d.timeout(keys, mouse);
    } else {
      break;
    }
    check_keys(keys);
    check_mouse(mouse, cols, rows);
  }
  FUZZ_CHECK(!d.pending() && !d.stalled());

  Decoded split = decode(pieces), at_once = decode({whole});
  FUZZ_CHECK(split.keys == at_once.keys);
  FUZZ_CHECK(split.mouse.buttons == at_once.mouse.buttons && split.mouse.x == at_once.mouse.x &&
             split.mouse.y == at_once.mouse.y);
  return 0;
}
