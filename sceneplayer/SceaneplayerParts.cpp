// Overlays: cels, animations and pack images of the 'P' record, faces, the speaker's name plate
// of the '%' record, and the click and page cursors.
#include <algorithm>
#include <cstring>

#include "graphics/Bal.h"
#include "platform/Reader.h"
#include "sceneplayer/Sceaneplayer.h"

namespace {

constexpr char kNames[] = "NAMES";
constexpr char kFaces[] = "FACES";
constexpr char kCursor[] = "CURSOR";
constexpr char kClearPlate[] = "\x83\x4e\x83\x8a\x83\x41";              // クリア
constexpr char kOpenBracket[] = "\x81\x79";                             // 【
constexpr char kCloseBracket[] = "\x81\x7a";                            // 】
constexpr char kClickSeq[] = "\x83\x4e\x83\x8a\x83\x62\x83\x4e";        // クリック
constexpr char kPageSeq[] = "\x83\x79\x81\x5b\x83\x57\x91\x97\x82\xe8";  // ページ送り

enum : int16_t { kCel = 0, kImage = 1, kAnimation = 2 };

// What a name field keeps of a name.
template <size_t N>
std::string Kept(const char (&)[N], const std::string& s) {
  char field[N];
  SetStateString(field, s);
  return StateString(field);
}

// The text of a 'P' record: an optional "-", then owner and item split at the last dot.
struct PartsText {
  bool remove = false;
  bool hasDot = false;
  std::string whole, owner, item;
};

PartsText SplitParts(std::string text) {
  PartsText t;
  if (!text.empty() && text[0] == '-') {
    t.remove = true;
    text.erase(0, 1);
  }
  t.whole = text;
  size_t dot = text.rfind('.');
  t.hasDot = dot != std::string::npos;
  t.owner = t.hasDot ? text.substr(0, dot) : text;
  t.item = t.hasDot ? text.substr(dot + 1) : std::string();
  return t;
}

}  // namespace

void TSceanePlayer::PartsCommand(const uint8_t* rec) {
  if (rec[0] <= 3 || !Box) return;
  platform::Reader r(rec, kRecordBufferSize);
  r.Seek(2);
  const uint8_t kind = r.U8();
  const uint8_t option = r.U8();
  const std::string text = r.FixedString(r.Remaining());
  switch (kind) {
    case 'O': PartsCel(text); break;
    case 'A': PartsAnim(text); break;
    case 'M': PartsImage(text, option); break;
    case 'F': SetFace(text); break;
    default: break;
  }
}

// Appends an overlay record; false when the block has no room left, and the overlay is then
// refused.
static bool AddPartsRecord(tagSCENESTATE& state, const std::string& owner, const std::string& item, int16_t kind) {
  const int n = state.PartsCount;
  if (n < 0 || n >= kPartsRecords) return false;
  tagPARTSDATA& p = state.Parts[n];
  SetStateString(p.Owner, owner);
  SetStateString(p.Item, item);
  p.X = p.Y = 0;
  p.Kind = kind;
  state.PartsCount = n + 1;
  return true;
}

// Sets are found among those registered with the engine, and the player registers none, as
// the game always did: in the game a cel, like the cursor pair below, finds no set and shows
// nothing, and each animation reads its own set.
void TSceanePlayer::PartsCel(const std::string& text) {
  const PartsText t = SplitParts(text);
  TBal* set = Box->FindBal(t.owner);
  if (!set) return;
  if (t.remove) {
    Box->RestoreBalCel(Box->Screen, Bg, set, t.item, 0, 0);
    Dirty = true;
    return;
  }
  if (!AddPartsRecord(SceneState, t.owner, t.item, kCel)) return;
  Box->DrawBalCel(Box->Screen, set, t.item, 0, 0);
  Dirty = true;
}

void TSceanePlayer::PartsAnim(const std::string& text) {
  const PartsText t = SplitParts(text);
  if (!t.hasDot) return;
  const bool room = SceneState.PartsCount >= 0 && SceneState.PartsCount < kPartsRecords;
  // "-" only looks the set and its sequence up.
  if (!StartAnimation(t.owner, t.item, room && !t.remove)) return;
  AddPartsRecord(SceneState, t.owner, t.item, kAnimation);
}

