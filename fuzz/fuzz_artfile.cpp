// Any text as an art source of the resource compiler.
#include <cstddef>
#include <cstdint>
#include <string>

#include "artfile.h"
#include "fuzz_common.h"

// Parsing must end in a picture within the limits or in an ArtError that names the source; any
// other exception escapes and stops the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    rescomp::Art art = rescomp::parse_art(text, "fuzz.txt");
    FUZZ_CHECK(art.cols >= 1 && art.cols <= 80 && art.rows >= 1 && art.rows <= 50);
    // Two elements per cell, so 80 x 50 needs exactly 8000.
    FUZZ_CHECK(art.cells.size() == static_cast<size_t>(art.cols) * static_cast<size_t>(art.rows) * 2);
    FUZZ_CHECK(!art.name.empty());
  } catch (const rescomp::ArtError& e) {
    // Searching back from position 0 matches only a message that begins with the name.
    FUZZ_CHECK(std::string(e.what()).rfind("fuzz.txt", 0) == 0);
  }
  return 0;
}
