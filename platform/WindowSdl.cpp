/*
 * Runs the on-screen form of the window on SDL2: it opens the window, sends changed rectangles of
 * the composed picture to its surface, turns SDL events into InputEvents, and handles cursors,
 * full screen and the clipboard. Open must succeed before the other window methods are used, and
 * the destructor gives back what it took. Show works out where the picture lies in the surface,
 * and Poll uses that same placement in reverse to turn mouse points into picture coordinates. A
 * filter on SDL's event queue drops the focus changes caused by system message boxes before Poll
 * can see them.
 */
#include "platform/WindowSdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#include "platform/Text.h"

namespace platform {

// The keycode is tried first, so the character of the user's layout decides: the key that types A
// on a French keyboard gives 'A' although it sits where Q is on a US one. Only keycodes without a
// match fall through to the scancode, the physical place.
uint16_t VirtualKeyOf(int32_t sym, int32_t scancode) {
  if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<uint16_t>('A' + (sym - SDLK_a));
  if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<uint16_t>('0' + (sym - SDLK_0));
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<uint16_t>(VK_F1 + (sym - SDLK_F1));
  // SDL numbers keypad 1 to 9 in a row with 0 after 9, so keypad 0 can't join this range and has
  // its own case below.
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return static_cast<uint16_t>(VK_NUMPAD0 + 1 + (sym - SDLK_KP_1));
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_RETURN2: return VK_RETURN;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_APPLICATION: return VK_APPS;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    default: break;
  }
  // Punctuation and letters of other layouts by their place on the keyboard.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    return static_cast<uint16_t>('A' + (scancode - SDL_SCANCODE_A));
  // A French keyboard types other signs on the unshifted digit row, so its keycodes miss the digit
  // test above and the place gives the digit. Scancode 0 follows 9 here too and is handled apart.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
    return static_cast<uint16_t>('1' + (scancode - SDL_SCANCODE_1));
  switch (scancode) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    default: return 0;
  }
}

namespace {

// System message boxes take the focus from the window while they are up; the focus changes
// this brings (also those queued until the box is gone) are the box's, not the application's.
std::atomic<int> g_modalDepth{0};
// Set from the end of a box until the window's focus gain has been dropped or kGraceMs has run
// out.
std::atomic<bool> g_grace{false};
std::atomic<uint32_t> g_graceStart{0};
constexpr uint32_t kGraceMs = 1000;

// Returning 0 drops an event before it is queued, 1 keeps it; all but focus changes pass. The
// state is atomic because SDL may run a filter on another thread.
int SDLCALL FocusFilter(void*, SDL_Event* e) {
  if (e->type != SDL_WINDOWEVENT) return 1;
  const bool lost = e->window.event == SDL_WINDOWEVENT_FOCUS_LOST;
  const bool gained = e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
  if (!lost && !gained) return 1;
  if (g_modalDepth.load() > 0) return 0;
  if (g_grace.load()) {
    // Unsigned subtraction stays right when the tick counter wraps. With a box gone at 5000, a
    // gain at 5200 is dropped and ends the grace, so a loss at 5300 passes. Without a gain, the
    // first focus change at 6000 or later ends the grace and passes.
    if (SDL_GetTicks() - g_graceStart.load() < kGraceMs) {
      // A loss is dropped without ending the grace, since the matching gain is still to come.
      if (gained) g_grace = false;
      return 0;
    }
    g_grace = false;
  }
  return 1;
}

// Indexes without a case get the arrow, including the game's own indexes that have no picture
// defined yet.
SDL_SystemCursor SystemCursorOf(int index) {
  switch (index) {
    case crIBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case crHourGlass: return SDL_SYSTEM_CURSOR_WAIT;
    case crCross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case crHandPoint: return SDL_SYSTEM_CURSOR_HAND;
    case crSizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}

// The result counts only when ok is true; for further buttons, such as the side ones, mbLeft is
// just a filler.
MouseButton ButtonOf(uint8_t b, bool& ok) {
  ok = true;
  if (b == SDL_BUTTON_LEFT) return mbLeft;
  if (b == SDL_BUTTON_RIGHT) return mbRight;
  if (b == SDL_BUTTON_MIDDLE) return mbMiddle;
  ok = false;
  return mbLeft;
}

}  // namespace

void Window::NoteSystemModal(bool begin) {
  if (begin) {
    ++g_modalDepth;
  } else {
    // The grace is set up before the depth drops, so the filter finds no moment between the two in
    // which a focus change of the box would pass.
    g_graceStart = SDL_GetTicks();
    g_grace = true;
    --g_modalDepth;
  }
}

// Holds the SDL objects, which ~Sdl frees. Width and height are the picture's size, not the
// surface's; the surface may be larger in full screen.
struct Window::Sdl::Impl {
  SDL_Window* win = nullptr;
  std::map<int, SDL_Cursor*> custom;
  std::map<int, SDL_Cursor*> system;
  int width = 0, height = 0;
  // Where the picture lies in the window's surface: the whole of it in the window, scaled
  // keeping its shape in full screen, the rest black.
  PresentRect place{};
  // The surface size that place was computed for. No real surface measures -1, so the first Show
  // lays out and draws everything.
  int surfaceW = -1, surfaceH = -1;

