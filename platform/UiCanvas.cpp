// The toolkit's drawing side: string lists, fonts, bitmaps (with their file loader), the canvas
// and the checked integer formatting.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Files.h"
#include "platform/Reader.h"
#include "platform/Text.h"
#include "platform/Ui.h"

namespace platform::ui {

TRect TRect::Intersect(const TRect& o) const {
  TRect r{std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right), std::min(Bottom, o.Bottom)};
  // Disjoint inputs would give right or bottom edges that lie before the left or top ones, so such
  // results collapse to a value-initialised rectangle.
  if (r.Empty()) return {};
  return r;
}

// ---- TStringList ----

void TStringList::Changed() {
  // While updating_ is non-zero the event is only remembered; EndUpdate then raises one event for
  // the whole batch.
  if (updating_) {
    pending_ = true;
    return;
  }
  if (OnChange) OnChange(this);
}

void TStringList::EndUpdate() {
  // Only the call that brings the counter to zero fires, so nested batches end in one event.
  // pending_ is cleared first, so that a handler starting its own batch begins with a clean flag.
  if (updating_ > 0 && --updating_ == 0 && pending_) {
    pending_ = false;
    Changed();
  }
}

void TStringList::Set(int i, std::string s) {
  // A negative index becomes a huge size_t, so at() throws std::out_of_range for it as it does for
  // one past the end.
  items_.at(static_cast<size_t>(i)) = std::move(s);
  Changed();
}

int TStringList::Add(std::string s) {
  items_.push_back(std::move(s));
  Changed();
  return Count() - 1;
}

void TStringList::Insert(int i, std::string s) {
  // i equal to Count() is allowed and appends.
  if (i < 0 || i > Count()) throw std::out_of_range("list index out of bounds");
  items_.insert(items_.begin() + i, std::move(s));
  Changed();
}

void TStringList::Delete(int i) {
  if (i < 0 || i >= Count()) throw std::out_of_range("list index out of bounds");
  items_.erase(items_.begin() + i);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TStringList::Assign(const TStringList& src) {
  // Assigning a list to itself returns without raising a change event.
  if (&src != this) Assign(src.items_);
}

void TStringList::Assign(const std::vector<std::string>& src) {
  items_ = src;
  Changed();
}

int TStringList::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (AnsiSameText(items_[i], s)) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Text() const {
  std::string t;
  // The last line gets a break too, so an empty final entry survives a pass through SetText,
  // provided the entries hold no breaks of their own.
  for (const auto& s : items_) t += s + "\r\n";
  return t;
}

void TStringList::SetText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // CR, LF and CRLF each end one line. "a\r\n\r\nb" gives "a", "" and "b": the first pair moves
  // start to 3, the second yields an empty piece there and moves start to 5.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // Only a non-empty remainder counts as a line, so "a\n" gives one entry, not two.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  Assign(lines);
}

// ---- TFont ----

TFont::TFont() : name_(kDefaultFontName), height_(kDefaultFontHeight) {}

void TFont::Changed() {
  if (OnChange) OnChange(this);
}

void TFont::SetName(std::string_view name) {
  // Setting the current value again returns early, here and in the other setters, so OnChange
  // reports real differences only.
  if (name_ == name) return;
  name_ = std::string(name);
  Changed();
}

void TFont::SetHeight(int height) {
  if (height_ == height) return;
  height_ = height;
  Changed();
}

int TFont::Size() const {
  // Points at 96 pixels per inch, rounded.
  const int64_t v = -static_cast<int64_t>(height_) * 72;
  // Division truncates toward zero, so half the divisor is added with the sign of v to round to
  // nearest. Height -12 gives 864, then 912 / 96 = 9 points; a positive height gives a negative
  // size.
  return static_cast<int>(v >= 0 ? (v + 48) / 96 : (v - 48) / 96);
}

void TFont::SetSize(int points) {
  const int64_t v = static_cast<int64_t>(points) * 96;
  // The inverse of Size(): 9 points give 864, then 900 / 72 = 12, stored as height -12. SetHeight
  // does the comparison and the notification.
  SetHeight(static_cast<int>(-(v >= 0 ? (v + 36) / 72 : (v - 36) / 72)));
}

void TFont::SetColor(TColor c) {
  if (color_ == c) return;
  color_ = c;
  Changed();
}

