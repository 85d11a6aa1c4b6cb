// rescomp ART_DIR OUTPUT: compiles the art sources into the resource file.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "compile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rescomp ART_DIR OUTPUT\n");
    return 2;
  }
  try {
    std::vector<uint8_t> bin = rescomp::compile_dir(argv[1]);
    // A half-written file must never look like a good one to the build.
    std::string out = argv[2], temp = out + ".part";
    {
      std::ofstream f(temp, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
      if (!f.flush()) {
        std::fprintf(stderr, "rescomp: cannot write %s\n", temp.c_str());
        std::remove(temp.c_str());
        return 1;
      }
    }
    if (std::rename(temp.c_str(), out.c_str()) != 0) {
      std::fprintf(stderr, "rescomp: cannot write %s\n", out.c_str());
      std::remove(temp.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rescomp: %s\n", e.what());
    return 1;
  }
  return 0;
}