// A set that is not registered is read from its archive member; the animation then holds the
// only reference, so freeing the animation frees the set, and a set no animation took is
// released at once.
SOANM* TSceanePlayer::StartAnimation(const std::string& owner, const std::string& sequence, bool start) {
  if (!Box) return nullptr;
  TBal* set = Box->FindBal(owner);
  TBal* made = nullptr;
  if (!set) {
    auto open = OnOpenFile;
    if (!open) return nullptr;
    int handle = open(owner + ".bal", nullptr);
    if (handle < 0) return nullptr;
    made = set = new TBal;
    set->Load(handle);
  }
  const int seq = set->IndexOfSeq(sequence);
  if (seq < 0 || !start) {
    if (made) made->Release();
    return nullptr;
  }
  auto* anim = new SOANM;
  anim->SetBal(set);
  if (made) made->Release();
  anim->SetName(owner + "." + sequence);
  anim->Sequence = seq;
  anim->Step = 0;
  anim->Wait = -1;  // runs its first command at the next animation step
  anim->X = anim->Y = 0;
  Animations.push_back(anim);
  return anim;
}

void TSceanePlayer::RedrawParts() {
  if (!Box) return;
  const int n = std::clamp(SceneState.PartsCount, 0, kPartsRecords);
  for (int i = 0; i < n; ++i) {
    const tagPARTSDATA& p = SceneState.Parts[i];
    const std::string owner = StateString(p.Owner), item = StateString(p.Item);
    if (p.Kind == kCel) {
      if (TBal* set = Box->FindBal(owner)) Box->DrawBalCel(Box->Screen, set, item, 0, 0);
    } else if (p.Kind == kImage) {
      if (TMBF* pack = Box->FindMBF(owner))
        if (auto image = pack->FindUnit(item)) Box->Put(Box->Screen, image.get(), image->OffsetX, image->OffsetY);
    } else if (p.Kind == kAnimation) {
      StartAnimation(owner, item, true);
    }
  }
  Dirty = true;
}

void TSceanePlayer::PartsImage(const std::string& text, uint8_t option) {
  if (!Bg) return;
  if (text.empty()) {
    const int n = SceneState.PartsCount;
    if (n < 1 || n > kPartsRecords || SceneState.Parts[n - 1].Kind != kImage) return;
    const tagPARTSDATA& last = SceneState.Parts[n - 1];
    SceneState.PartsCount = n - 1;
    if (TMBF* pack = Box->FindMBF(StateString(last.Owner)))
      if (auto image = pack->FindUnit(StateString(last.Item)))
        Box->RestoreRect(Box->Screen, Bg, image.get(), image->OffsetX, image->OffsetY);
    return;
  }
  const PartsText t = SplitParts(text);
  TMBF* pack = Box->FindMBF(t.owner);
  if (!pack) return;
  std::shared_ptr<TDIBUnit> image = pack->FindUnit(t.item);
  if (!image) return;
  if (t.remove) {
    Box->RestoreRect(Box->Screen, Bg, image.get(), image->OffsetX, image->OffsetY);
    const int n = std::min(SceneState.PartsCount, kPartsRecords);
    for (int i = 0; i < n; ++i) {
      const tagPARTSDATA& p = SceneState.Parts[i];
      if (p.Kind != kImage || StateString(p.Item) != Kept(p.Item, t.item) || StateString(p.Owner) != Kept(p.Owner, t.owner))
        continue;
      std::memmove(&SceneState.Parts[i], &SceneState.Parts[i + 1], sizeof(tagPARTSDATA) * static_cast<size_t>(n - 1 - i));
      SceneState.PartsCount = n - 1;
      break;
    }
    return;
  }
  if (option == 0) {
    if (!AddPartsRecord(SceneState, t.owner, t.item, kImage)) return;
    Box->Put(Box->Screen, image.get(), image->OffsetX, image->OffsetY);
  } else if (option == 'H') {
    // Wiped in, and kept by no record: a load does not bring it back.
    WipeImage = image;
    WipeFront = 0;
    WipeKind = 'H';
    EffectReturnState = State;
    State = psWipe;
  }
}