void TFont::SetCharset(int c) {
  if (charset_ == c) return;
  charset_ = c;
  Changed();
}

void TFont::SetPitch(TFontPitch p) {
  if (pitch_ == p) return;
  pitch_ = p;
  Changed();
}

void TFont::Assign(const TFont& f) {
  if (&f == this) return;
  // The fields are written directly rather than through the setters, so listeners get one event
  // with the font complete. OnChange itself is not copied.
  name_ = f.name_;
  height_ = f.height_;
  color_ = f.color_;
  charset_ = f.charset_;
  pitch_ = f.pitch_;
  Changed();
}

bool TFont::SameAs(const TFont& f) const {
  return name_ == f.name_ && height_ == f.height_ && color_ == f.color_ && charset_ == f.charset_ &&
         pitch_ == f.pitch_;
}

namespace {

// A fixed pitch asked of a proportional standard face: the system's font mapper weighs the pitch
// above the name and takes the face's fixed-pitch twin.
std::string FixedTwin(const std::string& name) {
  // The match is exact, byte for byte; any other name comes back unchanged.
  if (name == "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e")  // ＭＳ Ｐゴシック
    return "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";            // ＭＳ ゴシック
  if (name == "\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9")  // ＭＳ Ｐ明朝
    return "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";            // ＭＳ 明朝
  if (name == "MS PGothic") return "MS Gothic";
  if (name == "MS PMincho") return "MS Mincho";
  return name;
}

}  // namespace

FontHandle TFont::Handle() const {
  // The twin is used for this lookup only. name_ keeps the face that was asked for, so comparisons
  // and later pitch changes still work from it.
  return GetFontHandle(platform::Font{pitch_ == fpFixed ? FixedTwin(name_) : name_, height_, 0});
}

// ---- TBitmap ----

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) { SetSize(width, height); }

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
  // Negative sizes count as zero.
  width = std::max(width, 0), height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  std::vector<uint32_t> px(static_cast<size_t>(width) * height, 0xFFFFFF);
  // Rows are copied one at a time because the old and new row lengths may differ. Going from 4x3
  // to 6x2 keeps two rows of four pixels and leaves the two new columns on the right white.
  for (int y = 0; y < std::min(height, height_); ++y)
    std::copy_n(&pixels_[static_cast<size_t>(y) * width_], std::min(width, width_), &px[static_cast<size_t>(y) * width]);
  pixels_.swap(px);
  width_ = width, height_ = height;
  // The canvas holds a raw pointer into pixels_, and the old buffer dies with px at the end of
  // this function. Every replacement of the buffer must rebind an existing canvas; that also
  // resets its clip and origin.
  if (canvas_) canvas_->Bind(pixels_.data(), width_, width_, height_);
  Changed();
}

uint32_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= height_) return nullptr;
  return &pixels_[static_cast<size_t>(y) * width_];
}

const uint32_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= height_) return nullptr;
  return &pixels_[static_cast<size_t>(y) * width_];
}

