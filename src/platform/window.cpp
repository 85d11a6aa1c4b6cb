#include "platform/window.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/sdl_lib.h"

namespace pc {

#define MIXLOT_SDL_VIDEO_CALLS(X)                                                                   \
  X(SDL_GetError) X(SDL_SetHint) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_WasInit) X(SDL_Quit) \
  X(SDL_GetCurrentVideoDriver) X(SDL_GetDisplayUsableBounds) X(SDL_CreateWindow)                    \
  X(SDL_DestroyWindow) X(SDL_GetWindowSurface) X(SDL_UpdateWindowSurface)                           \
  X(SDL_UpdateWindowSurfaceRects) X(SDL_GetWindowSize) X(SDL_SetWindowMinimumSize)                  \
  X(SDL_GetWindowFlags) X(SDL_SetWindowFullscreen) X(SDL_CreateRGBSurfaceWithFormatFrom)            \
  X(SDL_FreeSurface) X(SDL_UpperBlitScaled) X(SDL_FillRect) X(SDL_MapRGB) X(SDL_PumpEvents)         \
  X(SDL_PeepEvents) X(SDL_WaitEventTimeout) X(SDL_ShowCursor) X(SDL_StartTextInput) X(SDL_StopTextInput) \
  X(SDL_FlushEvents)

struct WindowBackend::Sdl {
#define MIXLOT_SDL_SLOT(name) decltype(&::name) name = nullptr;
  MIXLOT_SDL_VIDEO_CALLS(MIXLOT_SDL_SLOT)
#undef MIXLOT_SDL_SLOT
};

namespace {

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

SDL_Window* win(void* w) { return static_cast<SDL_Window*>(w); }
SDL_Surface* surf(void* s) { return static_cast<SDL_Surface*>(s); }

using XErrorHandler = int (*)(void*, void*);
XErrorHandler xlib_handler = nullptr;
std::atomic<bool> window_closing{false};

// Once the window is being closed nothing the server says matters: keys
// still on their way are passed on to the window that has gone, and SDL's
// wake-up message, sent on a second connection, can reach the server after
// the window's end. Before that, an error ends the program as Xlib's own
// handler does.
int on_x_error(void* display, void* error) {
  if (window_closing.load()) return 0;
  return xlib_handler ? xlib_handler(display, error) : 0;
}

// Set before SDL starts: SDL keeps the handler it finds and puts it back
// just before it closes its connections, where the errors left from the
// window's end come in. libX11 stays loaded so that the handler in force
// is this one for the program's life; without libX11 there is no X11
// window anyway.
void handle_x_errors() {
  static bool done = false;
  if (done) return;
  done = true;
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return;
  if (auto install = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(::dlsym(x11, "XSetErrorHandler")))
    xlib_handler = install(on_x_error);
}

}  // namespace

WindowBackend::WindowBackend() : sdl_(std::make_unique<Sdl>()) {}

WindowBackend::~WindowBackend() { end(); }

