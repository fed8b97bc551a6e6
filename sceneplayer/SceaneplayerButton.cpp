// Script buttons, choices and register buttons: the '$', '?' and 'B' records, the hit test
// under the mouse, the hover drawing of buttons and link words, the click and the removal.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "graphics/Bal.h"
#include "sceneplayer/Sceaneplayer.h"

namespace {

// Low byte first, with the sign kept: the bytes FF FF give -1.
int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// A string of the record buffer from at; empty past the buffer's end.
std::string Field(const uint8_t* rec, size_t& at) {
  if (at >= kRecordBufferSize) return "";
  const char* p = reinterpret_cast<const char*>(rec + at);
  std::string s(p, strnlen(p, kRecordBufferSize - at));
  // Steps over the string and its NUL, so calls in a row read neighbouring strings. If no NUL came
  // before the buffer's end, at lands past the end and the next call returns an empty string.
  at += s.size() + 1;
  return s;
}

// Copies text into a NUL-terminated field, cut before a character that would not fit.
template <size_t N>
void PutField(char (&field)[N], const std::string& text) {
  size_t n = 0;
  while (n < text.size()) {
    const size_t next = platform::CharNext(text, n);
    // N - 1 leaves room for the NUL. With N = 8, a two-byte character starting at byte 6 would end
    // at 8, so the copy stops at 6.
    if (next > N - 1) break;
    n = next;
  }
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), n);
}

// The edges do not count as inside: with left 10 and right 20, x hits from 11 to 19.
bool Inside(int x, int y, int left, int top, int right, int bottom) {
  return left < x && x < right && top < y && y < bottom;
}

// Taken from the array in the saved state block itself, so the limit follows if that array changes
// size.
constexpr int kMaxButtonRecords = static_cast<int>(std::size(tagSCENESTATE{}.Buttons));

}  // namespace

// Frees the button's pictures, its pack and its animation; the screen is not touched.
void TSceanePlayer::ReleaseButton(tagSBUTTON* b) {
  delete b->NormalImage;
  delete b->HoverImage;
  // The pack is held by Box and goes back through it. Bal and Layout are found through Box and
  // only borrowed, so they are not freed here.
  if (b->Pack && Box) Box->DeleteMBF(b->Pack);
  delete b->Anim;
  delete b;
}

// Takes the next record of the saved state block for a button just made.
void TSceanePlayer::RecordButton(tagSBUTTON* b) {
  // There is no bounds check here: the caller must have made sure that ButtonCount is from 0 to
  // kMaxButtonRecords - 1.
  tagBUTTONDATA& d = SceneState.Buttons[SceneState.ButtonCount++];
  std::memset(&d, 0, sizeof d);
  PutField(d.Name, b->Name);
  PutField(d.Label, b->Label);
  PutField(d.Target, b->Target);
  d.X = static_cast<int16_t>(b->X);
  d.Y = static_cast<int16_t>(b->Y);
  d.Kind = static_cast<int16_t>(b->Kind);
  // Only text buttons save a rectangle. For the other kinds Rect stays zero from the memset above.
  if (b->Kind == kButtonText) {
    d.Rect[0] = static_cast<int16_t>(b->Left);
    d.Rect[1] = static_cast<int16_t>(b->Top);
    d.Rect[2] = static_cast<int16_t>(b->Right);
    d.Rect[3] = static_cast<int16_t>(b->Bottom);
  }
  // DeleteButton counts the buttons with this mark to find a button's record, so Buttons and the
  // records must keep the same order.
  b->Recorded = true;
}