uint32_t TBitmap::Pixel(int x, int y) const {
  // Outside the bitmap the result is 0, which a caller cannot tell from a black pixel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

void TBitmap::Assign(const TBitmap& src) {
  if (&src == this) return;
  // Pixels, size, format and transparency settings are copied. The canvas and OnChange stay the
  // target's own.
  pixels_ = src.pixels_;
  width_ = src.width_, height_ = src.height_;
  format_ = src.format_;
  Transparent = src.Transparent;
  TransparentMode = src.TransparentMode;
  TransparentColor = src.TransparentColor;
  if (canvas_) canvas_->Bind(pixels_.data(), width_, width_, height_);
  Changed();
}

void TBitmap::Changed() {
  if (OnChange) OnChange(this);
}

bool TBitmap::KeyPixel(uint32_t& pixel) const {
  if (Empty()) return false;
  // Without a fixed colour the key is the bottom-left pixel, read afresh on each call, so drawing
  // over that corner changes what is transparent.
  pixel = TransparentMode == tmFixed ? PixelOf(TransparentColor) : Pixel(0, height_ - 1);
  return true;
}

TCanvas& TBitmap::Canvas() {
  // The canvas is made on first use and then kept, so references to it stay valid for as long as
  // the bitmap lives, even across resizes and loads.
  if (!canvas_) {
    canvas_ = std::make_unique<TCanvas>();
    canvas_->Bind(pixels_.data(), width_, width_, height_);
    canvas_->OnChange = Bind<&TBitmap::CanvasChange>(this);
  }
  return *canvas_;
}

namespace {

// The pixels of a bitmap file image; false when it is not a well-formed one.
bool DecodeBmp(const uint8_t* data, size_t size, int& width, int& height, TPixelFormat& format,
               std::vector<uint32_t>& out) {
  // The output parameters are written only at the very end, so a failure at any point leaves them
  // as the caller set them.
  Reader r(data, size);
  if (r.U8() != 'B' || r.U8() != 'M') return false;
  r.Skip(8);
  const uint32_t offBits = r.U32();
  const uint32_t headerSize = r.U32();
  int32_t w = 0, h = 0;
  uint16_t bits = 0;
  uint32_t compression = 0, used = 0;
  bool core = false;
  // The 12-byte header has 16-bit dimensions, no compression field and three-byte palette entries;
  // core remembers this for the palette loop.
  if (headerSize == 12) {
    core = true;
    w = r.U16();
    h = static_cast<int16_t>(r.U16());
    r.U16();
    bits = r.U16();
  } else if (headerSize >= 40) {
    w = r.I32();
    h = r.I32();
    r.U16();
    bits = r.U16();
    compression = r.U32();
    r.Skip(12);
    used = r.U32();
    r.Skip(4);
  } else {
    return false;
  }
  // The height is widened before abs because the magnitude of the lowest 32-bit value does not fit
  // in an int. The limits also bound the later allocation and make negating h at the next step
  // well defined.
  if (r.Failed() || w <= 0 || h == 0 || w > 16384 || std::abs(static_cast<int64_t>(h)) > 16384) return false;
  // A negative height marks a picture stored from the top row down; otherwise the first stored row
  // is the bottom one.
  const bool topDown = h < 0;
  const int H = topDown ? -h : h;
  // Masks of bit-field pictures, after the 40-byte header.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (compression == 3) {
    if (bits != 16 && bits != 32) return false;
    // The masks start at byte 54, either following a 40-byte header or as the next fields inside a
    // longer one.
    r.Seek(14 + 40);
    for (auto& m : masks) m = r.U32();
  } else if (compression != 0 && !((compression == 1 && bits == 8) || (compression == 2 && bits == 4))) {
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    // A count of zero, or one larger than the depth can index, means a full table: 16 entries for
    // 4 bits.
    const uint32_t n = (used && used <= (1u << bits)) ? used : (1u << bits);
    r.Seek(14 + headerSize + (compression == 3 ? 12 : 0));
    for (uint32_t i = 0; i < n; ++i) {
      // Entries are stored blue, green, red. The declarators are evaluated in order, so the three
      // reads follow the file; longer headers add a fourth byte that is dropped.
      const uint8_t b = r.U8(), g = r.U8(), rr = r.U8();
      if (!core) r.U8();
      palette.push_back(static_cast<uint32_t>(rr) << 16 | g << 8 | b);
    }
    if (r.Failed()) return false;
  }
  std::vector<uint32_t> px(static_cast<size_t>(w) * H, 0);
  // Takes rows in file order and turns them for bottom-up pictures: with H = 3, row 0 lands in y =
  // 2. Writes outside the picture are dropped, which run-length data relies on when a run passes
  // the right edge.
  auto put = [&](int x, int row, uint32_t v) {
    if (x < 0 || x >= w || row < 0 || row >= H) return;
    const int y = topDown ? row : H - 1 - row;
    px[static_cast<size_t>(y) * w + x] = v;
  };
  // An index beyond a short palette reads as black.
  auto pal = [&](uint32_t i) { return i < palette.size() ? palette[i] : 0u; };
  // This must come before the reader below is made, since size - offBits would otherwise wrap
  // around.
  if (offBits >= size) return false;
  Reader bitsReader(data + offBits, size - offBits);
  if (compression == 1 || compression == 2) {
    // Run-length pictures: escapes 0 end of line, 1 end of picture, 2 delta, n absolute run.
    int x = 0, row = 0;
    for (;;) {
      const uint8_t n = bitsReader.U8(), v = bitsReader.U8();
      // The loop ends well only at an end-of-picture escape; data that runs out before it rejects
      // the file.
      if (bitsReader.Failed()) return false;
      if (n) {
        // In 4-bit pictures v holds two indices used in turn, high half first: n = 5 with v = 0x12
        // draws 1, 2, 1, 2, 1.
        for (int i = 0; i < n; ++i)
          put(x++, row, pal(bits == 8 ? v : (i & 1 ? v & 15 : v >> 4)));
      } else if (v == 0) {
        x = 0, ++row;
      } else if (v == 1) {
        break;
      } else if (v == 2) {
        // Pixels jumped over are never written and keep the 0 that px was filled with.
        x += bitsReader.U8();
        row += bitsReader.U8();
      } else {
        uint8_t pair = 0;
        for (int i = 0; i < v; ++i) {
          uint8_t c;
          if (bits == 8) {
            c = bitsReader.U8();
          } else {
            if (!(i & 1)) pair = bitsReader.U8();
            c = i & 1 ? pair & 15 : pair >> 4;
          }
          put(x++, row, pal(c));
        }
        // Absolute runs are padded to an even number of bytes. Five 4-bit pixels take three bytes,
        // so one more is read; without that the next pair would be read out of step.
        const int bytes = bits == 8 ? v : (v + 1) / 2;
        if (bytes & 1) bitsReader.U8();
      }
      // row may equal H, because an end-of-line after the last row can precede the end-of-picture
      // escape.
      if (bitsReader.Failed() || row > H) return false;
    }
  } else {
    // Stored rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and 151 / 32 * 4 =
    // 16 bytes.
    const size_t pitch = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    // The loop below reads through a plain pointer with no checks of its own, so the whole raster
    // has to be present first.
    if (pitch * H > bitsReader.Size()) return false;
    auto shiftOf = [](uint32_t m) { int s = 0; while (m && !(m & 1)) m >>= 1, ++s; return s; };
    auto scale = [&](uint32_t v, uint32_t m) -> uint32_t {
      // A zero mask has no top value to divide by, so its channel is 0.
      if (!m) return 0;
      const uint32_t top = m >> shiftOf(m);
      // Stretches a channel to 0..255. With mask 0x7C00 the shift is 10 and top is 31, so a field
      // of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
      return ((v & m) >> shiftOf(m)) * 255 / top;
    };
    for (int row = 0; row < H; ++row) {
      const uint8_t* s = data + offBits + pitch * row;
      for (int x = 0; x < w; ++x) {
        uint32_t v = 0;
        switch (bits) {
          // The leftmost pixel sits in the highest bit, so x = 0 shifts by 7 and x = 7 by 0.
          case 1: v = pal(s[x >> 3] >> (7 - (x & 7)) & 1); break;
          case 4: v = pal(x & 1 ? s[x >> 1] & 15 : s[x >> 1] >> 4); break;
          case 8: v = pal(s[x]); break;
          case 16: {
            const uint32_t p = s[x * 2] | s[x * 2 + 1] << 8;
            v = scale(p, masks[0]) << 16 | scale(p, masks[1]) << 8 | scale(p, masks[2]);
            break;
          }
          case 24: v = static_cast<uint32_t>(s[x * 3 + 2]) << 16 | s[x * 3 + 1] << 8 | s[x * 3]; break;
          case 32: {
            const uint32_t p = s[x * 4] | s[x * 4 + 1] << 8 | s[x * 4 + 2] << 16 | static_cast<uint32_t>(s[x * 4 + 3]) << 24;
            v = scale(p, masks[0]) << 16 | scale(p, masks[1]) << 8 | scale(p, masks[2]);
            break;
          }
        }
        put(x, row, v);
      }
    }
  }
  width = w, height = H;
  // This records the depth of the source only; the pixels are held as 32-bit values in each case.
  // 16-bit files report pfDevice.
  format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : bits == 24 ? pf24bit : bits == 32 ? pf32bit : pfDevice;
  out.swap(px);
  return true;
}

}  // namespace