bool WindowBackend::open_display(std::string& why) {
  if (video_) return true;
  Quietly quiet;
  void* lib = sdl_library(why);
  if (!lib) return false;
#define MIXLOT_SDL_LOAD(name) \
  if (!sdl_function(lib, #name, reinterpret_cast<void**>(&sdl_->name), why)) return false;
  MIXLOT_SDL_VIDEO_CALLS(MIXLOT_SDL_LOAD)
#undef MIXLOT_SDL_LOAD
  sdl_->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The screen is drawn in software; left to itself SDL would hand each
  // update to OpenGL, which without a graphics card is a pool of render
  // threads that makes a blinking cursor cost several per cent of a core.
  sdl_->SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A desktop's display only: SDL would otherwise take the whole screen of
  // a Linux console (KMS) or open nothing visible (offscreen, dummy).
  const char* order[2] = {nullptr, nullptr};
  if (!set("SDL_VIDEODRIVER")) {
    int n = 0;
    if (set("WAYLAND_DISPLAY")) order[n++] = "wayland";
    if (set("DISPLAY")) order[n++] = "x11";
    if (n == 0) {
      why = "no desktop display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
  }
  if (set("DISPLAY")) handle_x_errors();
  window_closing = false;
  std::string failed;
  for (int i = 0; i < 2 && !video_; ++i) {
    if (i > 0 && !order[i]) break;
    if (order[i]) sdl_->SDL_SetHint(SDL_HINT_VIDEODRIVER, order[i]);
    if (sdl_->SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      video_ = true;
    } else {
      if (!failed.empty()) failed += "; ";
      failed += sdl_->SDL_GetError();
    }
  }
  if (!video_) {
    why = failed;
    if (sdl_->SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl_->SDL_Quit();
    return false;
  }
  const char* name = sdl_->SDL_GetCurrentVideoDriver();
  driver_ = name ? name : "";
  return true;
}

void WindowBackend::begin() {
  if (window_ || !video_) return;
  std::fflush(stdout);
  // The largest whole factor that fits the desktop, so that every pixel
  // of the text screen is a square of the same size.
  SDL_Rect usable{0, 0, kScreenW, kScreenH};
  int scale = 1;
  if (sdl_->SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    // Room for the window's frame.
    scale = place_screen(usable.w - 16, usable.h - 48).scale;
  }
  {
    Quietly quiet;
    window_ = sdl_->SDL_CreateWindow("MIXLOT", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenW * scale,
                                     kScreenH * scale, SDL_WINDOW_RESIZABLE);
  }
  if (!window_) return;  // rows() then says 25, and start-up refuses
  sdl_->SDL_SetWindowMinimumSize(win(window_), kScreenW, kScreenH);
  screen_ = sdl_->SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(painter_.pixels()), kScreenW, kScreenH, 32,
                                                     kScreenW * 4, SDL_PIXELFORMAT_RGB888);
  // The program draws its own pointer, as the mouse driver did on the text
  // screen.
  sdl_->SDL_ShowCursor(SDL_DISABLE);
  sdl_->SDL_StartTextInput();
  tones_.choose();
  start_ms_ = input_at_ = now_ms();
  have_last_ = false;
  painter_.invalidate();
  resized();
}

void WindowBackend::end() {
  // Forgotten before SDL is asked to close them, so that an end reached
  // again while SDL closes (from exit(), say) closes nothing twice.
  void* window = window_;
  void* screen = screen_;
  const bool video = video_;
  window_ = screen_ = nullptr;
  video_ = false;
  if (video) window_closing = true;
  if (window) {
    Quietly quiet;
    sdl_->SDL_StopTextInput();
    sdl_->SDL_PumpEvents();
    sdl_->SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (screen) sdl_->SDL_FreeSurface(surf(screen));
    sdl_->SDL_DestroyWindow(win(window));
  }
  tones_.close();
  if (video) {
    Quietly quiet;
    sdl_->SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (sdl_->SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl_->SDL_Quit();
  }
}

void WindowBackend::resized() {
  if (!window_) return;
  int w = 0, h = 0;
  sdl_->SDL_GetWindowSize(win(window_), &w, &h);
  SDL_Surface* out = sdl_->SDL_GetWindowSurface(win(window_));
  if (out) {
    w = out->w;
    h = out->h;
  }
  place_ = place_screen(w, h);
  if (out) sdl_->SDL_FillRect(out, nullptr, sdl_->SDL_MapRGB(out->format, 0, 0, 0));
  blit(0, kMaxRows - 1);
}

void WindowBackend::blit(int first_row, int last_row) {
  if (!window_ || !screen_ || first_row > last_row) return;
  SDL_Surface* out = sdl_->SDL_GetWindowSurface(win(window_));
  if (!out) return;
  SDL_Rect src{0, first_row * kCellPx, kScreenW, (last_row - first_row + 1) * kCellPx};
  SDL_Rect dst{place_.x, place_.y + src.y * place_.scale, src.w * place_.scale, src.h * place_.scale};
  sdl_->SDL_UpperBlitScaled(surf(screen_), &src, out, &dst);
  if (first_row == 0 && last_row == kMaxRows - 1)
    sdl_->SDL_UpdateWindowSurface(win(window_));
  else
    sdl_->SDL_UpdateWindowSurfaceRects(win(window_), &dst, 1);
}

void WindowBackend::toggle_full_screen() {
  if (!window_) return;
  const bool full = (sdl_->SDL_GetWindowFlags(win(window_)) & SDL_WINDOW_FULLSCREEN) != 0;
  sdl_->SDL_SetWindowFullscreen(win(window_), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  resized();
}

void WindowBackend::window_event(const void* ev) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(ev);
  if (e.type != SDL_WINDOWEVENT) return;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: resized(); break;
    default: break;
  }
}

// Only the window's own events: keys, clicks and the close button stay
// queued for the next poll, so that a run (which does not poll) leaves
// them to the waits after it, as it does keys on the terminal.
void WindowBackend::handle_window_events() {
  if (!window_) return;
  sdl_->SDL_PumpEvents();
  SDL_Event e;
  while (sdl_->SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) window_event(&e);
}

int WindowBackend::next_blink_in(uint64_t now) const {
  const uint64_t t = now - start_ms_;
  int wait = 1 << 30;
  if (painter_.blinks()) wait = kBlinkMs - static_cast<int>(t % kBlinkMs);
  if (painter_.cursor_shown()) {
    int c = kCursorBlinkMs - static_cast<int>(t % kCursorBlinkMs);
    if (c < wait) wait = c;
  }
  return wait;
}

void WindowBackend::present(const Frame& frame) {
  if (!window_) return;
  handle_window_events();
  const uint64_t t = now_ms() - start_ms_;
  const bool blink_on = (t / kBlinkMs) % 2 == 0;
  const bool cursor_on = (t / kCursorBlinkMs) % 2 == 0;
  const size_t n = static_cast<size_t>(frame.rows < 1 ? 1 : frame.rows > kMaxRows ? kMaxRows : frame.rows) * kCols * 2;
  const PointerView& a = frame.pointer;
  const PointerView& b = last_.pointer;
  // An idle page's polls cost a compare.
  if (have_last_ && blink_on == blink_on_ && cursor_on == cursor_on_ && frame.rows == last_.rows &&
      frame.cursor_visible == last_.cursor_visible && frame.cursor_col == last_.cursor_col &&
      frame.cursor_row == last_.cursor_row && frame.cursor_start == last_.cursor_start &&
      frame.cursor_end == last_.cursor_end && a.shown == b.shown && a.col == b.col && a.row == b.row &&
      a.screen_mask == b.screen_mask && a.cursor_mask == b.cursor_mask &&
      std::memcmp(frame.cells, last_cells_.data(), n) == 0)
    return;
  auto [first, last] = painter_.paint(frame, blink_on, cursor_on);
  blit(first, last);
  std::memcpy(last_cells_.data(), frame.cells, n);
  last_ = frame;
  last_.cells = nullptr;
  have_last_ = true;
  blink_on_ = blink_on;
  cursor_on_ = cursor_on;
}

bool WindowBackend::input_event(const void* ev, std::deque<uint8_t>& keys, MouseState& mouse) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(ev);
  auto to_screen = [&](int x, int y) {
    int sx = (x - place_.x) / place_.scale, sy = (y - place_.y) / place_.scale;
    mouse.x = static_cast<uint16_t>(sx < 0 ? 0 : sx >= kScreenW ? kScreenW - 1 : sx);
    mouse.y = static_cast<uint16_t>(sy < 0 ? 0 : sy >= kScreenH ? kScreenH - 1 : sy);
  };
  auto mask_of = [](uint8_t button) -> uint16_t {
    return button == SDL_BUTTON_LEFT ? 1 : button == SDL_BUTTON_RIGHT ? 2 : button == SDL_BUTTON_MIDDLE ? 4 : 0;
  };
  switch (e.type) {
    case SDL_QUIT:
      // Closing the window is Esc: a page takes it as its way out.
      keys.push_back(27);
      return false;
    case SDL_KEYDOWN: {
      const SDL_Keycode sym = e.key.keysym.sym;
      const uint16_t mod = e.key.keysym.mod;
      text_blocked_ = (mod & (KMOD_CTRL | KMOD_ALT)) != 0;
      if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT)) {
        toggle_full_screen();
        return false;
      }
      window_key(sym, mod, keys);
      return false;
    }
    case SDL_TEXTINPUT:
      if (!text_blocked_) window_text(e.text.text, keys);
      return false;
    case SDL_MOUSEMOTION: to_screen(e.motion.x, e.motion.y); return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      to_screen(e.button.x, e.button.y);
      const uint16_t m = mask_of(e.button.button);
      const uint16_t before = mouse.buttons;
      if (e.type == SDL_MOUSEBUTTONDOWN)
        mouse.buttons = static_cast<uint16_t>(mouse.buttons | m);
      else
        mouse.buttons = static_cast<uint16_t>(mouse.buttons & ~m);
      return mouse.buttons != before;
    }
    case SDL_WINDOWEVENT: window_event(ev); return false;
    default: return false;
  }
}

