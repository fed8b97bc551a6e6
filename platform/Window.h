// The game window. Its drawing side is a present target that takes rectangles of a bottom-up
// picture, as the game copies its screen to the window; the forms and controls of the ui module
// are painted over that picture (the overlay). Its input side delivers the mouse and the keys in
// client coordinates of the 640x480 picture, with keys as virtual-key codes.
//
// Two forms: the SDL window (drawn in software into the window's own surface, only changed
// rectangles sent to the display; the picture scaled to the display in full screen), and the
// headless one (Headless()): nothing is shown, the picture is kept for tests to
// read and save as PNG, and input comes only from Inject.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A picture as the engine stores it: rows bottom-up, pixels blue, green, red (and a fourth
// byte), 1-byte pixels index palette (4-byte entries blue, green, red, 0), 2-byte pixels 5-5-5.
struct SurfaceView {
  const uint8_t* bits = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 3;
  const uint8_t* palette = nullptr;
};

struct PresentRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PresentRect&) const = default;
  bool Empty() const { return w <= 0 || h <= 0; }
};

// Told of every rectangle that reached a present target, after it is stored.
class PresentSink {
 public:
  virtual void Presented(const PresentRect& r) = 0;

 protected:
  ~PresentSink() = default;
};

// The picture the game presents into: kept whole (pixels 0x00RRGGBB, rows top-down), with a log
// of every presented rectangle.
class PresentTarget {
 public:
  PresentTarget(int width, int height);

  // Copies the w x h area at (sx, sy) of the picture to (x, y), clipped to both.
  void Blit(int x, int y, int w, int h, const SurfaceView& src, int sx, int sy);
  // Sets the whole picture at (0, 0) in its own size.
  void SetBits(const SurfaceView& src);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Every rectangle that reached the target, clipped, in order.
  const std::vector<PresentRect>& Presented() const { return presented_; }
  void ClearLog() { presented_.clear(); }
  // 0xRRGGBB of the frame's pixel, 0 outside.
  uint32_t Pixel(int x, int y) const;
  // Rows top-down, Width() pixels 0x00RRGGBB each.
  const uint32_t* Pixels() const { return frame_.data(); }
  // Writes the frame as a PNG file (CP932 name); false on failure.
  bool WritePNG(std::string_view name) const;

  // The window that shows this picture (set by the window).
  void SetSink(PresentSink* sink) { sink_ = sink; }

  // Movie: the client area's origin in screen coordinates, where movie frames are placed; the
  // window keeps it current as it moves (tests set it).
  int ClientOriginX = 0;
  int ClientOriginY = 0;
  // End of movie.

 private:
  int width_;
  int height_;
  std::vector<uint32_t> frame_;
  std::vector<PresentRect> presented_;
  PresentSink* sink_ = nullptr;
};

// A PNG image of top-down RGB rows (stored, uncompressed), for frames and test output.
std::vector<uint8_t> EncodePNG(const uint8_t* rgb, int width, int height);
// The same from pixels 0x00RRGGBB, rows top-down, stride in pixels.
std::vector<uint8_t> EncodePNG(const uint32_t* pixels, int width, int height, int stride);

// Where a picture of w x h lies in an output of ow x oh pixels: all of it when the sizes
// match, else scaled keeping its shape, centred.
PresentRect FitPicture(int w, int h, int ow, int oh);
// Draws rectangle r of a picture (pixels 0x00RRGGBB, rows of w) at its place in an output of
// 32-bit pixels (rows of pitch pixels, ow x oh), each output pixel taking the nearest picture
// pixel, so rectangles drawn apart meet without a seam. Returns the output rectangle drawn.
PresentRect ScalePicture(const uint32_t* picture, int w, int h, const PresentRect& r, uint32_t* out, int pitch,
                         int ow, int oh, const PresentRect& place);

// ---- Input ----

// Mouse buttons as the game's code numbers them.
enum MouseButton : uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// Shift state: keys and buttons held, and the second press of a double click.
using ShiftState = uint16_t;
inline constexpr ShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                            ssDouble = 64;

// Virtual-key codes.
inline constexpr uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                          VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B,
                          VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
                          VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C,
                          VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
                          VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D,
                          VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_NUMLOCK = 0x90,
                          VK_SCROLL = 0x91, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
                          VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0,
                          VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
                          VK_OEM_102 = 0xE2;
// Letters are 'A' to 'Z', digits '0' to '9', F1 to F12 VK_F1 + 0 to 11.

// The virtual key of an SDL key (its SDL_Keycode and SDL_Scancode); 0 for keys without one.
uint16_t VirtualKeyOf(int32_t sdlKeycode, int32_t sdlScancode);

// A held key repeats as the system keyboard does by default: the first repeat 500 ms after the
// press, then one every 33 ms (about 30 a second). Only the key pressed last repeats.
inline constexpr uint32_t kKeyRepeatDelay = 500;
inline constexpr uint32_t kKeyRepeatInterval = 33;

struct InputEvent {
  enum class Kind : uint8_t {
    MouseMove,
    MouseDown,  // every press, the second of a double click with ssDouble
    MouseUp,
    Wheel,
    KeyDown,
    KeyUp,
    Text,  // typed text, CP932
    FocusGained,
    FocusLost,
    CloseRequest,  // the window's close box or its key
    PointerLeft,   // the pointer left the window
  };
  Kind kind = Kind::MouseMove;
  int x = 0, y = 0;  // client coordinates of the picture
  MouseButton button = mbLeft;
  ShiftState shift = 0;
  uint16_t key = 0;
  bool repeat = false;  // a key-down of the repeat
  int wheel = 0;        // notches, positive away from the user
  std::string text;
};

