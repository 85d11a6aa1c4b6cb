/*
 * Loads SDL at run time and looks up its functions, and mutes standard error and blocks signals
 * for as long as a Quietly object lives.
 */
#include "platform/sdl_lib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace pc {

void* sdl_library(std::string& why) {
  static bool tried = false;
  static void* lib = nullptr;
  static std::string failed;
  if (!tried) {
    // Set before the attempt, so a failure is final: later calls repeat the stored reason.
    tried = true;
    lib = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* e = ::dlerror();
      failed = e ? e : "libSDL2-2.0.so.0 not found";
    }
  }
  if (!lib) why = failed;
  return lib;
}

bool sdl_function(void* lib, const char* name, void** slot, std::string& why) {
  *slot = ::dlsym(lib, name);
  if (*slot) return true;
  why = std::string("libSDL2-2.0.so.0 has no ") + name;
  return false;
}

Quietly::Quietly() {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT, SIGALRM, SIGCHLD, SIGPIPE,
                  SIGUSR1, SIGUSR2})
    sigaddset(&block, sig);
  // New threads inherit this mask from the thread that creates them.
  pthread_sigmask(SIG_BLOCK, &block, &mask_);
  saved_ = ::dup(2);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
  if (null >= 0) ::close(null);
}

Quietly::~Quietly() {
  if (saved_ >= 0) {
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  // Last, so that a signal held back meanwhile is delivered with descriptor 2 already restored.
  pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
}

}  // namespace pc
