/*
 * Loads a sprite set from an open file and owns its two halves for as long as the set lives. Load
 * checks the header, passes the handle to each half at that half's own offset, then takes the
 * counts and names from the animation half. Release destroys the set, and with it both halves,
 * once its count reaches zero.
 */
#include <cstring>

#include "graphics/Bal.h"
#include "graphics/Tanmr.h"
#include "graphics/Tdbl.h"
#include "platform/Files.h"
#include "platform/Reader.h"

TBal::TBal() : Dbl(new TDBL), Anm(new TAnm) {}

TBal::~TBal() {
  delete Anm;
  delete Dbl;
}

void TBal::Release() {
  if (--RefCount <= 0) delete this;
}

bool TBal::Load(int handle) {
  const int64_t start = platform::FileTell(handle);
  platform::Reader r = platform::Reader::FromFile(handle, 32);
  uint8_t head[32];
  if (start < 0 || !r.Bytes(head, 32) || std::memcmp(head, "BAL0", 4) != 0) {
    platform::FileClose(handle);
    return false;
  }
  // Both offsets count from the set's own start, so a set may lie inside a larger file.
  platform::Reader h(head, sizeof head);
  h.Seek(8);
  const int32_t anmOffset = h.I32();
  h.Seek(16);
  const int32_t dbOffset = h.I32();

  // A block whose offset lands before the file's start is not read at all.
  if (start + anmOffset >= 0 && platform::FileSeek(handle, start + anmOffset, platform::soBeginning) >= 0)
    Anm->Load(handle);
  if (start + dbOffset >= 0 && platform::FileSeek(handle, start + dbOffset, platform::soBeginning) >= 0)
    Dbl->Load(handle);
  platform::FileClose(handle);

  CelCount = Anm->GetCelCount();
  SeqCount = Anm->GetSequenceCount();
  CelNames.Clear();
  for (const auto& c : Anm->Cels) CelNames.Add(c->Name);
  SeqNames.Clear();
  for (const auto& s : Anm->Sequences) SeqNames.Add(s->Name);
  return true;
}