void WindowBackend::poll(int wait_ms, std::deque<uint8_t>& keys, MouseState& mouse) {
  if (!window_) {
    if (wait_ms > 0) sleep_ms(wait_ms);
    return;
  }
  if (AudioTones* audio = tones_.audio()) audio->idle(now_ms());
  if (holding_) {
    // What came behind a change of the buttons waits until the change has
    // stood long enough to be seen.
    int left = kHoldMs - static_cast<int>(now_ms() - change_at_);
    if (left > 0) {
      if (wait_ms > 0) sleep_ms(left < wait_ms ? left : wait_ms);
      if (kHoldMs - static_cast<int>(now_ms() - change_at_) > 0) return;
    }
    holding_ = false;
  }
  const size_t keys_before = keys.size();
  const MouseState mouse_before = mouse;
  auto got = [&] {
    return keys.size() != keys_before || mouse.buttons != mouse_before.buttons || mouse.x != mouse_before.x ||
           mouse.y != mouse_before.y;
  };
  auto take = [&] {
    sdl_->SDL_PumpEvents();
    SDL_Event e;
    while (sdl_->SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      if (input_event(&e, keys, mouse)) {
        change_at_ = now_ms();
        holding_ = true;
        break;
      }
    }
  };
  take();
  if (!got() && !holding_ && wait_ms > 0) {
    int wait = wait_ms;
    // Keys still queued are a user waiting on the program, not an idle page.
    if (wait < kIdleWaitMs && keys.empty() && now_ms() - input_at_ >= static_cast<uint64_t>(kIdleAfterMs))
      wait = kIdleWaitMs;
    int blink = next_blink_in(now_ms());
    if (blink < wait) wait = blink;
    if (wait > 0 && sdl_->SDL_WaitEventTimeout(nullptr, wait) == 1) take();
  }
  if (got()) input_at_ = now_ms();
}

// The window has no bell: where the device fails, tones go unheard.
void WindowBackend::tone(int hz) { tones_.tone(hz, now_ms(), sound_note_told_); }

void WindowBackend::delay(int ms) {
  if (AudioTones* audio = tones_.audio()) ms = audio->before_delay(ms, now_ms());
  if (ms > 0) sleep_ms(ms);
}

uint64_t WindowBackend::now_ms() { return monotonic_ms(); }

}  // namespace pc