// A text button on the layout's first window picture, with its label written in the two
// colours. placed: at the placement origin, which then steps on; else at the picture's own
// position (a choice).
bool TSceanePlayer::MakeTextButton(tagSBUTTON* b, tagTXTLAYOUT* layout, bool placed) {
  // The checks come before the placement origin moves, so a button that fails here uses up no
  // place.
  if (!Box || layout->WindowImages.Items.empty()) return false;
  const tagWINDOWIMAGE* window = layout->WindowImages.Items.front();
  if (!window->Image || window->Image->Width <= 0) return false;
  b->X = window->X;
  b->Y = window->Y;
  if (placed) {
    b->X += ButtonX;
    b->Y += ButtonY;
    // With origin (100, 200) and step (0, 40), this button is shifted by (100, 200) and the next
    // one by (100, 240).
    ButtonX = static_cast<int16_t>(ButtonX + ButtonDX);
    ButtonY = static_cast<int16_t>(ButtonY + ButtonDY);
  }
  b->Layout = layout;
  b->NormalImage = window->Image->Clone();
  // The labels are written on two separate clones. The layout's own picture stays blank for the
  // next button, and hovering only has to swap finished pictures.
  b->HoverImage = b->NormalImage->Clone();
  Box->ColorIndex = HoverLabelColor;
  Box->LayoutTextOut(b->HoverImage, layout, b->Label.c_str());
  Box->ColorIndex = LabelColor;
  Box->LayoutTextOut(b->NormalImage, layout, b->Label.c_str());
  Box->ColorIndex = 15;
  b->Left = b->X;
  b->Top = b->Y;
  b->Right = b->X + b->NormalImage->Width;
  b->Bottom = b->Y + b->NormalImage->Height;
  b->Kind = kButtonText;
  return true;
}

void TSceanePlayer::PutPairImage(tagSBUTTON* b, int index) {
  if (!Box || !b->Pack) return;
  std::shared_ptr<TDIBUnit> image = b->Pack->GetUnit(index);
  if (!image) return;
  const int x = b->X + image->OffsetX, y = b->Y + image->OffsetY;
  // The background is restored under the new picture's area first, so pixels of the other picture
  // do not remain where this one is transparent.
  Box->RestoreRect(nullptr, Box->Background, image.get(), x, y);
  Box->Put(nullptr, image.get(), x, y);
}

// A button of the loaded sprite set its name gives: an animation that runs its first sequence
// from the button's place, or the set's first cel drawn there.
bool TSceanePlayer::MakeBalButton(tagSBUTTON* b) {
  TBal* bal = Box ? Box->FindBal(b->Name) : nullptr;
  if (!bal) return false;
  // Kind and Name must be set by the caller before this runs.
  if (b->Kind == kButtonAnim) {
    b->Anim = new SOANM;
    b->Anim->SetBal(bal);
    b->Anim->SetName(b->Name);
    b->Anim->X = b->X;
    b->Anim->Y = b->Y;
    b->Anim->Sequence = 0;
    b->Anim->Step = 0;
    // Step 0 with Wait -1 is how a sequence is started from its beginning; ButtonEnter and
    // ButtonLeave set the same pair when they switch sequences.
    b->Anim->Wait = -1;
  } else {
    b->Bal = bal;
    // Cel 0 is the normal look and cel 1 the hovered one, see ButtonEnter.
    Box->DrawBalCelIndex(nullptr, bal, 0, b->X, b->Y);
  }
  return true;
}

// An image pair from a pack of the archive: picture 1 normal, picture 0 hovered.
bool TSceanePlayer::MakePairButton(tagSBUTTON* b) {
  auto open = OnOpenFile;
  if (!open || !Box) return false;
  std::string path;
  const int handle = open(b->Name, &path);
  if (handle == -1) return false;
  TMBF* pack = Box->LoadMBF(path, handle, b->Name);
  // A pack that could not be read, or lacks either picture, makes no button.
  std::shared_ptr<TDIBUnit> normal = pack->GetUnit(1);
  if (!normal || !pack->GetUnit(0)) {
    Box->DeleteMBF(pack);
    return false;
  }
  b->Pack = pack;
  // The rectangle includes the picture's own offset while X and Y do not, because PutPairImage
  // adds the offset of whichever picture it draws.
  b->Left = b->X + normal->OffsetX;
  b->Top = b->Y + normal->OffsetY;
  b->Right = b->Left + normal->Width;
  b->Bottom = b->Top + normal->Height;
  if (Box->Screen) Box->Put(nullptr, normal.get(), b->Left, b->Top);
  return true;
}

