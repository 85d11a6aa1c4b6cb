// Any file as DOOM.WAD: the header, the directory and the map table, then
// the patch WAD that mxl writes of it, which must itself read back cleanly.
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "mxl_run.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "shell/memory.h"
#include "wad/wad.h"

namespace {

void check_map_table() {
  const mix::WadState& w = mix::wad;
  FUZZ_CHECK(w.map_count >= 0 && static_cast<size_t>(w.map_count) == w.things_sec.size());
  FUZZ_CHECK(w.marker.size() == w.things_sec.size() && w.format.size() == w.things_sec.size() &&
             w.things_index.size() == w.things_sec.size());
  FUZZ_CHECK(mix::maps_left_out() == 0 || mix::run_map_count() == mix::map_cover());
  for (int i = 0; i < w.map_count; ++i) {
    const mix::WadEntry& e = w.things_sec[static_cast<size_t>(i)];
    FUZZ_CHECK(w.things_index[static_cast<size_t>(i)] < w.directory_entries);
    if (w.format[static_cast<size_t>(i)] == mix::MapFormat::Udmf) {
      FUZZ_CHECK(e.size == 0 && e.filepos == 0);
      continue;
    }
    FUZZ_CHECK(mix::is_things_name(e.name));
    FUZZ_CHECK(uint64_t{e.filepos} + e.size <= w.file_length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  static pc::HeadlessBackend screen;
  pc::use_backend(&screen);
  const int fds = fuzz::open_fds();
  const uint64_t live = mix::mem_live_bytes();
  fuzz::write_file("DOOM.WAD", data, size);

  bool ok = true;
  try {
    mix::open_wad("DOOM.WAD", mix::WadAccess::ReadOnly);
    mix::find_sections();
    check_map_table();
  } catch (const fuzz::Fatal& f) {
    fuzz::check_fatal_text(f.message);
    ok = false;
  }
  mix::close_wad();
  FUZZ_CHECK(fuzz::open_fds() == fds);

  if (ok) {
    int maps = 0;  // what the patch holds: the maps a run writes, UDMF ones aside
    for (int i = 0; i < mix::run_map_count(); ++i) maps += mix::wad.format[static_cast<size_t>(i)] != mix::MapFormat::Udmf;
    mxl::RunWad rw;
    rw.output = mxl::Output::Patch;
    rw.wad_path = "DOOM.WAD";
    rw.target_path = "PATCH.WAD";
    try {
      std::string problem = mxl::open_run_wad(rw);
      if (problem.empty()) {
        // The patch holds every map of the map table and nothing past it.
        check_map_table();
        FUZZ_CHECK(mix::wad.map_count == maps);
        FUZZ_CHECK(mix::maps_left_out() == 0);
      }
    } catch (const fuzz::Fatal& f) {
      std::fprintf(stderr, "the patch WAD does not read back: %s", f.message.c_str());
      std::abort();
    }
    mxl::abandon_run_wad(rw);
    FUZZ_CHECK(fuzz::open_fds() == fds);
    FUZZ_CHECK(fuzz::read_file("DOOM.WAD") == std::vector<uint8_t>(data, data + size));
    // Nothing is left beside it: no temporary file, no patch of a run that
    // did not happen.
    FUZZ_CHECK(fuzz::dir_names() == std::vector<std::string>{"DOOM.WAD"});
  }
  FUZZ_CHECK(mix::mem_live_bytes() == live);
  pc::use_backend(nullptr);
  return 0;
}
