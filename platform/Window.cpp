/*
 * Keeps a window's picture and its input. A Blit writes into PresentTarget's frame and reports the
 * clipped rectangle to its sink, the Window, which copies that part into shown_, lets the overlay
 * paint over it and passes it to SDL. Overlay changes gather as rectangles until Update composes
 * and shows them. Events come from the injected queue, then the system, then the key repeat made
 * here, and pass through Track, which holds the pointer, button and modifier state. With no SDL
 * window the same paths run on memory, with a process-wide desktop size and clipboard.
 */
#include "platform/Window.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Headless.h"
#include "platform/Reader.h"
#include "platform/Text.h"
#include "platform/WindowSdl.h"

namespace platform {

// A negative size becomes 0, which leaves an empty frame that Blit clips everything against.
PresentTarget::PresentTarget(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      frame_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0) {}

// Source coordinates count from the picture's top row, though its rows are stored bottom-up. A
// call with nothing left after clipping records and reports nothing.
void PresentTarget::Blit(int x, int y, int w, int h, const SurfaceView& src, int sx, int sy) {
  if (!src.bits || src.width <= 0 || src.height <= 0) return;
  // Clip against the picture, then against the target (in 64 bits: callers' values are not trusted).
  int64_t X = x, Y = y, W = w, H = h, SX = sx, SY = sy;
  // A source start before the picture moves the target start by the same amount, so pixels keep
  // their places: sx -3, x 0, w 10 becomes sx 0, x 3, w 7.
  if (SX < 0) { X -= SX; W += SX; SX = 0; }
  if (SY < 0) { Y -= SY; H += SY; SY = 0; }
  W = std::min<int64_t>(W, src.width - SX);
  H = std::min<int64_t>(H, src.height - SY);
  // The mirror case: x -3, sx 0, w 10 becomes x 0, sx 3, w 7.
  if (X < 0) { SX -= X; W += X; X = 0; }
  if (Y < 0) { SY -= Y; H += Y; Y = 0; }
  W = std::min<int64_t>(W, width_ - X);
  H = std::min<int64_t>(H, height_ - Y);
  // W and H may have gone negative above, for instance with a start beyond the picture; this one
  // test covers all those cases and must precede the narrowing to int.
  if (W <= 0 || H <= 0) return;
  x = static_cast<int>(X), y = static_cast<int>(Y), w = static_cast<int>(W), h = static_cast<int>(H);
  sx = static_cast<int>(SX), sy = static_cast<int>(SY);
  const int bpp = src.bytesPerPixel;
  for (int row = 0; row < h; ++row) {
    // Picture row 0 is the last one in memory: with height 10, sy + row = 0 reads stored row 9.
    const uint8_t* s = src.bits + static_cast<ptrdiff_t>(src.pitch) * (src.height - 1 - (sy + row)) +
                       static_cast<ptrdiff_t>(sx) * bpp;
    uint32_t* d = frame_.data() + static_cast<size_t>(y + row) * width_ + x;
    if (bpp >= 3) {
      for (int i = 0; i < w; ++i, s += bpp) d[i] = static_cast<uint32_t>(s[2]) << 16 | s[1] << 8 | s[0];
    } else if (bpp == 2) {
      for (int i = 0; i < w; ++i, s += 2) {
        const unsigned v = s[0] | s[1] << 8;
        const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Widens 5 bits to 8 by repeating the top bits below, so the range stays full: 31 gives
        // 248 | 7 = 255, 16 gives 128 | 4 = 132, 0 stays 0.
        d[i] = (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
      }
    } else if (src.palette) {
      for (int i = 0; i < w; ++i) {
        // Palette entries take four bytes, blue first; the fourth is not used.
        const uint8_t* e = src.palette + s[i] * 4;
        d[i] = static_cast<uint32_t>(e[2]) << 16 | e[1] << 8 | e[0];
      }
    } else {
      // With no palette the byte is a grey level, repeated in the three channels: 0x80 gives
      // 0x808080.
      for (int i = 0; i < w; ++i) d[i] = static_cast<uint32_t>(s[i]) * 0x010101u;
    }
  }
  const PresentRect r{x, y, w, h};
  presented_.push_back(r);
  // Comes after the pixels are written, because the window reads them back from the frame during
  // this call.
  if (sink_) sink_->Presented(r);
}

void PresentTarget::SetBits(const SurfaceView& src) { Blit(0, 0, src.width, src.height, src, 0, 0); }

uint32_t PresentTarget::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return frame_[static_cast<size_t>(y) * width_ + x];
}

bool PresentTarget::WritePNG(std::string_view name) const {
  Writer w;
  std::vector<uint8_t> png = EncodePNG(frame_.data(), width_, height_, width_);
  w.Bytes(png.data(), png.size());
  return w.SaveToFile(name);
}

namespace {

// The CRC-32 that PNG uses, a byte at a time from a table built on first use. The inversions at
// both ends let an earlier result be passed as crc to continue it.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutBE32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 24));
  v.push_back(static_cast<uint8_t>(x >> 16));
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  // The length counts the data alone, while the CRC below also covers the four type bytes.
  PutBE32(out, static_cast<uint32_t>(data.size()));
  size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBE32(out, Crc32(out.data() + at, data.size() + 4));
}

}  // namespace