  void Place(int sw, int sh) {
    surfaceW = sw, surfaceH = sh;
    place = FitPicture(width, height, sw, sh);
  }
  // A window point in picture coordinates.
  void ToPicture(int& x, int& y) const {
    // An empty place, as before the first Show, skips the scaling and so the division by zero. For
    // 640x480 on 1920x1080 the place is 1440x1080 at x 240: window point (960, 540) becomes (720 *
    // 640 / 1440, 540 * 480 / 1080) = (320, 240).
    if (place.w > 0 && place.h > 0 && (place.w != width || place.h != height || place.x || place.y)) {
      x = static_cast<int>((static_cast<int64_t>(x) - place.x) * width / place.w);
      y = static_cast<int>((static_cast<int64_t>(y) - place.y) * height / place.h);
    }
    // Points on the black borders land on the nearest edge: x 100 in that example gives -62, then
    // 0.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
  }
};

// Returns null on failure. The hints are set before the video subsystem starts so that they are in
// force when it and the window are made.
std::unique_ptr<Window::Sdl> Window::Sdl::Open(std::string_view caption, int width, int height) {
  // The window's own surface on the display (shared memory with the X server, no GL texture in
  // between), drawn in software, so a changed rectangle travels alone; the environment may
  // choose otherwise.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  // Losing the focus in full screen is the game's to answer; a click that activates the window
  // also counts; only the window's close box asks to quit.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The terminate and interrupt signals are the program's to answer (EndRequest.h), not a
  // click on the close box.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL counts these starts, so each success needs one SDL_QuitSubSystem: by hand while no Sdl
  // object exists, by the destructor afterwards.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  // Without a display SDL falls back on drivers that show nothing; a window there is no window,
  // unless those drivers were asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  // Setting SDL_VIDEODRIVER to "dummy" therefore still opens a window on that driver, while
  // falling back to it makes Open fail.
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
      !(asked && SDL_strcasecmp(asked, driver) == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  auto s = std::unique_ptr<Sdl>(new Sdl);
  s->d = std::make_unique<Impl>();
  Impl& d = *s->d;
  d.width = width, d.height = height;
  // A string_view need not end in a zero byte, which SDL's C strings require.
  const std::string title(caption);
  d.win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                           SDL_WINDOW_SHOWN);
  if (!d.win || !SDL_GetWindowSurface(d.win)) return nullptr;  // the destructor releases what was made
  SDL_SetEventFilter(FocusFilter, nullptr);
  // SDL may start with text input on; stopping it matches textInput_, which begins false.
  SDL_StopTextInput();
  return s;
}

// Cursors and window go before the subsystem they belong to. The window can be null here when Open
// failed halfway.
Window::Sdl::~Sdl() {
  if (!d) return;
  for (auto& c : d->custom) SDL_FreeCursor(c.second);
  for (auto& c : d->system) SDL_FreeCursor(c.second);
  if (d->win) SDL_DestroyWindow(d->win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void* Window::Sdl::NativeWindow() const { return d->win; }

void Window::Sdl::Origin(int& x, int& y) const { SDL_GetWindowPosition(d->win, &x, &y); }

void Window::Sdl::SetCaption(std::string_view utf8) {
  const std::string t(utf8);
  SDL_SetWindowTitle(d->win, t.c_str());
}

// Draws the given picture rectangles into the window's surface and sends only those areas. A
// surface of another pixel size than 4 bytes is left alone.
void Window::Sdl::Show(const uint32_t* pixels, int width, int height, const PresentRect* rects, size_t count) {
  // Fetched at every call and not kept, because SDL replaces the surface when the window changes
  // size.
  SDL_Surface* s = SDL_GetWindowSurface(d->win);
  if (!s || s->format->BytesPerPixel != 4) return;
  const PresentRect all{0, 0, width, height};
  bool whole = false;
  if (s->w != d->surfaceW || s->h != d->surfaceH) {
    // A new size: black borders, then the whole picture.
    d->Place(s->w, s->h);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    // The caller's rectangles give way to the full picture, as the fill has just wiped everything
    // drawn earlier. `all` is declared outside this block because rects points to it until the
    // end.
    rects = &all, count = 1, whole = true;
  }
  const SDL_PixelFormat* f = s->format;
  const bool same = f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  std::vector<SDL_Rect> changed;
  uint32_t* out = static_cast<uint32_t*>(s->pixels);
  // SDL's pitch is in bytes; ScalePicture and the loop below count in pixels.
  const int pitch = s->pitch / 4;
  for (size_t i = 0; i < count; ++i) {
    const PresentRect o = ScalePicture(pixels, width, height, rects[i], out, pitch, s->w, s->h, d->place);
    if (o.Empty()) continue;
    // Another arrangement of the colours (or an alpha channel) than the picture's.
    if (!same || f->Amask)
      for (int y = o.y; y < o.y + o.h; ++y)
        for (int x = o.x; x < o.x + o.w; ++x) {
          uint32_t& px = out[static_cast<ptrdiff_t>(y) * pitch + x];
          // The pixel still holds the 0x00RRGGBB that ScalePicture wrote, so its colours are taken
          // apart by fixed shifts. SDL_MapRGB puts them in the surface's order and makes any alpha
          // opaque.
          px = SDL_MapRGB(f, static_cast<uint8_t>(px >> 16), static_cast<uint8_t>(px >> 8), static_cast<uint8_t>(px));
        }
    changed.push_back({o.x, o.y, o.w, o.h});
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  // The rectangles cover only the picture's place; a full update also sends the black borders.
  if (whole) SDL_UpdateWindowSurface(d->win);
  else if (!changed.empty()) SDL_UpdateWindowSurfaceRects(d->win, changed.data(), static_cast<int>(changed.size()));
}

// Gives the next event the game knows, passing over the rest; false when the queue is empty. A
// `break` out of the switch means the event is skipped and the loop goes on.
bool Window::Sdl::Poll(Window& w, InputEvent& e, uint32_t waitMs) {
  SDL_Event ev;
  bool first = true;
  for (;;) {
    // Only the first fetch may wait. If an ignored event ends the wait, the rest of the queue is
    // read without waiting, so false can come before waitMs is over.
    const int got = (first && waitMs) ? SDL_WaitEventTimeout(&ev, static_cast<int>(waitMs)) : SDL_PollEvent(&ev);
    first = false;
    if (!got) return false;
    // Cleared for each SDL event, so a skipped one leaves no fields behind in the next.
    e = InputEvent{};
    using K = InputEvent::Kind;
    switch (ev.type) {
      case SDL_MOUSEMOTION:
        e.kind = K::MouseMove;
        e.x = ev.motion.x, e.y = ev.motion.y;
        d->ToPicture(e.x, e.y);
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        bool ok;
        e.button = ButtonOf(ev.button.button, ok);
        if (!ok) break;
        e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? K::MouseDown : K::MouseUp;
        e.x = ev.button.x, e.y = ev.button.y;
        d->ToPicture(e.x, e.y);
        // Every press arrives, the second of a pair marked as a double click.
        if (e.kind == K::MouseDown && ev.button.clicks >= 2 && ev.button.clicks % 2 == 0) e.shift = ssDouble;
        return true;
      }
      case SDL_MOUSEWHEEL:
        e.kind = K::Wheel;
        // With reversed ("natural") scrolling SDL flips the sign; turning it back keeps positive
        // away from the user.
        e.wheel = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
        e.x = w.cursorX_, e.y = w.cursorY_;
        // A purely sideways scroll has no vertical notches and is skipped.
        if (e.wheel) return true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // The window makes its own repeats, the same for every key and every system.
        if (ev.key.repeat) break;
        e.key = VirtualKeyOf(ev.key.keysym.sym, ev.key.keysym.scancode);
        if (!e.key) break;
        e.kind = ev.type == SDL_KEYDOWN ? K::KeyDown : K::KeyUp;
        e.x = w.cursorX_, e.y = w.cursorY_;
        return true;
      case SDL_TEXTINPUT:
        if (!w.textInput_) break;
        e.kind = K::Text;
        e.text = ToCp932(ev.text.text);
        return true;
      case SDL_QUIT:
        e.kind = K::CloseRequest;
        return true;
      case SDL_WINDOWEVENT:
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED: e.kind = K::FocusGained; return true;
          case SDL_WINDOWEVENT_FOCUS_LOST: e.kind = K::FocusLost; return true;
          // Open switched off SDL's quit on the last window's closing, so the close box gives this
          // one request and no SDL_QUIT after it.
          case SDL_WINDOWEVENT_CLOSE: e.kind = K::CloseRequest; return true;
          case SDL_WINDOWEVENT_LEAVE:
            if (SDL_GetMouseState(nullptr, nullptr)) break;  // a drag goes on outside
            e.kind = K::PointerLeft;
            // Set directly, since ToPicture would clamp the point back into the picture.
            e.x = e.y = -1;
            return true;
          case SDL_WINDOWEVENT_MOVED:
            w.target_.ClientOriginX = ev.window.data1;
            w.target_.ClientOriginY = ev.window.data2;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESTORED: w.Show(nullptr, 0); break;
          default: break;
        }
        break;
      default:
        break;
    }
  }
}

// Returns width * height pixels in any case; what can't be read stays 0.
std::vector<uint32_t> Window::Sdl::ReadBack(int width, int height) const {
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
  SDL_SysWMinfo info;
  // SDL checks this version and refuses the query if it isn't filled in.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(d->win, &info) && info.subsystem == SDL_SYSWM_X11) {
    // What the X server holds for the window.
    XImage* img = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (img) {
      // The mask drops whatever the server holds above the 24 colour bits.
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out[static_cast<size_t>(y) * width + x] = XGetPixel(img, x, y) & 0xFFFFFF;
      XDestroyImage(img);
    }
    return out;
  }
  // Elsewhere, the window's surface as it was last sent.
  SDL_Surface* s = SDL_GetWindowSurface(d->win);
  if (!s || s->format->BytesPerPixel != 4) return out;
  // The surface may be smaller than the area asked for; the pixels beyond it stay 0.
  for (int y = 0; y < std::min(height, s->h); ++y)
    for (int x = 0; x < std::min(width, s->w); ++x) {
      uint8_t r, g, b;
      SDL_GetRGB(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch)[x],
                 s->format, &r, &g, &b);
      out[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(r) << 16 | g << 8 | b;
    }
  return out;
}

bool Window::Sdl::SetFullScreen(bool on) {
  // The desktop kind of full screen keeps the display's mode, so it is the picture that gets
  // scaled. A refusal returns before anything here has changed.
  if (SDL_SetWindowFullscreen(d->win, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
  if (!on) SDL_SetWindowSize(d->win, d->width, d->height);
  d->surfaceW = d->surfaceH = -1;  // the next picture is laid out anew
  return true;
}

void Window::Sdl::DesktopSize(int& width, int& height) const {
  SDL_DisplayMode m;
  // SDL reports a failed lookup as a negative index; the first display then stands in.
  const int display = std::max(SDL_GetWindowDisplayIndex(d->win), 0);
  if (SDL_GetDesktopDisplayMode(display, &m) == 0) {
    width = m.w, height = m.h;
  } else {
    // Without a desktop mode the picture's own size is reported, so the caller still gets usable
    // numbers.
    width = d->width, height = d->height;
  }
}

void Window::Sdl::SetTextInput(bool on) {
  if (on) SDL_StartTextInput();
  else SDL_StopTextInput();
}

void Window::Sdl::DefineCursor(int index, const uint32_t* argb, int width, int height, int hotX, int hotY) {
  // The surface borrows the caller's pixels without copying, and they are only read, hence the
  // cast. The cursor made from it has its own copy, so the surface can go at once.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32, width * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  SDL_Cursor* c = SDL_CreateColorCursor(s, hotX, hotY);
  SDL_FreeSurface(s);
  if (!c) return;
  // The old cursor is freed only once its successor exists, so a failure above keeps the former
  // picture. The new one appears at the next SetCursor.
  auto it = d->custom.find(index);
  if (it != d->custom.end()) SDL_FreeCursor(it->second);
  d->custom[index] = c;
}

void Window::Sdl::SetCursor(int index) {
  // The default is the arrow, so a picture defined for crArrow serves both.
  if (index == crDefault) index = crArrow;
  // Having no cursor hides the pointer, unless a picture was defined for that index.
  if (index == crNone && !d->custom.count(index)) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  // Undoes an earlier crNone; setting a shape alone would leave the pointer hidden.
  SDL_ShowCursor(SDL_ENABLE);
  auto it = d->custom.find(index);
  if (it != d->custom.end()) {
    SDL_SetCursor(it->second);
    return;
  }
  // System cursors are made on first use and kept for reuse. A failed one stays null in the map
  // and is tried again next time.
  SDL_Cursor*& c = d->system[index];
  if (!c) c = SDL_CreateSystemCursor(SystemCursorOf(index));
  if (c) SDL_SetCursor(c);
}

// The text is UTF-8 in SDL's own memory, so it is copied and then released with SDL_free; a null
// result becomes an empty string.
std::string SdlClipboardText() {
  char* t = SDL_GetClipboardText();
  std::string s = t ? t : "";
  SDL_free(t);
  return s;
}

void SdlSetClipboardText(std::string_view utf8) {
  const std::string t(utf8);
  SDL_SetClipboardText(t.c_str());
}

}  // namespace platform
