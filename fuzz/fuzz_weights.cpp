// Any text as a weight file: the lines, the keywords, the weight rule and
// the log lines, and the file reader around them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "engine/weights.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<mix::WeightLine> lines = mix::parse_weight_text(text);
  for (const mix::WeightLine& l : lines) {
    FUZZ_CHECK(!l.name.empty() && l.name[0] >= 'A' && l.name[0] <= 'Z');
    FUZZ_CHECK(l.name.size() <= 158);
    FUZZ_CHECK(l.value.size() <= 9);
    FUZZ_CHECK(l.slot >= -1 && l.slot < mix::kCustomSlots);
    if (l.slot >= 0) FUZZ_CHECK(l.on ? l.weight >= 1 && l.weight <= 30 : l.weight == 1);
    std::string log = mix::weight_log_line(l);
    FUZZ_CHECK(!log.empty() && log.back() == '\n');
  }
  std::array<mix::CustomEntry, mix::kCustomSlots> custom{};
  mix::apply_weight_lines(lines, custom);
  for (const mix::CustomEntry& c : custom) FUZZ_CHECK(c.on <= 1 && c.weight >= 1 && c.weight <= 30);

  // The file reader gives the same lines and leaves no handle open.
  const int fds = fuzz::open_fds();
  fuzz::write_file("WEIGHTS.W", data, size);
  std::array<mix::CustomEntry, mix::kCustomSlots> from_file{};
  std::vector<mix::WeightLine> file_lines;
  int error = -1;
  FUZZ_CHECK(mix::import_weight_file("WEIGHTS.W", from_file, &file_lines, error));
  FUZZ_CHECK(error == 0);
  FUZZ_CHECK(file_lines.size() == lines.size());
  for (size_t i = 0; i < custom.size(); ++i)
    FUZZ_CHECK(from_file[i].on == custom[i].on && from_file[i].weight == custom[i].weight);
  FUZZ_CHECK(fuzz::open_fds() == fds);
  return 0;
}
