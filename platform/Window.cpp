#include "platform/Window.h"

#include <algorithm>

#include "platform/Reader.h"

namespace platform {

PresentTarget::PresentTarget(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      frame_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3, 0) {}

void PresentTarget::Blit(int x, int y, int w, int h, const SurfaceView& src, int sx, int sy) {
  if (!src.bits || src.width <= 0 || src.height <= 0) return;
  // Clip against the picture, then against the target (in 64 bits: callers' values are not trusted).
  int64_t X = x, Y = y, W = w, H = h, SX = sx, SY = sy;
  if (SX < 0) { X -= SX; W += SX; SX = 0; }
  if (SY < 0) { Y -= SY; H += SY; SY = 0; }
  W = std::min<int64_t>(W, src.width - SX);
  H = std::min<int64_t>(H, src.height - SY);
  if (X < 0) { SX -= X; W += X; X = 0; }
  if (Y < 0) { SY -= Y; H += Y; Y = 0; }
  W = std::min<int64_t>(W, width_ - X);
  H = std::min<int64_t>(H, height_ - Y);
  if (W <= 0 || H <= 0) return;
  x = static_cast<int>(X), y = static_cast<int>(Y), w = static_cast<int>(W), h = static_cast<int>(H);
  sx = static_cast<int>(SX), sy = static_cast<int>(SY);
  const int bpp = src.bytesPerPixel;
  for (int row = 0; row < h; ++row) {
    const uint8_t* s = src.bits + static_cast<ptrdiff_t>(src.pitch) * (src.height - 1 - (sy + row)) +
                       static_cast<ptrdiff_t>(sx) * bpp;
    uint8_t* d = frame_.data() + (static_cast<size_t>(y + row) * width_ + x) * 3;
    for (int i = 0; i < w; ++i, s += bpp, d += 3) {
      if (bpp >= 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      } else if (bpp == 2) {
        const unsigned v = s[0] | s[1] << 8;
        const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        d[0] = static_cast<uint8_t>(r << 3 | r >> 2);
        d[1] = static_cast<uint8_t>(g << 3 | g >> 2);
        d[2] = static_cast<uint8_t>(b << 3 | b >> 2);
      } else if (src.palette) {
        const uint8_t* e = src.palette + s[0] * 4;
        d[0] = e[2];
        d[1] = e[1];
        d[2] = e[0];
      } else {
        d[0] = d[1] = d[2] = s[0];
      }
    }
  }
  presented_.push_back(PresentRect{x, y, w, h});
}

void PresentTarget::SetBits(const SurfaceView& src) { Blit(0, 0, src.width, src.height, src, 0, 0); }

uint32_t PresentTarget::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* p = frame_.data() + (static_cast<size_t>(y) * width_ + x) * 3;
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

bool PresentTarget::WritePNG(std::string_view name) const {
  Writer w;
  std::vector<uint8_t> png = EncodePNG(frame_.data(), width_, height_);
  w.Bytes(png.data(), png.size());
  return w.SaveToFile(name);
}

namespace {

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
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
  PutBE32(out, static_cast<uint32_t>(data.size()));
  size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBE32(out, Crc32(out.data() + at, data.size() + 4));
}

}  // namespace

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
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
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
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBE32(z, b << 16 | a);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

}  // namespace platform