void TSceanePlayer::AddButton(const uint8_t* rec) {
  SetSkipActive(false);
  if (auto e = OnStateChange) e(this);
  // The first byte is the record's length. Three bytes is the '$' command without arguments, which
  // removes all buttons.
  if (rec[0] == 3) {
    ClearButtons();
    return;
  }
  // A placement record makes no button. It sets the origin and the step that the following text
  // buttons use, as four 16-bit values from byte 3 on.
  if (rec[2] == '[') {
    ButtonX = GetI16(rec + 3);
    ButtonY = GetI16(rec + 5);
    ButtonDX = GetI16(rec + 7);
    ButtonDY = GetI16(rec + 9);
    return;
  }
  size_t at = 6;
  std::string label = Field(rec, at);
  // A leading '-' removes instead of adding: the label "-Yes" deletes the button labelled "Yes".
  if (!label.empty() && label[0] == '-') {
    DeleteButton(label.substr(1));
    return;
  }
  // The saved state block has room for so many records; a button past them is refused.
  if (SceneState.ButtonCount >= kMaxButtonRecords || SceneState.ButtonCount < 0) return;
  auto* b = new tagSBUTTON;
  b->X = GetI16(rec + 2);
  b->Y = GetI16(rec + 4);
  b->Label = std::move(label);
  b->Target = Field(rec, at);
  const std::string kind = Field(rec, at);
  bool made = false;
  // The first letter of the third string picks the kind and the rest is the name. Other strings
  // are layout names as a whole, so a layout whose name begins with M, A or O cannot be chosen
  // here.
  if (!kind.empty() && kind[0] == 'M') {
    b->Kind = kButtonPair;
    b->Name = kind.substr(1);
    made = MakePairButton(b);
  } else if (!kind.empty() && (kind[0] == 'A' || kind[0] == 'O')) {
    b->Kind = kind[0] == 'A' ? kButtonAnim : kButtonCel;
    b->Name = kind.substr(1);
    made = MakeBalButton(b);
  } else {
    b->Name = kind;
    tagTXTLAYOUT* layout = Box ? Box->FindTxtLayout(kind) : nullptr;
    made = layout && MakeTextButton(b, layout, true);
  }
  if (!made) {
    // A button that failed half way is not in Buttons yet, so it has to be freed here.
    ReleaseButton(b);
    return;
  }
  Buttons.push_back(b);
  RecordButton(b);
  if (b->Kind == kButtonText) {
    // Whatever is hovered goes back to its normal look before the new button is drawn. Box is not
    // null here, since MakeTextButton fails without it.
    ButtonLeave();
    Box->Compose(nullptr, Bg, b->NormalImage, b->X, b->Y);
  }
  // An animation button has drawn nothing yet, so it asks for no repaint.
  if (b->Kind != kButtonAnim) Dirty = true;
}

void TSceanePlayer::AddChoice(const uint8_t* rec) {
  SetSkipActive(false);
  if (auto e = OnStateChange) e(this);
  if (rec[0] == 3) {
    ClearButtons();
    return;
  }
  ButtonX = ButtonY = 0;
  if (SceneState.ButtonCount >= kMaxButtonRecords || SceneState.ButtonCount < 0) return;
  size_t at = 2;
  auto* b = new tagSBUTTON;
  b->Label = Field(rec, at);
  b->Target = Field(rec, at);
  // The layout is chosen by the number of recorded buttons, not of choices alone: the first choice
  // uses SELECT1, but with two '$' buttons already recorded it uses SELECT3.
  b->Name = "SELECT" + std::to_string(SceneState.ButtonCount + 1);
  tagTXTLAYOUT* layout = Box ? Box->FindTxtLayout(b->Name) : nullptr;
  if (!layout || !MakeTextButton(b, layout, false)) {
    ReleaseButton(b);
    return;
  }
  Buttons.push_back(b);
  RecordButton(b);
  ButtonLeave();
  Box->Compose(nullptr, Bg, b->NormalImage, b->X, b->Y);
  Dirty = true;
}

