/*
 * Parses an animation block into cels, which place parts, and sequences, which hold commands, and
 * hands out pointers to both by index. Load reads the cels first and the sequences after them, and
 * moves a record into its list once its entries are whole. The lookups test each index, so a
 * caller gets null or a count of 0 for one outside the lists. Older block versions are widened to
 * the one layout in memory, so the lookups need not ask for the version.
 */
#include "graphics/Tanmr.h"

#include <cstdio>
#include <cstring>

#include "platform/Reader.h"

namespace {

// A name that fills its field has no NUL to stop at, so the copy ends one byte short: a 12-byte
// field gives at most 11.
std::string FieldName(const uint8_t* p, size_t field) {
  size_t max = field - 1;  // room for the NUL
  size_t n = 0;
  while (n < max && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

TAnm::TAnm() {
  AddSequence();
  AddCel();
}

// The count before the append gives the name and the count after it, less one, the result, so the
// second sequence is named "Untitled1" and returned as 1.
int TAnm::AddSequence() {
  char name[32];
  std::snprintf(name, sizeof name, "Untitled%d", GetSequenceCount());
  auto s = std::make_unique<tagANMSEQUENCE>();
  s->Name = name;
  tagANMCOMMAND stop;
  stop.Wait = 1;
  s->Commands.push_back(stop);
  Sequences.push_back(std::move(s));
  return GetSequenceCount() - 1;
}

int TAnm::AddCel() {
  auto c = std::make_unique<tagANMCEL>();
  c->Name = std::to_string(GetCelCount());
  Cels.push_back(std::move(c));
  return GetCelCount() - 1;
}

tagANMSEQUENCE* TAnm::GetSequence(int i) const {
  return i >= 0 && i < GetSequenceCount() ? Sequences[static_cast<size_t>(i)].get() : nullptr;
}

tagANMCEL* TAnm::GetCel(int i) const {
  return i >= 0 && i < GetCelCount() ? Cels[static_cast<size_t>(i)].get() : nullptr;
}

tagANMCOMMAND* TAnm::GetCommand(int seq, int step) const {
  tagANMSEQUENCE* s = GetSequence(seq);
  if (!s || step < 0 || step >= static_cast<int>(s->Commands.size())) return nullptr;
  return &s->Commands[static_cast<size_t>(step)];
}

tagANMCELPART* TAnm::GetCelPart(int cel, int n) const {
  tagANMCEL* c = GetCel(cel);
  if (!c || n < 0 || n >= static_cast<int>(c->Parts.size())) return nullptr;
  return &c->Parts[static_cast<size_t>(n)];
}

int TAnm::GetCommandCount(int seq) const {
  tagANMSEQUENCE* s = GetSequence(seq);
  return s ? static_cast<int>(s->Commands.size()) : 0;
}

int TAnm::GetCelPartCount(int cel) const {
  tagANMCEL* c = GetCel(cel);
  return c ? static_cast<int>(c->Parts.size()) : 0;
}

bool TAnm::Load(int handle) {
  // The file reader checks every record against the end of the file before it is read, so a
  // damaged count can never ask for more than the file holds.
  platform::Reader r = platform::Reader::FromFile(handle);
  uint8_t head[8];
  if (!r.Bytes(head, 8) || std::memcmp(head, "ANM", 3) != 0) return false;
  Version = static_cast<int8_t>(static_cast<uint8_t>(head[3] - 48));
  const int seqCount = Word(head + 6);
  // The old cels go here but the old sequences only after the last new cel, so a cut among the
  // cels leaves the earlier sequences beside them.
  ClearCels();

  r.Skip(2);
  const int celCount = r.U16();
  if (r.Failed()) return false;

  const size_t celRecord = Version >= 4 ? 32 : 16;
  for (int i = 0; i < celCount; ++i) {
    const uint8_t* rec = r.Take(celRecord);
    if (!rec) return false;
    auto cel = std::make_unique<tagANMCEL>();
    cel->Name = FieldName(rec + 4, celRecord - 4);
    const size_t parts = Word(rec + 2);
    // A cel without parts is valid: p stays null and the loop below does not run.
    const uint8_t* p = parts ? r.Take(parts * 8) : nullptr;
    if (parts && !p) return false;
    cel->Parts.resize(parts);
    for (size_t k = 0; k < parts; ++k, p += 8) {
      tagANMCELPART& cp = cel->Parts[k];
      cp.Part = Word(p);
      // Blocks before version 2 keep the part index in the high byte: 0x0500 becomes 5.
      if (Version < 2) cp.Part = static_cast<uint16_t>(cp.Part >> 8);
      cp.Unused = Word(p + 2);
      cp.DX = static_cast<int16_t>(Word(p + 4));
      cp.DY = static_cast<int16_t>(Word(p + 6));
    }
    Cels.push_back(std::move(cel));
  }

  ClearSequences();
  for (int i = 0; i < seqCount; ++i) {
    const uint8_t* rec = r.Take(32);
    if (!rec) return false;
    auto seq = std::make_unique<tagANMSEQUENCE>();
    seq->Name = FieldName(rec + 4, 28);
    const size_t count = Word(rec + 2);
    const uint8_t* p = count ? r.Take(count * 16) : nullptr;
    if (count && !p) return false;
    seq->Commands.resize(count);
    for (size_t k = 0; k < count; ++k, p += 16) {
      tagANMCOMMAND& c = seq->Commands[k];
      // Before version 3 Op and Param take one byte each, so Wait moves up to offset 2 and the
      // first three extras to 4, 6 and 8; the stride stays 16 bytes.
      if (Version >= 3) {
        c.Op = Word(p);
        c.Param = Word(p + 2);
        c.Wait = Word(p + 4);
        for (int e = 0; e < 5; ++e) c.Extra[e] = Word(p + 6 + 2 * e);
      } else {
        c.Op = p[0];
        c.Param = p[1];
        c.Wait = Word(p + 2);
        c.Extra[0] = Word(p + 4);
        c.Extra[1] = Word(p + 6);
        c.Extra[2] = Word(p + 8);
        c.Extra[3] = 0;
        c.Extra[4] = 0;
      }
    }
    Sequences.push_back(std::move(seq));
  }
  return true;
}
