/*
 * Builds each container in memory as a header, a directory of fixed-size entries, then the data in
 * directory order. The directory is written first, so its offsets are worked out ahead from the
 * item count and the data sizes. An override changes just the field it replaces, while the layout
 * handed back keeps the places where the data really went. The cut comes last and changes neither
 * offsets nor layout.
 */
#include "tools/ArchiveWriter.h"

#include <cstring>

#include "platform/Reader.h"

namespace tools {

namespace {

// A length of 0, or one not below the current size, leaves the bytes alone, so this never pads.
void Cut(std::vector<uint8_t>& bytes, size_t to) {
  if (to && to < bytes.size()) bytes.resize(to);
}

std::vector<uint8_t> WritePack(const std::vector<PackItem>& items, const PackOptions& o, size_t countAt,
                               PackLayout* layout) {
  platform::Writer w;
  w.Zeros(16);
  w.PatchU32(countAt, o.Count.value_or(static_cast<uint32_t>(items.size())));
  // Data starts after the header and 32 bytes per entry: two items of 10 and 5 bytes get the
  // offsets 80 and 90.
  uint32_t at = static_cast<uint32_t>(16 + 32 * items.size());
  std::vector<uint32_t> offsets;
  for (const auto& it : items) {
    w.FixedString(it.Name, 28);
    w.U32(it.Offset.value_or(at));
    offsets.push_back(at);
    at += static_cast<uint32_t>(it.Data.size());
  }
  for (const auto& it : items) w.Bytes(it.Data.data(), it.Data.size());
  if (layout) layout->Offsets = offsets;
  std::vector<uint8_t> out = std::move(w.Data());
  Cut(out, o.TruncateTo);
  return out;
}

}  // namespace

std::vector<uint8_t> WriteArc(const std::vector<ArcMember>& members, const ArcOptions& o, ArcLayout* layout) {
  platform::Writer w;
  w.Bytes(o.BadMagic ? "ARCX" : "ARC0");
  w.Zeros(4);
  w.U16(o.Count.value_or(static_cast<uint16_t>(members.size())));
  w.Zeros(6);
  uint32_t at = static_cast<uint32_t>(16 + 32 * members.size());
  std::vector<uint32_t> offsets;
  for (const auto& m : members) {
    w.U32(m.Offset.value_or(at));
    w.U32(m.Size.value_or(static_cast<uint32_t>(m.Data.size())));
    w.Zeros(4);
    w.FixedString(m.Name, 20);
    offsets.push_back(at);
    // The gap follows the last member too: sizes 10 and 5 with a gap of 4 give offsets 80 and 94
    // and a file of 103 bytes.
    at += static_cast<uint32_t>(m.Data.size()) + o.Gap;
  }
  for (const auto& m : members) {
    w.Bytes(m.Data.data(), m.Data.size());
    w.Zeros(o.Gap);
  }
  if (layout) layout->Offsets = offsets;
  std::vector<uint8_t> out = std::move(w.Data());
  Cut(out, o.TruncateTo);
  return out;
}

bool SaveArc(std::string_view path, const std::vector<ArcMember>& members, const ArcOptions& options) {
  platform::Writer w;
  auto bytes = WriteArc(members, options);
  w.Bytes(bytes.data(), bytes.size());
  return w.SaveToFile(path);
}

std::vector<uint8_t> WriteBmx(const std::vector<PackItem>& pictures, const PackOptions& o, PackLayout* layout) {
  return WritePack(pictures, o, 4, layout);
}

std::vector<uint8_t> WriteWrc(const std::vector<PackItem>& effects, const PackOptions& o, PackLayout* layout) {
  return WritePack(effects, o, 8, layout);
}

VoiceKey MakeVoiceKey(std::string_view four, int16_t a, int16_t b, int16_t c) {
  // Starts as zeros, so a prefix shorter than four characters is zero-filled and the numbers still
  // begin at byte 4.
  VoiceKey k{};
  for (size_t i = 0; i < 4 && i < four.size(); ++i) k[i] = static_cast<uint8_t>(four[i]);
  const int16_t n[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    // Low byte first: 258 is stored as 02 01 and -2 as FE FF.
    k[4 + 2 * i] = static_cast<uint8_t>(n[i]);
    k[5 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(n[i]) >> 8);
  }
  return k;
}

std::vector<uint8_t> WriteVpk(const std::vector<VoiceItem>& voices, const VpkOptions& o, PackLayout* layout) {
  platform::Writer w;
  w.Zeros(32);
  const uint32_t count = static_cast<uint32_t>(voices.size());
  w.PatchU32(8, o.Count.value_or(count));
  // The default follows the real number of voices, even when the header count is overridden.
  w.PatchU32(12, o.IndexSize.value_or(count * 20));
  uint32_t at = 32 + 20 * count;
  std::vector<uint32_t> offsets;
  for (const auto& v : voices) {
    w.Bytes(v.Key.data(), v.Key.size());
    w.Zeros(2);
    w.U32(v.Offset.value_or(at));
    w.Zeros(4);
    offsets.push_back(at);
    at += static_cast<uint32_t>(v.Data.size());
  }
  for (const auto& v : voices) w.Bytes(v.Data.data(), v.Data.size());
  if (layout) layout->Offsets = offsets;
  std::vector<uint8_t> out = std::move(w.Data());
  Cut(out, o.TruncateTo);
  return out;
}

}  // namespace tools