void TSceanePlayer::AddRegisterButton(const uint8_t* rec) {
  size_t at = 4;
  auto* b = new tagSBUTTON;
  b->Register = GetI16(rec + 2);
  b->Name = Field(rec, at);
  b->Target = Field(rec, at);
  b->Label = Field(rec, at);
  b->Kind = kButtonRegister;
  // The name is split at its last dot: "a.b.c" gives the set "a.b" and the cel "c". Without a dot
  // the whole name is the set and the cel name is empty.
  const size_t dot = b->Name.rfind('.');
  const std::string set = dot == std::string::npos ? b->Name : b->Name.substr(0, dot);
  const std::string cel = dot == std::string::npos ? "" : b->Name.substr(dot + 1);
  TBal* bal = Box ? Box->FindBal(set) : nullptr;
  // The hover writes the register: only one of the table's.
  if (!bal || b->Register < 0 || b->Register >= kRegisterCount) {
    ReleaseButton(b);
    return;
  }
  b->Bal = bal;
  // For this kind Left and Right are not edges: Left holds the cel index, Right the part last
  // found under the mouse, or -1 for none.
  b->Left = bal->IndexOfCel(cel);
  b->Right = -1;
  // RecordButton is not called for this kind, so it takes no room in the saved state block.
  Buttons.push_back(b);
  Box->DrawBalCelIndex(nullptr, bal, b->Left, 0, 0);
  Dirty = true;
  ButtonLeave();
}

void TSceanePlayer::HitTest(int x, int y) {
  if (Suspended || State == psFade || State == psScroll) return;
  // The first button in list order that is hit wins, and link words are looked at only when no
  // button is hit.
  for (tagSBUTTON* b : Buttons) {
    bool hit = false;
    switch (b->Kind) {
      case kButtonText:
      case kButtonPair:
        hit = Inside(x, y, b->Left, b->Top, b->Right, b->Bottom);
        // A handler that returns other than 0 ends the whole test: HitButton and the drawn hover
        // stay as they were.
        if (hit && b->Kind == kButtonText)
          if (auto e = OnButtonEnter)
            if (e(b) != 0) return;
        break;
      case kButtonCel:
        hit = Box && Box->HitBalCel(b->Bal, 0, b->X, b->Y, x, y);
        break;
      case kButtonAnim:
        hit = Box && Box->HitSOANM(b->Anim, x, y);
        break;
      case kButtonRegister:
        // The part found is kept in Right, from where ButtonEnter writes it to the register.
        b->Right = Box ? Box->FindBalPartAt(b->Bal, b->Left, x, y) : -1;
        hit = b->Right >= 0;
        break;
      default:
        break;
    }
    if (hit) {
      ButtonEnter(b);
      return;
    }
  }
  // HitButton is what a click acts on, HoverButton what is drawn as hovered. A click beside all
  // buttons must therefore find HitButton null.
  HitButton = nullptr;
  if (!Buttons.empty()) ButtonLeave();
  if (WindowsHidden) return;
  LINKWORDS* under = nullptr;
  for (LINKWORDS* w : LinkWords) {
    if (Inside(x, y, w->Left, w->Top, w->Right, w->Bottom)) {
      under = w;
      break;
    }
  }
  // Acts only when the word changes, so moving within one word does not save the area again with
  // the underline already in it. LinkWordLeave clears HoverLinkWord, so the new word is set after
  // it.
  if (under != HoverLinkWord) {
    LinkWordLeave();
    HoverLinkWord = under;
    LinkWordEnter();
  }
}

