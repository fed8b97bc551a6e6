/*
 * Serialises image packs into one byte buffer, to be kept in memory or saved. A pack grows
 * strictly front to back: filler, a 32-byte header, the name records, an optional base record,
 * then the entry records in the same order as their names. The total size is known only at the
 * end, so its header slot is patched afterwards. The solid-colour helpers supply finished records,
 * and the command bar's pack is built from them.
 */
#include "tools/MbfWriter.h"

#include <algorithm>

#include "platform/Reader.h"
#include "tools/BitmapWriter.h"

namespace tools {

std::vector<uint8_t> MbfNameRecord(const std::string& name) {
  const size_t n = std::min<size_t>(name.size(), 124);
  std::vector<uint8_t> rec(n + 3, 0);
  // The length counts itself, the zero after it and the closing NUL: "N_SKIP" gives 6 + 3 = 9. The
  // cap of 124 keeps it within 127.
  rec[0] = static_cast<uint8_t>(n + 3);
  for (size_t i = 0; i < n; ++i) rec[2 + i] = static_cast<uint8_t>(name[i]);
  return rec;
}

std::vector<uint8_t> WriteMbf(const std::vector<MbfEntry>& entries, const MbfOptions& o) {
  std::vector<uint8_t> names;
  if (o.NameArea) {
    names = *o.NameArea;
  } else {
    if (o.Base) {
      auto r = MbfNameRecord(o.BaseName);
      names.insert(names.end(), r.begin(), r.end());
    }
    for (const auto& e : entries) {
      auto r = MbfNameRecord(e.Name);
      names.insert(names.end(), r.begin(), r.end());
    }
  }

  platform::Writer w;
  for (size_t i = 0; i < o.EmbedOffset; ++i) w.U8(0xEE);
  const size_t start = w.Pos();
  w.Bytes(o.BadMagic ? "MBFX" : "MBF0");
  // The base image is not counted here; only the flag below announces it.
  w.I32(o.Count ? *o.Count : static_cast<int32_t>(entries.size()));
  // Relative to the pack's start, not the file's. A base named "base" and no entries give 32 + 7 =
  // 39.
  w.I32(o.FirstRecord ? *o.FirstRecord : static_cast<int32_t>(32 + names.size()));
  w.U32(o.Base ? 1 : 0);
  const size_t totalAt = w.Pos();
  w.U32(0);
  w.Zeros(12);
  w.Bytes(names.data(), names.size());
  if (o.Base) w.Bytes(o.Base->data(), o.Base->size());
  for (const auto& e : entries) w.Bytes(e.Record.data(), e.Record.size());
  const size_t size = w.Pos() - start;
  w.PatchU32(totalAt, o.TotalSize ? *o.TotalSize : static_cast<uint32_t>(size));
  std::vector<uint8_t> out = std::move(w.Data());
  // The header was patched before this cut, so a truncated pack still announces its full size.
  if (o.TruncateTo && o.TruncateTo < size) out.resize(start + o.TruncateTo);
  out.insert(out.end(), o.Trailer, 0xEE);
  return out;
}

bool SaveMbf(const std::string& path, const std::vector<MbfEntry>& entries, const MbfOptions& options) {
  platform::Writer w;
  auto bytes = WriteMbf(entries, options);
  w.Bytes(bytes.data(), bytes.size());
  return w.SaveToFile(path);
}

std::vector<uint8_t> SolidRecord(int width, int height, int x, int y, uint32_t rgb, int bits, uint8_t alpha) {
  BitmapImage im = MakeImage(width, height, bits == 32 ? 32 : 24);
  im.offsetX = x;
  im.offsetY = y;
  // Set takes blue first, hence the low byte of 0xRRGGBB leads.
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      im.Set(col, row, static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16), alpha);
  return BitmapRecord(im);
}

MbfEntry SolidEntry(const std::string& name, int width, int height, int x, int y, uint32_t rgb, int bits,
                    uint8_t alpha) {
  return {name, SolidRecord(width, height, x, y, rgb, bits, alpha)};
}

std::vector<MbfEntry> CommandBarEntries() {
  using L = CommandBarLayout;
  static const char* const kKeys[] = {"QSAVE", "QLOAD", "SKIP", "VREP", "REW"};
  std::vector<MbfEntry> e;
  for (int i = 0; i < 5; ++i) {
    const int x = L::kLeft + L::kStep * i;
    e.push_back(SolidEntry(std::string("N_") + kKeys[i], L::kWidth, L::kHeight, x, L::kTop, L::Normal(i)));
    e.push_back(SolidEntry(std::string("F_") + kKeys[i], L::kWidth, L::kHeight, x, L::kTop, L::Focused(i)));
    e.push_back(SolidEntry(std::string("S_") + kKeys[i], L::kWidth, L::kHeight, x, L::kTop, L::Checked(i)));
  }
  return e;
}

}  // namespace tools
