// SDL is loaded when a console starts, not linked in: the program runs (in
// a terminal, with the bell) where the library is missing, and the programs
// that never show a window or sound (mxl, linked statically) do without it.
#pragma once
#include <csignal>
#include <string>

namespace pc {

// The library, loaded once and never unloaded (its threads may outlive a
// device or a window); nullptr, and why, when it cannot be had.
void* sdl_library(std::string& why);
// One of its functions, by name; false, and why, when it has none.
bool sdl_function(void* lib, const char* name, void** slot, std::string& why);

// While SDL starts, opens or closes a device or a window, it and the
// libraries below it write nothing to the screen, and the threads they
// start take none of the program's asynchronous signals: those stay with
// the thread whose handlers give the terminal back.
class Quietly {
 public:
  Quietly();
  ~Quietly();
  Quietly(const Quietly&) = delete;
  Quietly& operator=(const Quietly&) = delete;

 private:
  sigset_t mask_{};
  int saved_ = -1;
};

}  // namespace pc