void TSceanePlayer::ButtonEnter(tagSBUTTON* b) {
  // This also runs when b is hovered already, so each move over a button draws it normal and then
  // hovered again.
  ButtonLeave();
  HitButton = HoverButton = b;
  switch (b->Kind) {
    case kButtonText:
      if (Box) Box->Compose(nullptr, Bg, b->HoverImage, b->X, b->Y);
      Dirty = true;
      break;
    case kButtonCel:
      if (Box) Box->DrawBalCelIndex(nullptr, b->Bal, 1, b->X, b->Y);
      Dirty = true;
      break;
    case kButtonAnim:
      // Every move over the button starts sequence 1 again.
      b->Anim->Wait = -1;
      b->Anim->Sequence = 1;
      b->Anim->Step = 0;
      break;
    case kButtonRegister:
      // The handler is told before the register is written, and is not called in compiled mode.
      if (!CompiledMode)
        if (auto e = OnRegisterRef) e(b->Register);
      // Left keeps the cel: the next hit test looks at the same cel again.
      Registers[b->Register] = static_cast<int16_t>(b->Right);
      break;
    case kButtonPair:
      PutPairImage(b, 0);
      Dirty = true;
      break;
    default:
      break;
  }
}

void TSceanePlayer::ButtonLeave() {
  tagSBUTTON* b = HoverButton;
  if (!b) return;
  HoverButton = nullptr;
  switch (b->Kind) {
    case kButtonText:
      if (Box) Box->Compose(nullptr, Bg, b->NormalImage, b->X, b->Y);
      Dirty = true;
      break;
    case kButtonCel:
      if (Box) Box->DrawBalCelIndex(nullptr, b->Bal, 0, b->X, b->Y);
      Dirty = true;
      break;
    case kButtonAnim:
      // An animation already in sequence 0 is left to run on instead of starting over.
      if (b->Anim->Sequence != 0) {
        b->Anim->Wait = -1;
        b->Anim->Sequence = 0;
        b->Anim->Step = 0;
      }
      break;
    case kButtonPair:
      PutPairImage(b, 1);
      Dirty = true;
      break;
    // A register button has no look to undo, and its register keeps the last part's number after
    // the mouse has left.
    default:
      break;
  }
}

void TSceanePlayer::LinkWordEnter() {
  const LINKWORDS* w = HoverLinkWord;
  if (!w || !Box || !Box->Screen) return;
  if (LinkSaveUnder) Box->DeleteUnit(LinkSaveUnder);
  LinkSaveUnder = nullptr;
  // Both edges count: Left 10 and Right 49 give a width of 40.
  const int width = w->Right - w->Left + 1, height = w->Bottom - w->Top + 1;
  if (width > 0 && height > 0) {
    // The saved area and the underline include all four edges.
    LinkSaveUnder = Box->NewUnit(width, height, "Link");
    // Saved before the line is drawn, so putting it back in LinkWordLeave removes the underline.
    // The offsets remember where it belongs.
    Box->GetRect(LinkSaveUnder, nullptr, RECT{w->Left, w->Top, w->Right, w->Bottom});
    LinkSaveUnder->OffsetX = w->Left;
    LinkSaveUnder->OffsetY = w->Top;
    Box->HLine(nullptr, w->Left, w->Bottom, width, 0xFFFF00);
  }
  Dirty = true;
}

void TSceanePlayer::LinkWordLeave() {
  if (!HoverLinkWord) return;
  if (LinkSaveUnder && Box) {
    Box->Put(nullptr, LinkSaveUnder, LinkSaveUnder->OffsetX, LinkSaveUnder->OffsetY);
    Box->DeleteUnit(LinkSaveUnder);
    LinkSaveUnder = nullptr;
    Dirty = true;
  }
  HoverLinkWord = nullptr;
}

