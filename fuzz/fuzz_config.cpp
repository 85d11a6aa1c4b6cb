// Any file as a configuration: the default list, the options and the check
// of the load dialog, in the order the program uses them.
#include <cstddef>
#include <cstdint>

#include "config/config.h"
#include "config/configfile.h"
#include "fuzz_common.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "shell/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  static pc::HeadlessBackend screen;
  pc::use_backend(&screen);
  mix::reset_config();
  const int fds = fuzz::open_fds();
  const uint64_t live = mix::mem_live_bytes();
  fuzz::write_file("CONF.MXL", data, size);
  const std::vector<uint8_t> bytes(data, data + size);

  try {
    int loaded = mix::fill_deflist("CONF.MXL");
    FUZZ_CHECK(loaded == 0 || loaded == 1);
    if (loaded == 1) {
      FUZZ_CHECK(mix::cfg.defaultlist != nullptr);
      FUZZ_CHECK(mix::cfg.defaultlist_bytes % 2 == 0);
      // Every entry can be read, the last one included.
      uint32_t n = mix::defaultlist_count();
      volatile uint32_t sum = 0;
      for (uint32_t i = 0; i < n; ++i) sum = sum + mix::defaultlist_at(i);
      if ((mix::cfg.head.model & 1) == 0)
        FUZZ_CHECK(mix::cfg.defaultlist_bytes ==
                   (size > mix::sections_at() ? (size - mix::sections_at()) & ~size_t{1} : 0));
      // An extension never reaches past the file.
      FUZZ_CHECK(!mix::cfg.extended || mix::sections_at() <= size);
    } else {
      FUZZ_CHECK(mix::cfg.defaultlist == nullptr);
    }
  } catch (const fuzz::Fatal& f) {
    fuzz::check_fatal_text(f.message);
  }
  FUZZ_CHECK(fuzz::open_fds() == fds);
  try {
    mix::read_options("CONF.MXL");
  } catch (const fuzz::Fatal& f) {
    fuzz::check_fatal_text(f.message);
  }
  FUZZ_CHECK(fuzz::open_fds() == fds);
  try {
    mix::check_file("CONF.MXL", mix::kCheckConfig);
  } catch (const fuzz::Fatal& f) {
    fuzz::check_fatal_text(f.message);
  }
  FUZZ_CHECK(fuzz::open_fds() == fds);
  // The file page's check and the load dialog's test of a HUGE file.
  mix::check_file_safe("CONF.MXL", mix::kCheckConfig);
  (void)mix::huge_file_fits("CONF.MXL");
  FUZZ_CHECK(fuzz::open_fds() == fds);
  // Reading never writes.
  FUZZ_CHECK(fuzz::read_file("CONF.MXL") == bytes);
  mix::reset_config();
  FUZZ_CHECK(mix::mem_live_bytes() == live);
  pc::use_backend(nullptr);
  return 0;
}