bool TBitmap::LoadFromMemory(const uint8_t* data, size_t size) {
  int w = 0, h = 0;
  TPixelFormat f = pfDevice;
  std::vector<uint32_t> px;
  // Decoding goes into locals, so a rejected image leaves the bitmap and its canvas untouched and
  // raises no event.
  if (!data || !DecodeBmp(data, size, w, h, f, px)) return false;
  pixels_.swap(px);
  width_ = w, height_ = h, format_ = f;
  if (canvas_) canvas_->Bind(pixels_.data(), width_, width_, height_);
  Changed();
  return true;
}

bool TBitmap::LoadFromFile(std::string_view name) {
  const int h = FileOpen(name);
  if (h < 0) return false;
  const int64_t size = FileSizeOf(h);
  // An empty, unreadable or 64 MiB and larger file gives an empty buffer, which makes read false
  // below. The limit also keeps the length within the int that FileRead is given.
  std::vector<uint8_t> bytes(size > 0 && size < (64 << 20) ? static_cast<size_t>(size) : 0);
  const bool read = !bytes.empty() && FileRead(h, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  FileClose(h);
  return read && LoadFromMemory(bytes.data(), bytes.size());
}

// ---- TCanvas ----

TCanvas::TCanvas() : textColor_(Font.Color()), fontColor_(Font.Color()) {}

TCanvas::~TCanvas() = default;

void TCanvas::Bind(uint32_t* pixels, int stride, int width, int height) {
  pixels_ = pixels;
  stride_ = stride, sw_ = width, sh_ = height;
  // The text context gets the address of the last row and a negative stride in bytes, so it sees
  // the same memory bottom-up while the canvas counts rows from the top.
  if (pixels_ && sw_ > 0 && sh_ > 0)
    dc_.Bind(reinterpret_cast<uint8_t*>(pixels_ + static_cast<ptrdiff_t>(sh_ - 1) * stride_), sw_, sh_,
             -stride_ * 4, 4);
  else
    dc_.Bind(nullptr, 0, 0, 0, 0);
  clipped_ = false;
  ox_ = oy_ = 0;
}

void TCanvas::SetClip(const TRect& r) {
  // The clip is stored in logical coordinates and shifted by the origin only when read, so it
  // moves along with a later change of origin.
  clip_ = r;
  clipped_ = true;
}

TRect TCanvas::Clip() const {
  // The result is in surface coordinates and never exceeds the surface, which is what lets the
  // drawing loops index pixels_ directly. ClipRect gives the same area in logical coordinates.
  TRect c{0, 0, sw_, sh_};
  if (clipped_) c = c.Intersect(clip_.Offset(ox_, oy_));
  return c;
}

TRect TCanvas::ClipRect() const {
  if (!pixels_) return clipped_ ? clip_ : TRect{};
  return Clip().Offset(-ox_, -oy_);
}

void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

void TCanvas::Fill(const TRect& r, uint32_t px) {
  if (!pixels_) return;
  // r is logical and half-open: Right and Bottom are not painted. Fill and Plot raise no event
  // themselves; callers that report a change do so once, after all their pieces.
  const TRect c = r.Offset(ox_, oy_).Intersect(Clip());
  for (int y = c.Top; y < c.Bottom; ++y) std::fill_n(pixels_ + static_cast<ptrdiff_t>(y) * stride_ + c.Left, c.Width(), px);
}

void TCanvas::Plot(int x, int y, uint32_t px) {
  if (!pixels_) return;
  x += ox_, y += oy_;
  if (Clip().Contains(x, y)) pixels_[static_cast<ptrdiff_t>(y) * stride_ + x] = px;
}

void TCanvas::FillRect(const TRect& r) {
  if (Brush.Clear) return;
  Fill(r, PixelOf(Brush.Color));
}

void TCanvas::FrameRect(const TRect& r) {
  if (r.Empty()) return;
  // The frame takes the brush colour, not the pen's, and lies wholly inside r.
  const uint32_t px = PixelOf(Brush.Color);
  Fill({r.Left, r.Top, r.Right, r.Top + 1}, px);
  Fill({r.Left, r.Bottom - 1, r.Right, r.Bottom}, px);
  Fill({r.Left, r.Top, r.Left + 1, r.Bottom}, px);
  Fill({r.Right - 1, r.Top, r.Right, r.Bottom}, px);
}

void TCanvas::Rectangle(int l, int t, int r, int b) {
  if (r <= l || b <= t) return;
  // The interior leaves out a one-pixel border, which is drawn below in the pen colour and stays
  // one pixel thick for any positive pen width.
  if (!Brush.Clear) Fill({l + 1, t + 1, r - 1, b - 1}, PixelOf(Brush.Color));
  if (Pen.Width > 0) {
    const uint32_t px = PixelOf(Pen.Color);
    Fill({l, t, r, t + 1}, px);
    Fill({l, b - 1, r, b}, px);
    Fill({l, t, l + 1, b}, px);
    Fill({r - 1, t, r, b}, px);
  }
  Changed();
}

void TCanvas::RoundRect(int l, int t, int r, int b, int ew, int eh) {
  if (r <= l || b <= t) return;
  // Limiting the ellipse to the box keeps opposite corner zones from overlapping.
  ew = std::clamp(ew, 0, r - l);
  eh = std::clamp(eh, 0, b - t);
  // Inside: the box with each corner cut by a quarter of the ew x eh ellipse (pixel centres).
  auto inside = [&](int x, int y) {
    if (x < l || x >= r || y < t || y >= b) return false;
    if (ew < 2 || eh < 2) return true;
    const double a = ew / 2.0, e = eh / 2.0;
    const double px = x + 0.5, py = y + 0.5;
    double cx, cy;
    if (px < l + a) cx = l + a;
    else if (px > r - a) cx = r - a;
    else return true;
    if (py < t + e) cy = t + e;
    else if (py > b - e) cy = b - e;
    else return true;
    // Distance from the corner's centre in units of the radii. With a 4x4 ellipse in a large
    // enough box, the corner pixel has dx = dy = -0.75, sum 1.125, and is cut; its neighbour has
    // 0.0625 + 0.5625 = 0.625 and stays.
    const double dx = (px - cx) / a, dy = (py - cy) / e;
    return dx * dx + dy * dy <= 1.0;
  };
  const uint32_t pen = PixelOf(Pen.Color), brush = PixelOf(Brush.Color);
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) {
      if (!inside(x, y)) continue;
      // A pixel is on the outline when one of its four direct neighbours lies outside the shape.
      // With pen width 0 such pixels take the brush instead.
      const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      if (edge && Pen.Width > 0) Plot(x, y, pen);
      else if (!Brush.Clear) Plot(x, y, brush);
    }
  Changed();
}