void TSceanePlayer::ButtonClick() {
  tagSBUTTON* b = HitButton;
  if (!b) return;
  // A copy, because ClearButtons frees b before the jump uses the target.
  const std::string target = b->Target;
  HitButton = HoverButton = nullptr;
  FlushMessage();
  if (target.empty()) return;
  if (target[0] == 'G') {
    SpecialButtonClick(b);
    return;
  }
  ClearButtons();
  Jump(target);
  // The state is set before Advance, as in SelectRect, so playing goes on from a click wait at the
  // new place.
  State = psClickWait;
  Advance();
}

void TSceanePlayer::SpecialButtonClick(tagSBUTTON*) {}

void TSceanePlayer::ClearButtons() {
  for (tagSBUTTON* b : Buttons) {
    if (Box && b->Kind == kButtonText) {
      // The button's picture gives the area to restore, so the screen is mended before
      // ReleaseButton frees it.
      Box->RestoreRect(nullptr, Bg, b->NormalImage, b->X, b->Y);
      Dirty = true;
    } else if (Box && b->Kind == kButtonAnim) {
      // EraseSOANM is given no background, so the one Box holds is set first.
      Box->Background = Bg;
      Box->EraseSOANM(b->Anim);
    }
    ReleaseButton(b);
  }
  Buttons.clear();
  HitButton = HoverButton = nullptr;
  SceneState.ButtonCount = 0;
}

void TSceanePlayer::DeleteButton(const std::string& label) {
  // Index of the record that belongs to the button being looked at. Unrecorded buttons are not
  // counted: with a register button, A and B in the list, B has record 1.
  int record = 0;
  for (size_t i = 0; i < Buttons.size(); ++i) {
    tagSBUTTON* b = Buttons[i];
    if (b->Label != label) {
      if (b->Recorded) ++record;
      continue;
    }
    if (Box && b->Kind == kButtonText) {
      Box->RestoreRect(nullptr, Bg, b->NormalImage, b->X, b->Y);
      Dirty = true;
    }
    // Its record goes too, so a save holds the buttons that are shown.
    const int count = std::min(SceneState.ButtonCount, kMaxButtonRecords);
    if (b->Recorded && record < count) {
      // Closes the gap in the records: with 4 records and record 1 removed, records 2 and 3 move
      // down. The areas overlap, hence memmove.
      std::memmove(&SceneState.Buttons[record], &SceneState.Buttons[record + 1],
                   sizeof(tagBUTTONDATA) * static_cast<size_t>(count - record - 1));
      SceneState.ButtonCount = count - 1;
    }
    if (HitButton == b) HitButton = nullptr;
    if (HoverButton == b) HoverButton = nullptr;
    Buttons.erase(Buttons.begin() + static_cast<std::ptrdiff_t>(i));
    ReleaseButton(b);
    // Only the first button with this label goes, and the loop must not continue over the changed
    // vector.
    return;
  }
  HitButton = nullptr;
  // No button had the label. The loop has then counted each recorded button, so the saved count is
  // set to that number.
  SceneState.ButtonCount = record;
  if (Buttons.empty()) HoverButton = nullptr;
}

// Unlike ClearButtons this restores nothing on the screen; it only frees the buttons and empties
// the saved count.
void TSceanePlayer::FreeButtons() {
  for (tagSBUTTON* b : Buttons) ReleaseButton(b);
  Buttons.clear();
  HoverButton = HitButton = nullptr;
  SceneState.ButtonCount = 0;
}

void TSceanePlayer::SelectRect() {
  SelectedRect = 0;
  const int n = SelectRectCount < 4 ? SelectRectCount : 4;
  // The result counts from 1 and 0 means none. Where rectangles overlap, the first one wins.
  for (int i = 1; i <= n && !SelectedRect; ++i) {
    const RECT& r = SelectRects[i - 1];
    if (Inside(MouseX, MouseY, r.left, r.top, r.right, r.bottom)) SelectedRect = i;
  }
  if (!SelectedRect) return;
  State = psClickWait;
  // The rectangles are dropped once one is chosen, so a later click cannot choose again before new
  // ones are set.
  SelectRectCount = 0;
  Advance();
}