void TSceanePlayer::EraseFace(tagTXTLAYOUT* layout) {
  if (!layout) return;
  const size_t at = static_cast<size_t>(layout->Index);
  // Only a face this player put there and still holds is drawn over.
  if (layout->Face && layout->Index >= 0 && at < ShownFaces.size() && ShownFaces[at].get() == layout->Face) {
    TDIBUnit* face = layout->Face;
    if (Box && Bg) Box->RestoreRect(Box->Screen, Bg, face, face->OffsetX, face->OffsetY);
  }
  layout->Face = nullptr;
  if (layout->Index >= 0 && at < ShownFaces.size()) ShownFaces[at].reset();
  if (tagWINDOWDATA* w = CurrentWindowData()) std::memset(w->Face, 0, sizeof w->Face);
}

void TSceanePlayer::SetFace(const std::string& name) {
  tagTXTLAYOUT* layout = CurrentLayout;
  if (!layout || NovelWindow) return;
  EraseFace(layout);
  if (name.empty()) return;
  TMBF* pack = Box->FindMBF(kFaces);
  if (!pack) return;
  std::shared_ptr<TDIBUnit> face = pack->FindUnit(name);
  if (!face) return;
  Box->Put(Box->Screen, face.get(), face->OffsetX, face->OffsetY);
  layout->Face = face.get();
  if (layout->Index >= 0) {
    const size_t at = static_cast<size_t>(layout->Index);
    if (ShownFaces.size() <= at) ShownFaces.resize(at + 1);
    ShownFaces[at] = std::move(face);
  }
  if (tagWINDOWDATA* w = CurrentWindowData()) SetStateString(w->Face, name);
}

TMBF* TSceanePlayer::FindNamesPack() {
  // Looked up at each use: the pack may have been released since the last one.
  NamesPack = Box ? Box->FindMBF(kNames) : nullptr;
  if (!NamesPack) PlateImage.reset();
  return NamesPack;
}

// The plate of the current window's speaker: the empty plate for no speaker, composed over the
// background; else the plate named like the speaker, when the pack has one.
void TSceanePlayer::DrawNamePlate() {
  tagTXTLAYOUT* layout = CurrentLayout;
  TMBF* pack = FindNamesPack();
  if (!layout || !pack || !Box) return;
  if (layout->Speaker.empty()) {
    if (auto plate = pack->FindUnit(kClearPlate))
      if (Bg) Box->Compose(Box->Screen, Bg, plate.get(), plate->OffsetX, plate->OffsetY);
    return;
  }
  PlateImage = pack->FindUnit(layout->Speaker);
  if (PlateImage) Box->Put(Box->Screen, PlateImage.get(), PlateImage->OffsetX, PlateImage->OffsetY);
}

void TSceanePlayer::SetSpeaker(const uint8_t* rec) {
  tagTXTLAYOUT* layout = CurrentLayout;
  if (!layout || !Box) return;
  if (rec[0] <= 3) {
    layout->Speaker.clear();
    if (!NovelWindow && CommandBarShown) {
      DrawNamePlate();
      EraseFace(layout);
    }
    AddBacklogLine("");
    return;
  }
  platform::Reader r(rec, kRecordBufferSize);
  r.Seek(2);
  layout->Speaker = std::string(kOpenBracket) + r.FixedString(r.Remaining()) + kCloseBracket;
  AddBacklogLine(layout->Speaker);
  if (!NovelWindow && CommandBarShown) DrawNamePlate();
  if (!NovelWindow) layout->LineCount = 0;
}

void TSceanePlayer::InitCursorParts() {
  if (!Box) return;
  if (!CursorSet) CursorSet = Box->FindBal(kCursor);
  if (!NamesPack) {
    NamesPack = Box->FindMBF(kNames);
    PlateImage.reset();
  }
  ClickSeq = PageSeq = -1;
  if (!CursorSet) return;
  auto prepare = [this](SOANM*& cursor, int& seq, const char* name) {
    if (cursor) {
      cursor->Step = -1;
      return;
    }
    seq = CursorSet->IndexOfSeq(name);
    if (seq < 0) return;
    cursor = new SOANM;
    cursor->SetBal(CursorSet);
    cursor->SetName(name);
    cursor->X = cursor->Y = 0;
    cursor->Step = -1;
    cursor->Wait = -1;
    cursor->Sequence = seq;
  };
  prepare(ClickCursor, ClickSeq, kClickSeq);
  prepare(PageCursor, PageSeq, kPageSeq);
}

void TSceanePlayer::FreeAnimations() {
  for (SOANM* a : Animations) delete a;
  Animations.clear();
  SceneState.Reserved = 0;
}
