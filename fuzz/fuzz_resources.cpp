// Any file as MIXLOT.BIN: the index, the images held in memory and every
// full-screen picture.
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "shell/memory.h"
#include "shell/nav.h"
#include "shell/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  static pc::HeadlessBackend screen;
  pc::use_backend(&screen);
  mix::reset_shell_state();
  const int fds = fuzz::open_fds();
  const uint64_t live = mix::mem_live_bytes();
  fuzz::write_file("MIXLOT.BIN", data, size);

  uint8_t* defaultlist = nullptr;
  try {
    mix::open_resources();
    // An image whose size the index records wrongly never gets this far.
    for (const mix::ScreenImage& s : mix::kScreenImages)
      if (s.kind == mix::EntryKind::Image) FUZZ_CHECK(mix::res.binrec[s.entry].size == s.bytes());
    mix::alloc_images(&defaultlist);
    mix::read_images();
    for (int n = mix::kViewTitle; n <= mix::kViewGoodbye; ++n) mix::viewbin(n);
  } catch (const fuzz::Fatal& f) {
    fuzz::check_fatal_text(f.message);
  }
  // A fatal ending releases nothing; what was taken before it is given back
  // here (freeing a block never taken does nothing).
  mix::free_images(&defaultlist);
  mix::close_resources();
  FUZZ_CHECK(fuzz::open_fds() == fds);
  FUZZ_CHECK(mix::mem_live_bytes() == live);
  pc::use_backend(nullptr);
  return 0;
}
