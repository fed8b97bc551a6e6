#include "tools/MbfWriter.h"

#include <algorithm>

#include "platform/Reader.h"

namespace tools {

std::vector<uint8_t> MbfNameRecord(const std::string& name) {
  const size_t n = std::min<size_t>(name.size(), 124);
  std::vector<uint8_t> rec(n + 3, 0);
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
  w.I32(o.Count ? *o.Count : static_cast<int32_t>(entries.size()));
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

}  // namespace tools
