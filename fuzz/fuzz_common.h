// What the fuzz targets share: a scratch directory to work in, the fatal
// error caught, and checks that nothing is left behind.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/fatal.h"

namespace fuzz {

using Fatal = mix::FatalError;

// Every fatal message names an error and ends its last line.
inline void check_fatal_text(const std::string& out) {
  if (out.find("Error") == std::string::npos || out.back() != '\n') {
    std::fprintf(stderr, "odd fatal message: [%s]\n", out.c_str());
    std::abort();
  }
}

// Works in a fresh directory of its own for the whole process.
inline void enter_scratch_dir() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string tmpl = (std::filesystem::temp_directory_path() / "mixlot-fuzz-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr || chdir(tmpl.c_str()) != 0) std::abort();
  static std::string dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  // The undo file of every run would otherwise sync three times a run.
  pc::set_syncs_off(true);
}

inline void write_file(const char* path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

inline std::vector<uint8_t> read_file(const char* path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return out;
  uint8_t buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Descriptors the process holds; a target compares the count before and
// after each input to find a handle that was left open.
inline int open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// The names in the working directory, "." and ".." left out.
inline std::vector<std::string> dir_names() {
  std::vector<std::string> out;
  DIR* d = opendir(".");
  if (d == nullptr) return out;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
  closedir(d);
  return out;
}

#define FUZZ_CHECK(cond)                                                        \
  do {                                                                          \
    if (!(cond)) {                                                              \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                             \
    }                                                                           \
  } while (0)

}  // namespace fuzz
