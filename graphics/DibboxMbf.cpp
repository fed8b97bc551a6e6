#include <cstring>

#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "platform/Reader.h"
#include "platform/Text.h"

namespace {

// A record is at least its file header and a 40-byte info header.
constexpr uint32_t kMinRecord = 14 + 40;

// Splits the name area into count records. False when a record is malformed: a length below
// 3 or running past the area, or a name without its NUL inside its record.
bool ParseNames(const std::vector<uint8_t>& area, size_t count, std::vector<std::string>& names) {
  size_t pos = 0;
  names.clear();
  for (size_t i = 0; i < count; ++i) {
    if (area.size() < 3 || pos > area.size() - 3) return false;
    const int len = static_cast<int8_t>(area[pos]);
    if (len < 3 || pos + static_cast<size_t>(len) > area.size()) return false;
    const uint8_t* name = area.data() + pos + 2;
    const void* nul = std::memchr(name, 0, static_cast<size_t>(len) - 2);
    if (!nul) return false;
    names.emplace_back(reinterpret_cast<const char*>(name), static_cast<const uint8_t*>(nul) - name);
    pos += static_cast<size_t>(len);
  }
  return true;
}

}  // namespace

TMBF::~TMBF() { Clear(); }

void TMBF::Clear() {
  Entries.clear();
  delete Base;
  Base = nullptr;
}

void TMBF::Load(const std::string& path, int handle) {
  Path = path;
  for (int& s : Slots) s = -1;

  // The reader is bounded by the end of the file, so nothing read here can outrun it.
  const int64_t start = platform::FileTell(handle);
  platform::Reader r = platform::Reader::FromFile(handle);
  tagMBFHEADER h;
  r.Bytes(h.Magic, 4);
  h.Count = r.I32();
  h.FirstRecord = r.I32();
  h.Flags = r.U32();
  h.TotalSize = r.U32();
  r.Skip(12);
  if (r.Failed() || std::memcmp(h.Magic, "MBF0", 4) != 0) {
    platform::FileClose(handle);
    return;
  }
  if (h.TotalSize >= LazyThreshold && !WholeOnly) Lazy = true;
  Clear();

  const bool hasBase = (h.Flags & 1) != 0;
  std::vector<uint8_t> area;
  std::vector<std::string> names;
  // Each name record takes at least 3 bytes, which bounds the count by the area's length.
  const bool sound = h.Count >= 0 && h.FirstRecord >= 32 &&
                     static_cast<uint64_t>(h.FirstRecord - 32) <= r.Remaining() &&
                     (area = r.Bytes(static_cast<size_t>(h.FirstRecord - 32)), r.Ok()) &&
                     ParseNames(area, static_cast<size_t>(h.Count) + (hasBase ? 1 : 0), names);
  if (!sound) {
    platform::FileClose(handle);
    CachedCount = 0;
    return;
  }
  if (hasBase) names.erase(names.begin());
  // The records follow wherever the name area ended.
  platform::FileSeek(handle, start + static_cast<int64_t>(r.Pos()), platform::soBeginning);

  if (hasBase) {
    Base = new TDIBUnit;
    Base->LoadFromHandle(handle);
  }
  bool lost = false;  // on demand: a record header that cannot be trusted hides the rest
  for (size_t j = 0; j < names.size(); ++j) {
    auto e = std::make_unique<tagUNITCASH>();
    e->Index = static_cast<int>(j);
    e->Offset = platform::FileTell(handle);
    e->Name = names[j];
    if (Lazy) {
      platform::Reader rec = platform::Reader::FromFile(handle, 14);
      rec.Skip(2);
      const uint32_t size = rec.U32();
      if (lost || rec.Failed() || size < kMinRecord ||
          platform::FileSeek(handle, e->Offset + size, platform::soBeginning) < 0) {
        lost = true;
        e->Offset = -1;
      }
    } else {
      auto unit = std::make_shared<TDIBUnit>();
      unit->LoadFromHandle(handle);
      unit->Name = e->Name;
      e->Unit = std::move(unit);
    }
    Entries.push_back(std::move(e));
  }
  platform::FileClose(handle);
  CachedCount = 0;
}

std::shared_ptr<TDIBUnit> TMBF::GetUnit(int index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  return FetchUnit(index, Entries[static_cast<size_t>(index)].get());
}

std::shared_ptr<TDIBUnit> TMBF::FindUnit(std::string_view name) {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i]->Name == name) return FetchUnit(static_cast<int>(i), Entries[i].get());
  return nullptr;
}

std::shared_ptr<TDIBUnit> TMBF::FetchUnit(int index, tagUNITCASH* entry) {
  if (!Lazy) return entry->Unit;
  if (entry->Unit) {
    ++entry->UseCount;
    for (int i = 0; i < 4; ++i) {
      if (Slots[i] == index) {
        std::swap(Slots[0], Slots[i]);
        break;
      }
    }
    return entry->Unit;
  }

  auto unit = std::make_shared<TDIBUnit>();
  if (entry->Offset >= 0) {
    const int f = platform::FileOpen(Path, platform::fmOpenRead);
    if (f >= 0) {
      if (platform::FileSeek(f, entry->Offset, platform::soBeginning) == entry->Offset)
        unit->LoadFromHandleAndClose(f);
      else
        platform::FileClose(f);
    }
  }
  unit->Name = entry->Name;
  entry->Unit = unit;
  entry->UseCount = 1;
  if (CachedCount == 4) {
    tagUNITCASH* victim = Entries[static_cast<size_t>(Slots[3])].get();
    Slots[3] = index;
    // Only the pack's reference goes; a caller still holding the surface keeps it alive.
    victim->Unit.reset();
    victim->UseCount = 0;
  } else {
    Slots[CachedCount++] = index;
  }
  return unit;
}

// ---- The pack registry of TDIBBox ----

TMBF* TDIBBox::LoadMBF(const std::string& path, int handle, const std::string& tag) {
  auto* pack = new TMBF;
  pack->Load(path, handle);
  pack->Tag = tag;
  Packs.Items.push_back(pack);
  return pack;
}

TMBF* TDIBBox::FindMBF(std::string_view tag) const {
  for (TMBF* p : Packs.Items)
    if (platform::AnsiSameText(p->Tag, tag)) return p;
  return nullptr;
}

void TDIBBox::DeleteMBF(TMBF* pack) {
  for (size_t i = 0; i < Packs.Items.size(); ++i) {
    if (Packs.Items[i] == pack) {
      Packs.Items.erase(Packs.Items.begin() + static_cast<std::ptrdiff_t>(i));
      delete pack;
      return;
    }
  }
}