// Takes packed RGB rows, top row first, and stores them uncompressed, so no deflate coder is
// needed and the result is slightly larger than the pixels.
std::vector<uint8_t> EncodePNG(const uint8_t* rgb, int width, int height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBE32(ihdr, static_cast<uint32_t>(width));
  PutBE32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  Chunk(out, "IHDR", ihdr);

  // Rows with filter byte 0, in stored deflate blocks of at most 65535 bytes.
  std::vector<uint8_t> raw;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  raw.reserve((rowBytes + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb + rowBytes * y, rgb + rowBytes * (y + 1));
  }
  // IDAT holds a zlib stream: two header bytes, the deflate blocks, then an Adler-32 of the
  // unpacked bytes.
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t pos = 0;
  // Runs at least once, so empty data still gets its final block. 70000 bytes make a block of
  // 65535 and a last one of 4465.
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    // A stored block starts with the final flag, then its length and the length's complement, both
    // low byte first; 16 bits of length set the 65535 limit.
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(pos), raw.begin() + static_cast<ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    // Reducing at each byte keeps both sums below 65521, so b << 16 fits 32 bits.
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBE32(z, b << 16 | a);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

// Drops the top byte of each pixel and packs the rest as RGB. The stride is in pixels, not bytes.
std::vector<uint8_t> EncodePNG(const uint32_t* pixels, int width, int height, int stride) {
  std::vector<uint8_t> rgb(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 3);
  uint8_t* d = rgb.data();
  for (int y = 0; y < height; ++y) {
    const uint32_t* s = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      *d++ = static_cast<uint8_t>(s[x] >> 16);
      *d++ = static_cast<uint8_t>(s[x] >> 8);
      *d++ = static_cast<uint8_t>(s[x]);
    }
  }
  return EncodePNG(rgb.data(), width, height);
}

// The largest centred rectangle with the picture's proportions. 640x480 in 1920x1080: full width
// would need 1440 rows, so the height becomes 1080, the width 1440 and x 240.
PresentRect FitPicture(int w, int h, int ow, int oh) {
  if (w <= 0 || h <= 0 || ow <= 0 || oh <= 0) return {};
  if (ow == w && oh == h) return {0, 0, w, h};
  int64_t fw = ow, fh = static_cast<int64_t>(ow) * h / w;
  if (fh > oh) fh = oh, fw = static_cast<int64_t>(oh) * w / h;
  return {static_cast<int>((ow - fw) / 2), static_cast<int>((oh - fh) / 2), static_cast<int>(fw), static_cast<int>(fh)};
}