// Standard cursors; the game installs its own at other indexes.
inline constexpr int crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNS = -7,
                     crHourGlass = -11, crHandPoint = -21;

// What the ui module paints over the game's picture: pixels 0x00RRGGBB, rows top-down, inside
// the area only.
class WindowOverlay {
 public:
  virtual void PaintOverlay(uint32_t* pixels, int stride, const PresentRect& area) = 0;

 protected:
  ~WindowOverlay() = default;
};

class Window final : private PresentSink {
 public:
  explicit Window(int width = 640, int height = 480);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Shows the window with a CP932 caption. False when no display can be opened (the window then
  // stays closed and works as the headless one).
  bool Open(std::string_view caption);
  void Close();
  bool IsOpen() const { return open_; }
  // True when nothing is shown: the headless form, or an SDL window that could not be opened.
  bool IsHeadless() const { return !sdl_; }
  void SetCaption(std::string_view caption);
  const std::string& Caption() const { return caption_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The game presents here; every presented rectangle is shown at once with the overlay.
  PresentTarget& Target() { return target_; }

  void SetOverlay(WindowOverlay* overlay) { overlay_ = overlay; }
  // The overlay changed there; shown by the next Update.
  void InvalidateOverlay(const PresentRect& r);
  void InvalidateAll() { InvalidateOverlay({0, 0, width_, height_}); }
  bool HasInvalid() const { return !invalid_.empty(); }
  // Composes and shows every invalid rectangle.
  void Update();

  // What the window shows: pixels 0x00RRGGBB, rows top-down.
  const uint32_t* Shown() const { return shown_.data(); }
  uint32_t ShownPixel(int x, int y) const;
  bool WriteShownPNG(std::string_view name) const;
  // What the display shows in the client area, read back from it (SDL); the composed picture in
  // the headless form.
  std::vector<uint32_t> ReadBack() const;

  // Input. Injected events come first, then the system's, then a due key repeat. Mouse events
  // also keep the cursor position.
  bool PollEvent(InputEvent& e);
  // As PollEvent, waiting up to timeoutMs for one. The headless form waits only for a key
  // repeat (through the clock's Sleep) and otherwise returns false at once.
  bool WaitEvent(InputEvent& e, uint32_t timeoutMs);
  void Inject(const InputEvent& e);
  // The pointer's last position in client coordinates.
  int CursorX() const { return cursorX_; }
  int CursorY() const { return cursorY_; }
  bool Focused() const { return focused_; }
  // Typed text arrives as Text events only while this is on (the input method is active).
  void SetTextInput(bool on);
  bool TextInput() const { return textInput_; }
  // Clipboard text, CP932.
  std::string ClipboardText() const;
  void SetClipboardText(std::string_view text);

  // Cursors: a picture of 0xAARRGGBB pixels (rows top-down) for an index; the window shows the
  // cursor set last. Standard indexes have shapes of their own.
  void DefineCursor(int index, const uint32_t* argb, int width, int height, int hotX, int hotY);
  void SetCursor(int index);
  int CursorShape() const { return cursor_; }

  // Full screen: the picture scaled to the whole display, mouse coordinates still in picture
  // units. CanFullScreen is false where no display mode allows it. False when the switch was
  // refused or failed; the window then stays as it was.
  bool CanFullScreen() const;
  bool SetFullScreen(bool on);
  bool FullScreen() const { return fullScreen_; }
  // The screen size the game sees: the picture's size while full screen, else the desktop's.
  void ScreenSize(int& width, int& height) const;
  // The desktop the headless form reports (1024 x 768 unless a test sets it).
  static void SetHeadlessDesktop(int width, int height);
  static void SetHeadlessFullScreenAllowed(bool allowed);

  // The window the system message boxes belong to (the one opened last), and its SDL window.
  static Window* Main();
  void* NativeHandle() const;
  // The system message box module tells the window of its boxes: their focus changes are not
  // the application's.
  static void NoteSystemModal(bool begin);

  struct Sdl;

 private:
  void Presented(const PresentRect& r) override;
  void Compose(const PresentRect& r);
  void Show(const PresentRect* rects, size_t count);
  bool NextRepeat(InputEvent& e, bool wait, uint32_t timeoutMs);
  void Track(InputEvent& e);
  bool PollSystem(InputEvent& e, uint32_t waitMs);

  int width_, height_;
  PresentTarget target_;
  std::vector<uint32_t> shown_;
  std::vector<PresentRect> invalid_;
  WindowOverlay* overlay_ = nullptr;
  std::string caption_;
  bool open_ = false;
  bool fullScreen_ = false;
  bool focused_ = true;
  bool textInput_ = false;
  int cursorX_ = 0, cursorY_ = 0;
  int cursor_ = crDefault;
  std::deque<InputEvent> injected_;
  // The key that repeats, and when.
  uint16_t repeatKey_ = 0;
  ShiftState repeatShift_ = 0;
  uint32_t repeatAt_ = 0;
  ShiftState buttons_ = 0;
  ShiftState keys_ = 0;
  std::unique_ptr<Sdl> sdl_;
};

}  // namespace platform