void TCanvas::LineTo(int x, int y) {
  // Bresenham from the pen to (x, y), the end point left out.
  int x0 = penX_, y0 = penY_;
  const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
  const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  const uint32_t px = PixelOf(Pen.Color);
  while (x0 != x || y0 != y) {
    if (Pen.Width > 0) Plot(x0, y0, px);
    // Both tests must use the same doubled error, hence the copy. From (0,0) to (3,1) err starts
    // at 2 and the pixels are (0,0), (1,0) and (2,1).
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
  penX_ = x, penY_ = y;
  Changed();
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  Plot(x, y, PixelOf(c));
  Changed();
}

TColor TCanvas::GetPixel(int x, int y) const {
  if (!pixels_) return clBlack;
  x += ox_, y += oy_;
  // Reading is limited by the surface only; the clip does not matter here.
  if (!TRect{0, 0, sw_, sh_}.Contains(x, y)) return clBlack;
  return ColorOf(pixels_[static_cast<ptrdiff_t>(y) * stride_ + x]);
}

void TCanvas::Draw(int x, int y, const TBitmap& b) {
  if (!pixels_ || b.Empty()) return;
  uint32_t key = 0;
  const bool keyed = b.Transparent && b.KeyPixel(key);
  const TRect c = TRect{x, y, x + b.Width(), y + b.Height()}.Offset(ox_, oy_).Intersect(Clip());
  for (int ty = c.Top; ty < c.Bottom; ++ty) {
    // Undoes the origin and the target position to find the source pixel of the first visible
    // column: drawn at x = -3 with no origin or clip, the row starts at source column 3. The
    // clipped area lies within the bitmap's rectangle, so ScanLine does not return null.
    const uint32_t* s = b.ScanLine(ty - oy_ - y) + (c.Left - ox_ - x);
    uint32_t* d = pixels_ + static_cast<ptrdiff_t>(ty) * stride_ + c.Left;
    for (int i = 0; i < c.Width(); ++i)
      if (!keyed || s[i] != key) d[i] = s[i];
  }
  Changed();
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& b) {
  if (!pixels_ || b.Empty() || r.Empty()) return;
  uint32_t key = 0;
  const bool keyed = b.Transparent && b.KeyPixel(key);
  const TRect c = r.Offset(ox_, oy_).Intersect(Clip());
  for (int ty = c.Top; ty < c.Bottom; ++ty) {
    // Nearest-pixel scaling against the full height of r, not the clipped one, so clipping does
    // not shift the picture. Four source rows over eight target rows give 0, 0, 1, 1, 2, 2, 3, 3.
    const int sy = static_cast<int>(static_cast<int64_t>(ty - oy_ - r.Top) * b.Height() / r.Height());
    const uint32_t* s = b.ScanLine(sy);
    for (int tx = c.Left; tx < c.Right; ++tx) {
      const int sx = static_cast<int>(static_cast<int64_t>(tx - ox_ - r.Left) * b.Width() / r.Width());
      if (!keyed || s[sx] != key) pixels_[static_cast<ptrdiff_t>(ty) * stride_ + tx] = s[sx];
    }
  }
  Changed();
}

void TCanvas::CopyRect(const TRect& dst, const TCanvas& src, const TRect& srcRect) {
  if (!pixels_ || !src.pixels_ || dst.Empty() || srcRect.Empty()) return;
  const TRect c = dst.Offset(ox_, oy_).Intersect(Clip());
  const TRect bounds{0, 0, src.sw_, src.sh_};
  for (int ty = c.Top; ty < c.Bottom; ++ty) {
    const int64_t ry = ty - oy_ - dst.Top;
    const int sy = srcRect.Top + static_cast<int>(ry * srcRect.Height() / dst.Height()) + src.oy_;
    for (int tx = c.Left; tx < c.Right; ++tx) {
      const int64_t rx = tx - ox_ - dst.Left;
      const int sx = srcRect.Left + static_cast<int>(rx * srcRect.Width() / dst.Width()) + src.ox_;
      // Where srcRect reaches beyond the source surface, the target pixels are left as they were.
      if (!bounds.Contains(sx, sy)) continue;
      pixels_[static_cast<ptrdiff_t>(ty) * stride_ + tx] = src.pixels_[static_cast<ptrdiff_t>(sy) * src.stride_ + sx];
    }
  }
  Changed();
}

// Selecting a font whose colour changed sets the text colour to it, as a device context does.
void TCanvas::Select() const {
  dc_.SelectFont(Font.Handle());
  // Comparing with the last selected font colour lets a colour given to SetTextColor survive until
  // Font.Color itself changes.
  if (Font.Color() != fontColor_) textColor_ = fontColor_ = Font.Color();
}

bool TCanvas::SetBkTransparent(bool on) {
  // The former state is returned so that a caller can put it back afterwards.
  const bool old = bkTransparent_;
  bkTransparent_ = on;
  return old;
}

TColor TCanvas::SetTextColor(TColor c) {
  Select();  // a changed font is selected first, which sets its colour; this one then replaces it
  const TColor old = textColor_;
  textColor_ = c;
  return old;
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
  // This replaces a colour set earlier through SetTextColor, also for later DrawText calls.
  textColor_ = Font.Color();
  TextRect(ClipRect(), x, y, text);
}

void TCanvas::TextRect(const TRect& r, int x, int y, std::string_view text) {
  Select();
  // Text here follows Font.Color and is transparent with a clear brush too, whereas DrawText uses
  // textColor_ and looks at bkTransparent_ alone.
  dc_.SetTextColor(Font.Color());
  dc_.SetBackColor(Brush.Color);
  dc_.SetTransparent(Brush.Clear || bkTransparent_);
  if (!pixels_) return;
  const TRect c = r.Offset(ox_, oy_).Intersect(Clip());
  if (c.Empty()) return;
  const platform::TextRect clip{c.Left, c.Top, c.Right, c.Bottom};
  dc_.DrawText(x + ox_, y + oy_, text, &clip);
  Changed();
}

int TCanvas::DrawText(std::string_view text, TRect& r, unsigned flags) {
  Select();
  const TextMetrics tm = dc_.Metrics();
  std::vector<std::string_view> lines;
  if (flags & DT_SINGLELINE) {
    lines.push_back(text);
  } else {
    size_t start = 0;
    // Stepping goes through CharNext rather than byte by byte; after a CRLF pair i rests on the
    // LF, so the pair counts as one break.
    for (size_t i = 0; i < text.size(); i = CharNext(text, i)) {
      if (text[i] == '\r' || text[i] == '\n') {
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
      }
    }
    // The rest is added even when empty, so empty text measures one line and a trailing break adds
    // another, unlike TStringList::SetText.
    lines.push_back(text.substr(std::min(start, text.size())));
  }
  const int lineH = tm.Height;
  const int height = lineH * static_cast<int>(lines.size());
  // Measuring moves only Right and Bottom, draws nothing, raises no event and works without a
  // bound surface.
  if (flags & DT_CALCRECT) {
    int w = 0;
    for (auto l : lines) w = std::max(w, dc_.TextExtent(l).cx);
    r.Right = r.Left + w;
    r.Bottom = r.Top + height;
    return height;
  }
  if (!pixels_) return height;
  dc_.SetTextColor(textColor_);
  dc_.SetBackColor(Brush.Color);
  dc_.SetTransparent(bkTransparent_);
  TRect c = Clip();
  // DT_NOCLIP lifts the limit of r only; the canvas clip still holds.
  if (!(flags & DT_NOCLIP)) c = c.Intersect(r.Offset(ox_, oy_));
  int y = r.Top;
  if (flags & DT_SINGLELINE) {
    // Vertical placement applies to single lines only, and centring wins over bottom: a 12-pixel
    // line in a 20-pixel box starts 4 below the top.
    if (flags & DT_VCENTER) y = r.Top + (r.Height() - lineH) / 2;
    else if (flags & DT_BOTTOM) y = r.Bottom - lineH;
  }
  if (!c.Empty()) {
    const platform::TextRect clip{c.Left, c.Top, c.Right, c.Bottom};
    for (auto l : lines) {
      int x = r.Left;
      // Each line is measured on its own, so lines of different lengths are centred or
      // right-aligned separately.
      if (flags & (DT_CENTER | DT_RIGHT)) {
        const int w = dc_.TextExtent(l).cx;
        x = (flags & DT_CENTER) ? r.Left + (r.Width() - w) / 2 : r.Right - w;
      }
      dc_.DrawText(x + ox_, y + oy_, l, &clip);
      y += lineH;
    }
  }
  Changed();
  return height;
}

TextSize TCanvas::TextExtent(std::string_view text) const {
  // Selecting first makes the measurement follow changes made to Font since the last drawing call.
  Select();
  return dc_.TextExtent(text);
}

TextMetrics TCanvas::GetTextMetrics() const {
  Select();
  return dc_.Metrics();
}

// ---- Formatting ----

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string FormatInt(std::string_view format, int value) {
  std::string out;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    // A lone '%' at the end has no conversion to read and is an error.
    if (++i >= format.size()) throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
    if (format[i] == '%') {
      out.push_back('%');
      continue;
    }
    bool left = false;
    if (format[i] == '-') left = true, ++i;
    // Digits are taken only while the number is below 1000, which keeps the int from overflowing.
    // A fifth digit, as in "%12345d", is then read as the conversion letter and throws.
    int width = 0, prec = -1;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && width < 1000) width = width * 10 + (format[i++] - '0');
    if (i < format.size() && format[i] == '.') {
      // A dot without digits means precision 0, which differs from no dot at all, kept as -1.
      prec = 0;
      ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9' && prec < 1000) prec = prec * 10 + (format[i++] - '0');
    }
    // There is one argument, so a second conversion throws; a format without any conversion
    // returns its text and ignores value.
    if (i >= format.size() || used) throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
    const char conv = format[i];
    if (conv != 'd' && conv != 'u' && conv != 'x' && conv != 'X')
      throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
    used = true;
    char spec[16];
    // The pattern is rebuilt from checked parts, so the caller's format never reaches snprintf as
    // one. "%-5d" becomes "%-*.*d" with width 5 and precision 1, and 42 prints as "42" and three
    // spaces.
    std::snprintf(spec, sizeof spec, "%%%s*.*%s", left ? "-" : "", conv == 'd' ? "d" : conv == 'u' ? "u" : conv == 'x' ? "x" : "X");
    char buf[2100];
    // A missing precision becomes 1, the C default for integers. The unsigned conversions print
    // the two's complement bits, so with a 32-bit int -1 gives ffffffff for 'x'.
    if (conv == 'd') std::snprintf(buf, sizeof buf, spec, width, prec < 0 ? 1 : prec, value);
    else std::snprintf(buf, sizeof buf, spec, width, prec < 0 ? 1 : prec, static_cast<unsigned>(value));
    out += buf;
  }
  return out;
}

}  // namespace platform::ui