// Redraws the part of the output that picture rectangle r covers, where P is the whole picture's
// place, and returns what was written. Sampling takes the nearest pixel at or before each point,
// without blending.
PresentRect ScalePicture(const uint32_t* picture, int w, int h, const PresentRect& r, uint32_t* out, int pitch,
                         int ow, int oh, const PresentRect& P) {
  if (r.Empty() || P.Empty() || w <= 0 || h <= 0) return {};
  const int x0 = std::max(P.x + static_cast<int>(static_cast<int64_t>(r.x) * P.w / w), 0);
  const int y0 = std::max(P.y + static_cast<int>(static_cast<int64_t>(r.y) * P.h / h), 0);
  // Starts round down and ends round up, so no partly covered pixel is missed. At 640 to 1440,
  // source column 1 gives columns 2 to 4 of P.
  const int x1 = std::min(P.x + static_cast<int>((static_cast<int64_t>(r.x + r.w) * P.w + w - 1) / w), ow);
  const int y1 = std::min(P.y + static_cast<int>((static_cast<int64_t>(r.y + r.h) * P.h + h - 1) / h), oh);
  if (x1 <= x0 || y1 <= y0) return {};
  // At the same size and place, offsets in picture and output agree and rows can be copied whole.
  const bool direct = P.x == 0 && P.y == 0 && P.w == w && P.h == h;
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = out + static_cast<ptrdiff_t>(y) * pitch;
    if (direct) {
      std::memcpy(row + x0, picture + static_cast<size_t>(y) * w + x0, static_cast<size_t>(x1 - x0) * 4);
      continue;
    }
    const int sy = std::min(static_cast<int>(static_cast<int64_t>(y - P.y) * h / P.h), h - 1);
    const uint32_t* src = picture + static_cast<size_t>(sy) * w;
    for (int x = x0; x < x1; ++x) row[x] = src[std::min(static_cast<int>(static_cast<int64_t>(x - P.x) * w / P.w), w - 1)];
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// ---------------------------------------------------------------------------------------------
// The window

namespace {

// Atomic, so Main() can read it without taking the mutex.
std::atomic<Window*> g_main{nullptr};
// Guards the desktop size, full-screen permission and clipboard below, which all windows without
// SDL share.
std::mutex g_headlessMutex;
int g_desktopW = 1024, g_desktopH = 768;
bool g_fullScreenAllowed = true;
std::string g_clipboard;

// Rectangles that share just an edge give an empty result here, whereas Touch accepts them.
PresentRect Intersect(const PresentRect& a, const PresentRect& b) {
  const int l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  const int r = std::min(a.x + a.w, b.x + b.w), bt = std::min(a.y + a.h, b.y + b.h);
  if (r <= l || bt <= t) return {};
  return {l, t, r - l, bt - t};
}

// Uses <= so that neighbours count: {0,0,10,10} and {10,0,5,5} touch and can be merged.
bool Touch(const PresentRect& a, const PresentRect& b) {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

// The bounding box, which may take in area that belongs to neither rectangle.
PresentRect Union(const PresentRect& a, const PresentRect& b) {
  const int l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  const int r = std::max(a.x + a.w, b.x + b.w), bt = std::max(a.y + a.h, b.y + b.h);
  return {l, t, r - l, bt - t};
}

// Modifier keys of a virtual key.
ShiftState ModifierOf(uint16_t key) {
  // Other keys give 0, so Track can apply the result to keys_ without testing the key first.
  if (key == VK_SHIFT) return ssShift;
  if (key == VK_CONTROL) return ssCtrl;
  if (key == VK_MENU) return ssAlt;
  return 0;
}

ShiftState ButtonBit(MouseButton b) { return b == mbLeft ? ssLeft : b == mbRight ? ssRight : ssMiddle; }

}  // namespace

// At least one pixel each way. Registering as the sink makes each Blit that draws something call
// Presented.
Window::Window(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), target_(width_, height_),
      shown_(static_cast<size_t>(width_) * height_, 0) {
  target_.SetSink(this);
}

Window::~Window() {
  Close();
  target_.SetSink(nullptr);
}

// In headless mode this succeeds without a system window. If SDL fails, the window stays closed
// and Main() is unchanged.
bool Window::Open(std::string_view caption) {
  caption_ = std::string(caption);
  if (!open_ && !Headless()) {
    sdl_ = Sdl::Open(ToUtf8(caption_), width_, height_);
    if (!sdl_) return false;
    sdl_->Origin(target_.ClientOriginX, target_.ClientOriginY);
    Show(nullptr, 0);
  }
  open_ = true;
  g_main = this;
  return true;
}

void Window::Close() {
  // Another window may have been opened since; its place as main window must survive this close.
  if (g_main == this) g_main = nullptr;
  sdl_.reset();
  open_ = false;
}

void Window::SetCaption(std::string_view caption) {
  caption_ = std::string(caption);
  if (sdl_) sdl_->SetCaption(ToUtf8(caption_));
}

// Runs inside Blit, so the picture is on show when Blit returns. The rectangle is already clipped,
// which matters because Compose does no clipping itself.
void Window::Presented(const PresentRect& r) {
  Compose(r);
  Show(&r, 1);
}

void Window::Compose(const PresentRect& r) {
  const uint32_t* src = target_.Pixels();
  for (int y = r.y; y < r.y + r.h; ++y)
    std::memcpy(&shown_[static_cast<size_t>(y) * width_ + r.x], src + static_cast<size_t>(y) * width_ + r.x,
                static_cast<size_t>(r.w) * 4);
  // The overlay is painted on the copy, never on the target's frame, so composing again is enough
  // to move or remove it.
  if (overlay_) overlay_->PaintOverlay(shown_.data(), width_, r);
}

void Window::Show(const PresentRect* rects, size_t count) {
  if (!sdl_) return;
  const PresentRect all{0, 0, width_, height_};
  // A null list stands for the whole window.
  if (!rects) rects = &all, count = 1;
  sdl_->Show(shown_.data(), width_, height_, rects, count);
}

void Window::InvalidateOverlay(const PresentRect& r) {
  PresentRect c = Intersect(r, {0, 0, width_, height_});
  if (c.Empty()) return;
  // Rectangles that touch become one, so a few cover what changed.
  for (bool merged = true; merged;) {
    // A merged rectangle is larger and may now touch ones already passed, so the search restarts.
    // With {0,0,10,10} and {20,0,10,10} pending, adding {10,0,10,10} ends as the single
    // {0,0,30,10}.
    merged = false;
    for (size_t i = 0; i < invalid_.size(); ++i)
      if (Touch(invalid_[i], c)) {
        c = Union(c, invalid_[i]);
        invalid_.erase(invalid_.begin() + static_cast<ptrdiff_t>(i));
        merged = true;
        break;
      }
  }
  invalid_.push_back(c);
  // Beyond eight separate rectangles, one box around them all replaces the list, trading extra
  // pixels for a short list.
  if (invalid_.size() > 8) {
    PresentRect u = invalid_[0];
    for (const auto& i : invalid_) u = Union(u, i);
    invalid_.assign(1, u);
  }
}

void Window::Update() {
  if (invalid_.empty()) return;
  std::vector<PresentRect> rects;
  // Taking the list first means an InvalidateOverlay made while the overlay paints goes to the
  // next Update and does not disturb this loop.
  rects.swap(invalid_);
  for (const auto& r : rects) Compose(r);
  Show(rects.data(), rects.size());
}

uint32_t Window::ShownPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return shown_[static_cast<size_t>(y) * width_ + x];
}

// Includes the overlay, unlike the target's WritePNG, which saves the frame alone.
bool Window::WriteShownPNG(std::string_view name) const {
  Writer w;
  std::vector<uint8_t> png = EncodePNG(shown_.data(), width_, height_, width_);
  w.Bytes(png.data(), png.size());
  return w.SaveToFile(name);
}

std::vector<uint32_t> Window::ReadBack() const {
  if (sdl_) return sdl_->ReadBack(width_, height_);
  return shown_;
}

// ---- Input ----

void Window::Inject(const InputEvent& e) { injected_.push_back(e); }

// Keeps the pointer, the buttons and modifiers held, and the key repeat; completes the shift state.
void Window::Track(InputEvent& e) {
  using K = InputEvent::Kind;
  switch (e.kind) {
    case K::MouseMove:
    case K::Wheel:
      cursorX_ = e.x, cursorY_ = e.y;
      e.shift |= buttons_ | keys_;
      break;
    case K::MouseDown:
      cursorX_ = e.x, cursorY_ = e.y;
      // Updated before the shift state is filled in, so a press reports its own button as held; a
      // release below clears it first.
      buttons_ |= ButtonBit(e.button);
      e.shift |= buttons_ | keys_;
      break;
    case K::MouseUp:
      cursorX_ = e.x, cursorY_ = e.y;
      buttons_ &= static_cast<ShiftState>(~ButtonBit(e.button));
      e.shift |= buttons_ | keys_;
      break;
    case K::KeyDown:
      keys_ |= ModifierOf(e.key);
      e.shift |= keys_;
      // A new press takes over the repeat. Events marked repeat, including those from NextRepeat,
      // must not restart the long first delay.
      if (!e.repeat && e.key) {
        repeatKey_ = e.key;
        repeatShift_ = e.shift;
        repeatAt_ = TimeGetTime() + kKeyRepeatDelay;
      }
      break;
    case K::KeyUp:
      keys_ &= static_cast<ShiftState>(~ModifierOf(e.key));
      e.shift |= keys_;
      // Releasing some other key leaves the current repeat running.
      if (e.key == repeatKey_) repeatKey_ = 0;
      break;
    case K::PointerLeft:
      cursorX_ = cursorY_ = -1;
      break;
    case K::FocusLost:
      focused_ = false;
      // The release may go to another window, so the repeat must not wait for it.
      repeatKey_ = 0;
      break;
    case K::FocusGained:
      focused_ = true;
      break;
    default:
      break;
  }
}

// A due repeat of the held key. With wait, sleeps (by the clock) until it is due when that is
// within timeoutMs.
bool Window::NextRepeat(InputEvent& e, bool wait, uint32_t timeoutMs) {
  if (!repeatKey_) return false;
  uint32_t now = TimeGetTime();
  // The signed difference stays right when the millisecond counter wraps: due at 5 with now at
  // 0xFFFFFFFB gives 10.
  int32_t left = static_cast<int32_t>(repeatAt_ - now);
  if (left > 0) {
    // Returns at once, without sleeping, when the repeat is not due within the time allowed.
    if (!wait || static_cast<uint32_t>(left) > timeoutMs) return false;
    Sleep(static_cast<uint32_t>(left));
    now = TimeGetTime();
  }
  e = InputEvent{};
  e.kind = InputEvent::Kind::KeyDown;
  e.key = repeatKey_;
  e.shift = repeatShift_;
  e.repeat = true;
  e.x = cursorX_, e.y = cursorY_;
  // Repeats do not pile up behind a slow loop: the next one is an interval after this one.
  repeatAt_ = now + kKeyRepeatInterval;
  return true;
}

bool Window::PollSystem(InputEvent& e, uint32_t waitMs) { return sdl_ && sdl_->Poll(*this, e, waitMs); }

bool Window::PollEvent(InputEvent& e) {
  if (!injected_.empty()) {
    e = injected_.front();
    injected_.pop_front();
  } else if (!PollSystem(e, 0) && !NextRepeat(e, false, 0)) {
    return false;
  }
  Track(e);
  return true;
}

bool Window::WaitEvent(InputEvent& e, uint32_t timeoutMs) {
  if (PollEvent(e)) return true;
  if (sdl_) {
    uint32_t wait = timeoutMs;
    if (repeatKey_) {
      int32_t left = static_cast<int32_t>(repeatAt_ - TimeGetTime());
      // Waits no longer than the next repeat allows: timeout 100 with a repeat due in 30 waits 30,
      // and an overdue one waits 0.
      wait = std::min<uint32_t>(wait, static_cast<uint32_t>(std::max(left, 0)));
    }
    if (PollSystem(e, wait) || NextRepeat(e, false, 0)) {
      Track(e);
      return true;
    }
    return false;
  }
  // Without SDL just a key repeat can arrive by waiting, so with none due in time this returns
  // false immediately and does not use up the timeout.
  if (NextRepeat(e, true, timeoutMs)) {
    Track(e);
    return true;
  }
  return false;
}

void Window::SetTextInput(bool on) {
  if (textInput_ == on) return;
  textInput_ = on;
  if (sdl_) sdl_->SetTextInput(on);
}

std::string Window::ClipboardText() const {
  // The program's text is CP932 and SDL's is UTF-8, so both directions convert; the headless
  // clipboard keeps the bytes as given.
  if (sdl_) return ToCp932(SdlClipboardText());
  std::lock_guard<std::mutex> lk(g_headlessMutex);
  return g_clipboard;
}

void Window::SetClipboardText(std::string_view text) {
  if (sdl_) {
    SdlSetClipboardText(ToUtf8(text));
    return;
  }
  std::lock_guard<std::mutex> lk(g_headlessMutex);
  g_clipboard = std::string(text);
}

void Window::DefineCursor(int index, const uint32_t* argb, int width, int height, int hotX, int hotY) {
  if (sdl_) sdl_->DefineCursor(index, argb, width, height, hotX, hotY);
}

void Window::SetCursor(int index) {
  // Repeated calls with the same index stop here and never reach SDL.
  if (cursor_ == index) return;
  cursor_ = index;
  if (sdl_) sdl_->SetCursor(index);
}

bool Window::CanFullScreen() const {
  if (sdl_) return true;
  std::lock_guard<std::mutex> lk(g_headlessMutex);
  return g_fullScreenAllowed;
}

bool Window::SetFullScreen(bool on) {
  // Permission matters only for entering; leaving full screen skips the check. fullScreen_ changes
  // after SDL has agreed, so a failure keeps the old state.
  if (on && !CanFullScreen()) return false;
  if (sdl_ && !sdl_->SetFullScreen(on)) return false;
  fullScreen_ = on;
  if (sdl_) Show(nullptr, 0);
  return true;
}

void Window::ScreenSize(int& width, int& height) const {
  // In full screen the window's own picture size is reported, not the desktop's.
  if (fullScreen_) {
    width = width_, height = height_;
    return;
  }
  if (sdl_) {
    sdl_->DesktopSize(width, height);
    return;
  }
  std::lock_guard<std::mutex> lk(g_headlessMutex);
  width = g_desktopW, height = g_desktopH;
}

void Window::SetHeadlessDesktop(int width, int height) {
  std::lock_guard<std::mutex> lk(g_headlessMutex);
  g_desktopW = width, g_desktopH = height;
}

void Window::SetHeadlessFullScreenAllowed(bool allowed) {
  std::lock_guard<std::mutex> lk(g_headlessMutex);
  g_fullScreenAllowed = allowed;
}

// The window opened last, or null once that one has closed, even if an earlier one is still open.
Window* Window::Main() { return g_main; }

void* Window::NativeHandle() const { return sdl_ ? sdl_->NativeWindow() : nullptr; }

}  // namespace platform
