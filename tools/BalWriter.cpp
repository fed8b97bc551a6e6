/*
 * Writes a sprite set as a 32-byte header, the ANM block and the DB0 block, optionally behind
 * filler bytes. Block offsets count from the start of the set and part offsets from the start of
 * the DB0 block, so the filler changes neither. Header and directory fields are reserved as zeros
 * and patched once the positions are known. Defects to parts are applied after the valid set is
 * complete, and the cut comes last.
 */
#include "tools/BalWriter.h"

#include "platform/Reader.h"

namespace tools {

namespace {

// Gives a digit for 0 to 9 only.
char Digit(int v) { return static_cast<char>('0' + v); }

void Anm(platform::Writer& w, const BalSet& s, bool badMagic) {
  w.Bytes(badMagic ? "ANX" : "ANM");
  w.U8(static_cast<uint8_t>(Digit(s.AnmVersion)));
  w.U16(0);
  w.U16(static_cast<uint16_t>(s.Sequences.size()));
  w.U16(0);
  w.U16(static_cast<uint16_t>(s.Cels.size()));
  const bool longCel = s.AnmVersion >= 4;
  for (const auto& c : s.Cels) {
    w.U16(0);
    w.U16(static_cast<uint16_t>(c.Parts.size()));
    // With the 4 bytes before it, the name makes a cel record of 32 bytes from version 4 on and 16
    // bytes below.
    w.FixedString(c.Name, longCel ? 28 : 12);
    for (const auto& p : c.Parts) {
      // Below version 2, part 3 is stored as 0x0300, and an index above 255 loses its upper bits.
      w.U16(s.AnmVersion < 2 ? static_cast<uint16_t>(p.Part << 8) : p.Part);
      w.U16(0);
      w.I16(p.DX);
      w.I16(p.DY);
    }
  }
  for (const auto& q : s.Sequences) {
    w.U16(0);
    w.U16(static_cast<uint16_t>(q.Commands.size()));
    w.FixedString(q.Name, 28);
    for (const auto& c : q.Commands) {
      // Both forms take 16 bytes. The older one keeps just the low bytes of Op and Param and the
      // first three Extra values.
      if (s.AnmVersion >= 3) {
        w.U16(c.Op);
        w.U16(c.Param);
        w.U16(c.Wait);
        for (uint16_t e : c.Extra) w.U16(e);
      } else {
        w.U8(static_cast<uint8_t>(c.Op));
        w.U8(static_cast<uint8_t>(c.Param));
        w.U16(c.Wait);
        w.U16(c.Extra[0]);
        w.U16(c.Extra[1]);
        w.U16(c.Extra[2]);
        w.Zeros(6);
      }
    }
  }
}

}  // namespace

std::vector<uint8_t> WriteBal(const BalSet& s, const BalOptions& o, BalLayout* layout) {
  BalLayout l;
  platform::Writer w;
  for (size_t i = 0; i < o.EmbedOffset; ++i) w.U8(0xEE);
  const size_t start = w.Pos();
  w.Bytes(o.BadBalMagic ? "BALX" : "BAL0");
  w.U32(0);
  const size_t anmAt = w.Pos();
  w.U32(0);
  w.U32(0);
  const size_t dbAt = w.Pos();
  w.U32(0);
  w.Zeros(12);

  l.AnmOffset = w.Pos() - start;
  w.PatchU32(anmAt, static_cast<uint32_t>(l.AnmOffset));
  Anm(w, s, o.BadAnmMagic);

  l.DbOffset = w.Pos() - start;
  w.PatchU32(dbAt, static_cast<uint32_t>(l.DbOffset));
  const size_t db = w.Pos();
  w.Bytes(o.BadDbMagic ? "DBX" : "DB0");
  w.U8(static_cast<uint8_t>(Digit(s.DbVersion)));
  w.U32(0);
  const size_t n = s.Parts.size();
  w.U32(o.PartCount ? *o.PartCount : static_cast<uint32_t>(n));
  w.U32(0);
  const size_t entrySize = s.DbVersion == 0 ? 16 : 32;
  const size_t dirAt = w.Pos();
  // One entry more than there are parts: the last holds the end of the data, so the difference
  // between neighbouring offsets is a record's size. Two parts with 32-byte entries put the first
  // record at 16 + 96 = 112 from the block's start.
  w.Zeros((n + 1) * entrySize);
  l.DataOffset = w.Pos() - start;
  for (size_t i = 0; i < n; ++i) {
    const BalPart& p = s.Parts[i];
    const size_t e = dirAt + i * entrySize;
    w.PatchU16(e, static_cast<uint16_t>(p.DX));
    w.PatchU16(e + 2, static_cast<uint16_t>(p.DY));
    w.PatchU16(e + 4, p.HasImage ? 1 : 0);
    w.PatchU16(e + 10, p.Flags);
    const size_t off = w.Pos() - db;
    l.PartOffsets.push_back(off);
    w.PatchU32(e + 12, static_cast<uint32_t>(off));
    // A part without an image adds no bytes, so it shares its offset with the next entry.
    if (p.HasImage) w.Bytes(p.Record.data(), p.Record.size());
  }
  w.PatchU32(dirAt + n * entrySize + 12, o.EndOffset ? *o.EndOffset : static_cast<uint32_t>(w.Pos() - db));
  for (const auto& patch : o.Patches) {
    // Uses the real record position, whatever offset the directory is given below. An unknown part
    // or a byte beyond the buffer makes at() throw, but a patch may run on into the next record.
    const size_t at = db + l.PartOffsets.at(static_cast<size_t>(patch.Part)) + patch.At;
    for (size_t k = 0; k < patch.Bytes.size(); ++k) w.Data().at(at + k) = patch.Bytes[k];
  }
  if (o.PartOffset) w.PatchU32(dirAt + static_cast<size_t>(o.PartOffset->Part) * entrySize + 12, o.PartOffset->Value);

  std::vector<uint8_t> out = std::move(w.Data());
  // The length leaves out the filler: 100 filler bytes and a cut to 40 give 140 bytes.
  if (o.TruncateTo && o.TruncateTo < out.size() - start) out.resize(start + o.TruncateTo);
  if (layout) *layout = l;
  return out;
}

bool SaveBal(const std::string& path, const BalSet& set, const BalOptions& options) {
  platform::Writer w;
  auto bytes = WriteBal(set, options);
  w.Bytes(bytes.data(), bytes.size());
  return w.SaveToFile(path);
}

}  // namespace tools
