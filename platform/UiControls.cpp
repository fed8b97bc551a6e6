/*
 * Implements the basic controls of a small widget set: image, label, buttons, single-line edit,
 * memo, scroll bar and list box, plus a modal message dialog. Input handlers change a control's
 * state and call Invalidate; the Paint methods then redraw from that state using the shared
 * drawing helpers at the top. Text positions are byte offsets into the caption, stepped with
 * CharNext because a character may take more than one byte. The list box drives a child scroll bar
 * and follows it through OnChange. ShowMessage builds its dialog from the label and button defined
 * here.
 */
#include "platform/UiControls.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/Headless.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace platform::ui {

namespace {

// The edges of the classic three-dimensional look, one pixel each, inside r.
void Edge(TCanvas& c, const TRect& r, TColor topLeft, TColor bottomRight) {
  if (r.Empty()) return;
  c.Pen.Color = topLeft;
  // The strokes end one past the corner, as in GDI, where LineTo does not draw its last point.
  c.MoveTo(r.Left, r.Bottom - 1), c.LineTo(r.Left, r.Top), c.LineTo(r.Right, r.Top);
  c.Pen.Color = bottomRight;
  // Drawn second, so the bottom-left and top-right corner pixels take the bottomRight colour.
  c.MoveTo(r.Left, r.Bottom - 1), c.LineTo(r.Right - 1, r.Bottom - 1), c.LineTo(r.Right - 1, r.Top - 1);
}

TRect Inset(const TRect& r, int d) { return {r.Left + d, r.Top + d, r.Right - d, r.Bottom - d}; }

void Raised(TCanvas& c, const TRect& r) {
  // Two nested one-pixel frames make the bevel: light on the top and left, dark on the bottom and
  // right. Sunken swaps the roles, so the same rectangle looks pressed in.
  Edge(c, r, clBtnHighlight, cl3DDkShadow);
  Edge(c, Inset(r, 1), cl3DLight, clBtnShadow);
}

void Sunken(TCanvas& c, const TRect& r) {
  Edge(c, r, clBtnShadow, clBtnHighlight);
  Edge(c, Inset(r, 1), cl3DDkShadow, cl3DLight);
}

void Fill(TCanvas& c, const TRect& r, TColor color) {
  // The brush keeps its state between calls, so Clear is reset here in case earlier drawing left
  // it on.
  c.Brush.Clear = false;
  c.Brush.Color = color;
  c.FillRect(r);
}

void FocusRect(TCanvas& c, const TRect& r) {
  // Every second pixel is set, which gives the dotted outline. Right and Bottom are exclusive,
  // hence the - 1 on the far sides.
  for (int x = r.Left; x < r.Right; x += 2) c.SetPixel(x, r.Top, clBlack), c.SetPixel(x, r.Bottom - 1, clBlack);
  for (int y = r.Top; y < r.Bottom; y += 2) c.SetPixel(r.Left, y, clBlack), c.SetPixel(r.Right - 1, y, clBlack);
}

// Brings the canvas font in line with the control's font. Code that measures or draws text calls
// this first; otherwise widths and line heights could come from a stale font. The comparison
// avoids a needless Assign.
void SyncFont(TControl& c) {
  if (!c.Canvas().Font.SameAs(c.Font())) c.Canvas().Font.Assign(c.Font());
}

// The byte offset of the character before pos.
int CharPrev(std::string_view s, int pos) {
  // Walks forward from the start, because a byte in the middle of multi-byte text does not tell
  // whether it begins a character. The cost grows with pos, and pos 0 gives 0.
  int prev = 0;
  for (size_t i = 0; i < s.size() && static_cast<int>(i) < pos;) {
    prev = static_cast<int>(i);
    i = CharNext(s, i);
  }
  return prev;
}

// The offset just past the character at pos, or the text size when pos is at or past the end. pos
// must lie on a character boundary.
int CharAfter(std::string_view s, int pos) {
  if (pos >= static_cast<int>(s.size())) return static_cast<int>(s.size());
  return static_cast<int>(CharNext(s, static_cast<size_t>(pos)));
}

// A triangle pointing in a direction (0 up, 1 down, 2 left, 3 right) centred in r.
void Arrow(TCanvas& c, const TRect& r, int dir, TColor color) {
  const int cx = r.Left + r.Width() / 2, cy = r.Top + r.Height() / 2;
  for (int i = 0; i < 4; ++i) {
    // The half width grows by one per step for up and left and shrinks for down and right. For up
    // the rows are 1, 3, 5 and 7 pixels wide; for down they are 7, 5, 3 and 1.
    const int half = (dir == 0 || dir == 2) ? i : 3 - i;
    for (int j = -half; j <= half; ++j) {
      if (dir < 2) c.SetPixel(cx + j, cy - 2 + i, color);
      else c.SetPixel(cx - 2 + i, cy + j, color);
    }
  }
}

// Ctrl+A, C, X and V of an edit box.
template <class Edit>
void ClipboardKey(Edit& e, uint16_t key, TShiftState shift) {
  // A template because it serves both TCustomEdit and TMemo, which each have their own versions of
  // these four methods. Keys without Ctrl are left alone.
  if (!(shift & ssCtrl)) return;
  if (key == 'A') e.SelectAll();
  else if (key == 'C') e.CopyToClipboard();
  else if (key == 'X') e.CutToClipboard();
  else if (key == 'V') e.PasteFromClipboard();
}

// The whole characters of text that fit in room bytes.
std::string Fit(std::string_view text, int room) {
  // A character is kept only when its end offset is within room, so none is cut in half: two
  // 2-byte characters with room 3 keep 2 bytes. Zero or negative room gives an empty string.
  size_t keep = 0;
  while (keep < text.size() && static_cast<int>(CharNext(text, keep)) <= room) keep = CharNext(text, keep);
  return std::string(text.substr(0, keep));
}

// Guards g_showLog, which ShowMessage appends to and TakeShowMessageLog empties.
std::mutex g_showMutex;
std::vector<std::string> g_showLog;

}  // namespace

// ---- TImage ----

TImage::TImage(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 105, 105);
  // Drawing on the picture or replacing it reports through OnChange, and that is what makes the
  // control repaint.
  picture_.OnChange = Bind<&TImage::PictureChange>(this);
}

TImage::~TImage() = default;

void TImage::PictureChange(TObject*) { Invalidate(); }

// Gives the picture's own canvas, not the control's. An empty picture is first sized to the
// control, so that there is a surface to draw on.
TCanvas& TImage::Canvas() {
  if (picture_.Empty()) picture_.SetSize(Width(), Height());
  return picture_.Canvas();
}

void TImage::SetStretch(bool on) {
  if (stretch_ == on) return;
  stretch_ = on;
  Invalidate();
}

void TImage::SetCenter(bool on) {
  if (center_ == on) return;
  center_ = on;
  Invalidate();
}

void TImage::SetTransparent(bool on) {
  // The flag lives in the picture itself, so there is no separate copy in the control to keep in
  // step.
  if (picture_.Transparent == on) return;
  picture_.Transparent = on;
  Invalidate();
}

void TImage::Paint() {
  // The qualified call is needed: plain Canvas() here would return the picture's canvas, and the
  // picture would be drawn onto itself.
  TCanvas& c = TControl::Canvas();
  if (picture_.Empty()) return;
  if (stretch_) {
    c.StretchDraw(ClientRect(), picture_);
  } else if (center_) {
    // A picture larger than the control gets a negative offset and is cropped evenly: 205 pixels
    // in a width of 105 start at -50.
    c.Draw((ClientWidth() - picture_.Width()) / 2, (ClientHeight() - picture_.Height()) / 2, picture_);
  } else {
    c.Draw(0, 0, picture_);
  }
}

// ---- TLabel ----

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 17); }

void TLabel::SetCaption(std::string_view text) {
  TControl::SetCaption(text);
  // Must follow the base call, since AdjustSize measures the stored caption.
  AdjustSize();
}

void TLabel::FontChanged() { AdjustSize(); }

void TLabel::SetAutoSize(bool on) {
  autoSize_ = on;
  AdjustSize();
}

void TLabel::SetTransparent(bool on) {
  transparent_ = on;
  Invalidate();
}

void TLabel::SetAlignment(TAlignment a) {
  alignment_ = a;
  Invalidate();
}

// With auto size on, measures the caption and resizes the label to it. Left and Top stay, so the
// label grows to the right and down. With auto size off the bounds are left as they are.
void TLabel::AdjustSize() {
  if (!autoSize_) return;
  SyncFont(*this);
  TRect r{0, 0, 0, 0};
  // An empty caption is measured as one space, so the label keeps the height of a text line
  // instead of collapsing to nothing. DT_CALCRECT only fills in r and draws nothing.
  Canvas().DrawText(Caption().empty() ? std::string_view(" ") : std::string_view(Caption()), r,
                    DT_CALCRECT | DT_NOPREFIX);
  SetBounds(Left(), Top(), r.Width(), r.Height());
}

void TLabel::Paint() {
  TCanvas& c = Canvas();
  SyncFont(*this);
  if (!transparent_) Fill(c, ClientRect(), Color());
  c.SetBkTransparent(true);
  TRect r = ClientRect();
  const unsigned align = alignment_ == taCenter ? DT_CENTER : alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT;
  if (!Enabled()) {
    c.SetTextColor(clBtnHighlight);
    // Disabled text looks engraved: a highlight copy one pixel right and down goes first, then the
    // shadow-coloured text is drawn over it by the shared call below.
    TRect s = r.Offset(1, 1);
    c.DrawText(Caption(), s, align | DT_NOPREFIX);
    c.SetTextColor(clBtnShadow);
  } else {
    c.SetTextColor(Font().Color());
  }
  c.DrawText(Caption(), r, align | DT_NOPREFIX);
}

// ---- Buttons ----

TButtonControl::TButtonControl(TComponent* owner) : TWinControl(owner) {
  TabStop = true;
  SetBounds(0, 0, 75, 25);
}

void TButtonControl::Click() {
  // The form's result is set before the base Click runs, so code run by that click already sees it
  // and can still change it. A button with mrNone leaves the form's result alone.
  if (TForm* f = ParentForm(); f && ModalResult != mrNone) f->ModalResult = ModalResult;
  TWinControl::Click();
}

void TButtonControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    // tracking_ says that a left press began on this button; down_ says whether it is drawn
    // pressed. They part when the pointer is dragged off and back.
    tracking_ = down_ = true;
    Invalidate();
  }
  TWinControl::MouseDown(button, shift, x, y);
}

void TButtonControl::MouseMove(TShiftState shift, int x, int y) {
  if (tracking_) {
    // While tracking, the button pops up when the pointer leaves and sinks again when it returns.
    // It repaints only when that changes.
    const bool inside = ClientRect().Contains(x, y);
    if (inside != down_) {
      down_ = inside;
      Invalidate();
    }
  }
  TWinControl::MouseMove(shift, x, y);
}

void TButtonControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && tracking_) {
    // Ends only the pressed look. Unlike KeyUp, this method does not call Click itself.
    tracking_ = down_ = false;
    Invalidate();
  }
  TWinControl::MouseUp(button, shift, x, y);
}

void TButtonControl::KeyDown(uint16_t& key, TShiftState shift) {
  // The base call comes first and takes key by reference, so a change it makes to key decides what
  // the test below sees.
  TWinControl::KeyDown(key, shift);
  if (key == VK_SPACE) {
    spaceDown_ = down_ = true;
    Invalidate();
  }
}

void TButtonControl::KeyUp(uint16_t& key, TShiftState shift) {
  TWinControl::KeyUp(key, shift);
  // spaceDown_ ensures that the press began here. Releasing a space bar that was pressed while
  // another control had the focus does not click this button.
  if (key == VK_SPACE && spaceDown_) {
    spaceDown_ = down_ = false;
    Invalidate();
    Click();
  }
}

void TButtonControl::Paint() {
  TCanvas& c = Canvas();
  SyncFont(*this);
  TRect r = ClientRect();
  Fill(c, r, clBtnFace);
  TForm* f = ParentForm();
  // The black default frame goes to the focused button. If no button is the active control, it
  // goes to the one marked Default, so at most the button that would respond stands out. Without
  // an application no active control is looked up.
  const bool isDefault = Focused() || (Default && f && !dynamic_cast<TButtonControl*>(Application() ? f->ActiveControl() : nullptr));
  if (isDefault) {
    c.Brush.Color = clBlack;
    c.FrameRect(r);
    // The bevel moves in by one pixel to make room for the black frame.
    r = Inset(r, 1);
  }
  if (down_) {
    c.Brush.Color = clBtnShadow;
    c.FrameRect(r);
  } else {
    Raised(c, r);
  }
  // A pressed button shifts its glyph and caption by one pixel right and down.
  const int shift = down_ ? 1 : 0;
  const int gw = GlyphWidth();
  const int tw = c.TextWidth(Caption());
  const int th = c.GetTextMetrics().Height;
  // Glyph, gap and caption are centred as one block, and the gap of 4 counts only when both are
  // there. With a 16-pixel glyph and a 40-pixel caption on a 75-pixel button, total is 60, the
  // glyph starts at 7 and the text at 27.
  const int total = gw + (gw && !Caption().empty() ? 4 : 0) + tw;
  int x = (Width() - total) / 2 + shift;
  const int y = (Height() - th) / 2 + shift;
  if (gw) {
    PaintGlyph(c, x, (Height() - 16) / 2 + shift);
    x += gw + 4;
  }
  c.SetBkTransparent(true);
  TRect tr{x, y, x + tw + 1, y + th};
  if (!Enabled()) {
    c.SetTextColor(clBtnHighlight);
    TRect s = tr.Offset(1, 1);
    c.DrawText(Caption(), s, DT_SINGLELINE | DT_NOPREFIX);
    c.SetTextColor(clBtnShadow);
  } else {
    c.SetTextColor(Font().Color());
  }
  c.DrawText(Caption(), tr, DT_SINGLELINE | DT_NOPREFIX);
  if (Focused()) FocusRect(c, Inset(ClientRect(), 4));
}

TButton::TButton(TComponent* owner) : TButtonControl(owner) {}

TBitBtn::TBitBtn(TComponent* owner) : TButtonControl(owner) {}

// For bkOK and bkCancel the kind also sets the caption, the keyboard role and the modal result, so
// a caption set earlier is replaced. Other kinds just store the value and repaint.
void TBitBtn::SetKind(TBitBtnKind k) {
  kind_ = k;
  if (k == bkOK) {
    SetCaption("OK");
    Default = true;
    ModalResult = mrOk;
  } else if (k == bkCancel) {
    SetCaption("\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b");  // キャンセル
    Cancel = true;
    ModalResult = mrCancel;
  }
  Invalidate();
}

void TBitBtn::PaintGlyph(TCanvas& c, int x, int y) {
  const bool on = Enabled();
  if (kind_ == bkOK) {
    // A check mark.
    const TColor g = on ? clGreen : clBtnShadow;
    // The short stroke goes down over 4 columns and the long one below goes up over 7, each 3
    // pixels thick, starting where the short one ends.
    for (int i = 0; i < 4; ++i)
      for (int t = 0; t < 3; ++t) c.SetPixel(x + 3 + i, y + 7 + i + t - 1, g);
    for (int i = 0; i < 7; ++i)
      for (int t = 0; t < 3; ++t) c.SetPixel(x + 7 + i, y + 10 - i + t - 1, g);
  } else if (kind_ == bkCancel) {
    // A cross.
    const TColor r = on ? clRed : clBtnShadow;
    for (int i = 0; i < 9; ++i)
      for (int t = 0; t < 2; ++t) {
        // Two diagonals over 9 rows, each 2 pixels wide, running in opposite directions.
        c.SetPixel(x + 3 + i + t, y + 3 + i, r);
        c.SetPixel(x + 12 - i + t, y + 3 + i, r);
      }
  }
}

// ---- TCustomEdit ----

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  TabStop = true;
  SetColor(clWindow);
  Cursor = crIBeam;
  SetBounds(0, 0, 121, 21);
}

// Setting the text from code puts the caret and the scroll back to the start and reports a change.
// Equal text returns early, so the caret stays put and OnChange does not fire.
void TCustomEdit::SetCaption(std::string_view text) {
  if (text == Caption()) return;
  TControl::SetCaption(text);
  anchor_ = caret_ = selStart_ = selLength_ = 0;
  scroll_ = 0;
  Change();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::SetMargins(int left, int right) {
  marginLeft_ = std::max(left, 0), marginRight_ = std::max(right, 0);
  Invalidate();
}

// The central step for caret and selection. anchor_ is the fixed end and caret_ the moving one;
// selStart_ and selLength_ are derived from them, so anchor 5 and caret 2 give start 2 and length
// 3. pos is clamped to the text but not moved to a character boundary, so callers must pass one.
void TCustomEdit::MoveCaret(int pos, bool extend) {
  const int n = static_cast<int>(Caption().size());
  caret_ = std::clamp(pos, 0, n);
  if (!extend) anchor_ = caret_;
  selStart_ = std::min(anchor_, caret_);
  selLength_ = std::abs(caret_ - anchor_);
  Invalidate();
}

// Collapses the selection, so to select a range set the start first and then the length.
void TCustomEdit::SetSelStart(int pos) { MoveCaret(pos, false); }

void TCustomEdit::SetSelLength(int n) {
  // The anchor goes to the left end first, so the selection grows rightwards even if it was made
  // backwards.
  anchor_ = selStart_;
  MoveCaret(selStart_ + std::max(n, 0), true);
}

void TCustomEdit::SelectAll() {
  anchor_ = 0;
  MoveCaret(static_cast<int>(Caption().size()), true);
}

std::string TCustomEdit::SelText() const { return Caption().substr(static_cast<size_t>(selStart_), static_cast<size_t>(selLength_)); }

// Editing by key, typing and paste ends up here. It replaces the bytes from from up to to, puts
// the caret after the new text and fires OnChange. Both offsets must lie within the text, with
// from not above to.
void TCustomEdit::Replace(int from, int to, std::string_view with) {
  std::string t = Caption();
  // MaxLength counts bytes, and the replaced range frees its own room. With a limit of 10, 9 bytes
  // of text and 2 of them selected, 10 - (9 - 2) leaves 3 bytes for the insert. Zero means no
  // limit.
  const std::string w = MaxLength > 0 ? Fit(with, MaxLength - (static_cast<int>(t.size()) - (to - from))) : std::string(with);
  // Nothing removed and nothing added, for example when the text is full: return without reporting
  // a change.
  if (from == to && w.empty()) return;
  t.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), w);
  // The base version is called on purpose; this class's SetCaption would send the caret to the
  // start.
  TControl::SetCaption(t);
  anchor_ = caret_ = from + static_cast<int>(w.size());
  selStart_ = caret_, selLength_ = 0;
  Change();
  Invalidate();
}

void TCustomEdit::SetSelText(std::string_view text) { Replace(selStart_, selStart_ + selLength_, text); }

void TCustomEdit::CopyToClipboard() {
  if (selLength_ > 0)
    if (TApplication* app = Application()) app->GetWindow().SetClipboardText(SelText());
}

void TCustomEdit::CutToClipboard() {
  if (ReadOnly || selLength_ == 0) return;
  CopyToClipboard();
  SetSelText("");
}

void TCustomEdit::PasteFromClipboard() {
  TApplication* app = Application();
  if (ReadOnly || !app) return;
  std::string t = app->GetWindow().ClipboardText();
  // One line: the paste stops at its first line break.
  t = t.substr(0, t.find_first_of("\r\n"));
  SetSelText(t);
}

void TCustomEdit::KeyDown(uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  const bool ext = shift & ssShift;
  const std::string& t = Caption();
  switch (key) {
    case VK_LEFT:
      // Without Shift, an arrow key first collapses a selection to the edge on its side and does
      // not step any further.
      if (selLength_ && !ext) MoveCaret(selStart_, false);
      else MoveCaret(CharPrev(t, caret_), ext);
      break;
    case VK_RIGHT:
      if (selLength_ && !ext) MoveCaret(selStart_ + selLength_, false);
      else MoveCaret(CharAfter(t, caret_), ext);
      break;
    case VK_HOME: MoveCaret(0, ext); break;
    case VK_END: MoveCaret(static_cast<int>(t.size()), ext); break;
    case VK_DELETE:
      if (ReadOnly) break;
      // Shift+Delete cuts, and Shift+Insert and Ctrl+Insert below paste and copy: the older
      // clipboard keys beside Ctrl+X, V and C.
      if (shift & ssShift) CutToClipboard();
      else if (selLength_) SetSelText("");
      else if (caret_ < static_cast<int>(t.size())) Replace(caret_, CharAfter(t, caret_), "");
      break;
    case VK_INSERT:
      if (shift & ssShift) PasteFromClipboard();
      else if (shift & ssCtrl) CopyToClipboard();
      break;
    default:
      ClipboardKey(*this, key, shift);
      break;
  }
}

void TCustomEdit::KeyPress(char& key) { TWinControl::KeyPress(key); }

void TCustomEdit::CharInput(std::string_view chars) {
  if (ReadOnly || chars.empty()) return;
  const uint8_t c = static_cast<uint8_t>(chars[0]);
  // Character 8 is backspace. It deletes the selection, or else the whole character before the
  // caret, however many bytes that takes.
  if (c == 8) {
    if (selLength_) SetSelText("");
    else if (caret_ > 0) Replace(CharPrev(Caption(), caret_), caret_, "");
    return;
  }
  // Other control characters are dropped, so Ctrl combinations handled in KeyDown do not also
  // insert text. Only the first byte is tested, and the lead byte of a multi-byte character lies
  // above this range.
  if (c < 0x20 || c == 0x7F) return;
  SetSelText(chars);
}

void TCustomEdit::DoEnter() {
  // With the left button down the focus came by mouse and the click places the caret, so selecting
  // everything would get in its way.
  if (AutoSelect && !LButtonDown()) SelectAll();
  TWinControl::DoEnter();
}

// Finds the caret position nearest to x by adding up character widths. The const_cast is needed
// because measuring goes through the non-const Canvas.
int TCustomEdit::PosAt(int x) const {
  auto& self = const_cast<TCustomEdit&>(*this);
  SyncFont(self);
  const std::string& t = Caption();
  // Must match x0 in Paint, or clicks would land beside the character drawn there.
  const int start = marginLeft_ + 1 - scroll_;
  int pos = 0, px = start;
  for (size_t i = 0; i < t.size();) {
    const size_t n = CharNext(t, i);
    const int w = self.Canvas().TextWidth(std::string_view(t).substr(i, n - i));
    // The middle of a character decides: with 8-pixel characters starting at 1, x = 4 gives the
    // position before the first one and x = 5 the position after it.
    if (x < px + w / 2) break;
    px += w;
    pos = static_cast<int>(n);
    i = n;
  }
  return pos;
}

void TCustomEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWinControl::MouseDown(button, shift, x, y);
  if (button == mbLeft) MoveCaret(PosAt(x), shift & ssShift);
}

void TCustomEdit::MouseMove(TShiftState shift, int x, int y) {
  TWinControl::MouseMove(shift, x, y);
  if (LButtonDown()) MoveCaret(PosAt(x), true);
}

void TCustomEdit::PaintFrame(TCanvas& c) { Sunken(c, {0, 0, Width(), Height()}); }

void TCustomEdit::Paint() {
  TCanvas& c = Canvas();
  SyncFont(*this);
  Fill(c, ClientRect(), Enabled() ? Color() : clBtnFace);
  const TRect area{marginLeft_, 0, ClientWidth() - marginRight_, ClientHeight()};
  if (area.Empty()) return;
  const std::string& t = Caption();
  const int lineH = c.GetTextMetrics().Height;
  const int y = area.Top + std::max(0, (area.Height() - lineH) / 2);
  // Keep the caret in view.
  const int caretX = c.TextWidth(std::string_view(t).substr(0, static_cast<size_t>(caret_)));
  // Scrolls just far enough. With an area 100 wide and the caret at 150, scroll_ becomes 52 and
  // the caret lands at offset 99, the last visible column.
  if (caretX - scroll_ > area.Width() - 2) scroll_ = caretX - area.Width() + 2;
  if (caretX < scroll_) scroll_ = caretX;
  const int x0 = area.Left + 1 - scroll_;
  const TColor text = Enabled() ? Font().Color() : clGrayText;
  c.SetBkTransparent(true);
  TRect clip = area;
  c.SetTextColor(text);
  c.DrawText(t, clip = TRect{x0, y, area.Right, y + lineH}.Intersect(area), DT_SINGLELINE | DT_NOPREFIX);
  // The selection shows only while the edit has the focus; the offsets are kept without it.
  if (Focused() && selLength_ > 0) {
    const int sx = x0 + c.TextWidth(std::string_view(t).substr(0, static_cast<size_t>(selStart_)));
    const int sw = c.TextWidth(SelText());
    const TRect sel = TRect{sx, y, sx + sw, y + lineH}.Intersect(area);
    Fill(c, sel, clHighlight);
    c.SetTextColor(clHighlightText);
    TRect sr{sx, y, area.Right, y + lineH};
    sr = sr.Intersect(sel);
    c.DrawText(SelText(), sr, DT_SINGLELINE | DT_NOPREFIX);
  }
  if (Focused()) {
    c.Pen.Color = clBlack;
    c.MoveTo(x0 + caretX, y), c.LineTo(x0 + caretX, y + lineH);
  }
}

TEdit::TEdit(TComponent* owner) : TCustomEdit(owner) {}

// ---- TMemo ----

TMemo::TMemo(TComponent* owner) : TWinControl(owner) {
  TabStop = true;
  SetColor(clWindow);
  Cursor = crIBeam;
  SetBounds(0, 0, 185, 89);
  // The text is held twice, in the caption and in lines_. Changes to lines_ arrive through this
  // handler, while edits of the caption are copied to lines_ under syncing_.
  lines_.OnChange = Bind<&TMemo::LinesChange>(this);
}

TMemo::~TMemo() = default;

void TMemo::LinesChange(TObject*) {
  // SetCaption and Replace are filling lines_ from the caption; copying back now would reset the
  // caret in the middle of an edit.
  if (syncing_) return;
  std::string t = lines_.Text();
  // Drops the two bytes of the line break after the last line, so the caption does not end in an
  // extra empty row.
  if (t.size() >= 2) t.resize(t.size() - 2);
  TControl::SetCaption(t);
  anchor_ = caret_ = 0;
  top_ = 0;
  if (OnChange) OnChange(this);
  Invalidate();
}

void TMemo::SetCaption(std::string_view text) {
  if (text == Caption()) return;
  TControl::SetCaption(text);
  syncing_ = true;
  lines_.SetText(text);
  syncing_ = false;
  anchor_ = caret_ = 0;
  top_ = 0;
  if (OnChange) OnChange(this);
}

// Splits the caption into display rows, as byte ranges that leave out the line breaks. Nothing is
// cached: each call measures the whole text again, so keep a result only while text, font and
// width stay the same. It also syncs the canvas font, which callers rely on when they ask for the
// line height.
std::vector<TMemo::Row> TMemo::Rows() const {
  auto& self = const_cast<TMemo&>(*this);
  SyncFont(self);
  const std::string& t = Caption();
  // Two pixels are kept free on each side; PosAt and Paint start their text at the same 2.
  const int room = ClientWidth() - 4;
  std::vector<Row> rows;
  int from = 0, px = 0;
  for (size_t i = 0; i < t.size();) {
    if (t[i] == '\r' || t[i] == '\n') {
      rows.push_back({from, static_cast<int>(i)});
      // A carriage return followed by a line feed is one break; either one alone also ends a row.
      i += (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ? 2 : 1;
      from = static_cast<int>(i), px = 0;
      continue;
    }
    const size_t n = CharNext(t, i);
    const int w = self.Canvas().TextWidth(std::string_view(t).substr(i, n - i));
    // Wrapping breaks between characters, not at spaces. With room 20 and 8-pixel characters, the
    // third would reach 24 and starts a new row. The last test keeps at least one character in a
    // row, however narrow the memo.
    if (WordWrap && px + w > room && static_cast<int>(i) > from) {
      rows.push_back({from, static_cast<int>(i)});
      from = static_cast<int>(i), px = 0;
    }
    px += w;
    i = n;
  }
  // Added unconditionally, so there is at least one row: empty text gives one empty row, and text
  // ending in a break gets an empty last row.
  rows.push_back({from, static_cast<int>(t.size())});
  return rows;
}

// The last row that starts at or before pos. At a wrap point one row's end equals the next row's
// start, and the lower row wins.
int TMemo::RowOf(const std::vector<Row>& rows, int pos) const {
  int r = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].from <= pos) r = static_cast<int>(i);
  return r;
}

int TMemo::PosAt(int x, int y) const {
  auto& self = const_cast<TMemo&>(*this);
  const auto rows = Rows();
  const int lineH = self.Canvas().GetTextMetrics().Height;
  // With 16-pixel lines and top_ at 3, y = 40 gives row 5. Points below the text fall on the last
  // row, and points above the client area on the first one shown.
  const int r = std::clamp(top_ + std::max(y, 0) / std::max(lineH, 1), 0, static_cast<int>(rows.size()) - 1);
  const std::string& t = Caption();
  int pos = rows[r].from, px = 2;
  for (int i = rows[r].from; i < rows[r].to;) {
    const int n = static_cast<int>(CharNext(t, static_cast<size_t>(i)));
    const int w = self.Canvas().TextWidth(std::string_view(t).substr(static_cast<size_t>(i), static_cast<size_t>(n - i)));
    if (x < px + w / 2) break;
    px += w;
    pos = n;
    i = n;
  }
  return pos;
}

// Moves top_ as little as possible to show the caret's row: with 5 rows shown from 0 and the caret
// in row 7, top_ becomes 3. Call it after the caret and the text are updated.
void TMemo::ScrollToCaret() {
  const auto rows = Rows();
  const int lineH = std::max(Canvas().GetTextMetrics().Height, 1);
  const int shown = std::max(ClientHeight() / lineH, 1);
  const int r = RowOf(rows, caret_);
  if (r < top_) top_ = r;
  if (r >= top_ + shown) top_ = r - shown + 1;
}

void TMemo::MoveCaret(int pos, bool extend) {
  caret_ = std::clamp(pos, 0, static_cast<int>(Caption().size()));
  if (!extend) anchor_ = caret_;
  ScrollToCaret();
  Invalidate();
}

void TMemo::SelectAll() {
  // Sets the fields directly instead of going through MoveCaret, so the view does not jump to the
  // end of the text.
  anchor_ = 0;
  caret_ = static_cast<int>(Caption().size());
  Invalidate();
}

// Works like the edit's Replace, but also copies the new text to lines_ and scrolls to the caret.
// lines_ is updated before OnChange fires, so a handler reads the same text from either.
void TMemo::Replace(int from, int to, std::string_view with) {
  std::string t = Caption();
  const std::string w = MaxLength > 0 ? Fit(with, MaxLength - (static_cast<int>(t.size()) - (to - from))) : std::string(with);
  if (from == to && w.empty()) return;
  t.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), w);
  TControl::SetCaption(t);
  // Without the flag, LinesChange would answer this update, move the caret to the start and fire
  // OnChange a second time.
  syncing_ = true;
  lines_.SetText(t);
  syncing_ = false;
  anchor_ = caret_ = from + static_cast<int>(w.size());
  ScrollToCaret();
  if (OnChange) OnChange(this);
  Invalidate();
}

void TMemo::CopyToClipboard() {
  if (SelLength())
    if (TApplication* app = Application())
      app->GetWindow().SetClipboardText(Caption().substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelLength())));
}

void TMemo::CutToClipboard() {
  if (ReadOnly || !SelLength()) return;
  CopyToClipboard();
  Replace(SelStart(), SelStart() + SelLength(), "");
}

void TMemo::PasteFromClipboard() {
  TApplication* app = Application();
  if (ReadOnly || !app) return;
  // Unlike the single-line edit, line breaks in the pasted text are kept.
  Replace(SelStart(), SelStart() + SelLength(), app->GetWindow().ClipboardText());
}

void TMemo::KeyDown(uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  const bool ext = shift & ssShift;
  const std::string& t = Caption();
  auto prevChar = [&](int pos) {
    // A two-byte line break counts as one step in both directions, so the caret does not stop
    // between its halves.
    if (pos >= 2 && t[static_cast<size_t>(pos) - 1] == '\n' && t[static_cast<size_t>(pos) - 2] == '\r') return pos - 2;
    return CharPrev(t, pos);
  };
  auto nextChar = [&](int pos) {
    if (pos + 1 < static_cast<int>(t.size()) && t[static_cast<size_t>(pos)] == '\r' && t[static_cast<size_t>(pos) + 1] == '\n')
      return pos + 2;
    return CharAfter(t, pos);
  };
  // Computed after the base call, because a key handler run there may have changed the text.
  const auto rows = Rows();
  const int r = RowOf(rows, caret_);
  switch (key) {
    case VK_LEFT: MoveCaret(prevChar(caret_), ext), wantX_ = -1; break;
    case VK_RIGHT: MoveCaret(nextChar(caret_), ext), wantX_ = -1; break;
    case VK_HOME: MoveCaret(rows[r].from, ext), wantX_ = -1; break;
    case VK_END: MoveCaret(rows[r].to, ext), wantX_ = -1; break;
    case VK_UP:
    case VK_DOWN: {
      const int to = r + (key == VK_UP ? -1 : 1);
      if (to < 0 || to >= static_cast<int>(rows.size())) break;
      SyncFont(*this);
      // wantX_ remembers the column where a run of up and down moves began, so passing a short row
      // does not lose it. -1 means not set; moves along the row, typing and clicks reset it.
      if (wantX_ < 0)
        wantX_ = 2 + Canvas().TextWidth(std::string_view(t).substr(static_cast<size_t>(rows[r].from),
                                                                   static_cast<size_t>(caret_ - rows[r].from)));
      const int lineH = std::max(Canvas().GetTextMetrics().Height, 1);
      const int keep = wantX_;
      MoveCaret(PosAt(wantX_, (to - top_) * lineH + lineH / 2), ext);
      wantX_ = keep;
      break;
    }
    case VK_DELETE:
      if (ReadOnly) break;
      if (SelLength()) Replace(SelStart(), SelStart() + SelLength(), "");
      else if (caret_ < static_cast<int>(t.size())) Replace(caret_, nextChar(caret_), "");
      break;
    default:
      ClipboardKey(*this, key, shift);
      break;
  }
}

void TMemo::KeyPress(char& key) { TWinControl::KeyPress(key); }

void TMemo::CharInput(std::string_view chars) {
  if (ReadOnly || chars.empty()) return;
  const uint8_t c = static_cast<uint8_t>(chars[0]);
  wantX_ = -1;
  if (c == 8) {
    if (SelLength()) {
      Replace(SelStart(), SelStart() + SelLength(), "");
    } else if (caret_ > 0) {
      const std::string& t = Caption();
      int from = CharPrev(t, caret_);
      // Backspace removes both bytes of a line break at once, so no lone carriage return stays
      // behind.
      if (caret_ >= 2 && t[static_cast<size_t>(caret_) - 1] == '\n' && t[static_cast<size_t>(caret_) - 2] == '\r') from = caret_ - 2;
      Replace(from, caret_, "");
    }
    return;
  }
  if (c == 13) {
    // Enter arrives as character 13 and is stored as a two-byte break.
    Replace(SelStart(), SelStart() + SelLength(), "\r\n");
    return;
  }
  if (c < 0x20 || c == 0x7F) return;
  Replace(SelStart(), SelStart() + SelLength(), chars);
}

void TMemo::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWinControl::MouseDown(button, shift, x, y);
  if (button == mbLeft) MoveCaret(PosAt(x, y), shift & ssShift), wantX_ = -1;
}

void TMemo::MouseMove(TShiftState shift, int x, int y) {
  TWinControl::MouseMove(shift, x, y);
  if (LButtonDown()) MoveCaret(PosAt(x, y), true);
}

void TMemo::MouseWheel(TShiftState, int delta, int, int) {
  const int rows = static_cast<int>(Rows().size());
  // Three rows for each wheel step, with positive delta scrolling up. The caret does not move, so
  // it may leave the view until the next caret move or edit.
  top_ = std::clamp(top_ - delta * 3, 0, std::max(rows - 1, 0));
  Invalidate();
}

void TMemo::PaintFrame(TCanvas& c) { Sunken(c, {0, 0, Width(), Height()}); }

void TMemo::Paint() {
  TCanvas& c = Canvas();
  SyncFont(*this);
  const TRect area = ClientRect();
  Fill(c, area, Enabled() ? Color() : clBtnFace);
  const auto rows = Rows();
  const int lineH = std::max(c.GetTextMetrics().Height, 1);
  const std::string& t = Caption();
  const int s0 = SelStart(), s1 = SelStart() + SelLength();
  c.SetBkTransparent(true);
  for (int r = top_; r < static_cast<int>(rows.size()); ++r) {
    const int y = area.Top + (r - top_) * lineH;
    if (y >= area.Bottom) break;
    const Row& row = rows[r];
    int x = area.Left + 2;
    for (int i = row.from; i < row.to;) {
      const int n = static_cast<int>(CharNext(t, static_cast<size_t>(i)));
      const std::string_view ch = std::string_view(t).substr(static_cast<size_t>(i), static_cast<size_t>(n - i));
      const int w = c.TextWidth(ch);
      // Highlighting is decided for each character by its start offset, which is why the text is
      // drawn one character at a time.
      const bool sel = Focused() && i >= s0 && i < s1;
      if (sel) Fill(c, TRect{x, y, x + w, y + lineH}.Intersect(area), clHighlight);
      c.SetTextColor(sel ? clHighlightText : Enabled() ? Font().Color() : clGrayText);
      TRect cr = TRect{x, y, x + w, y + lineH}.Intersect(area);
      c.DrawText(ch, cr, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
      x += w;
      i = n;
    }
  }
  if (Focused()) {
    const int r = RowOf(rows, caret_);
    // A caret above the first shown row is skipped here, and one below the client area by the
    // check on y.
    if (r >= top_) {
      const int y = area.Top + (r - top_) * lineH;
      const int x = area.Left + 2 + c.TextWidth(std::string_view(t).substr(static_cast<size_t>(rows[r].from),
                                                                           static_cast<size_t>(caret_ - rows[r].from)));
      if (y < area.Bottom) {
        c.Pen.Color = clBlack;
        c.MoveTo(x, y), c.LineTo(x, std::min(y + lineH, area.Bottom));
      }
    }
  }
}

// ---- TScrollBar ----

TScrollBar::TScrollBar(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 121, 16);
  SetColor(clScrollBar);
}

// The timer's callback is bound to this object, so it must not outlive it.
TScrollBar::~TScrollBar() { StopRepeat(); }

void TScrollBar::SetKind(TScrollBarKind k) {
  if (kind_ == k) return;
  kind_ = k;
  // Swaps width and height, so a bar of 121 by 16 becomes 16 by 121. Set the kind before giving
  // the bar its final bounds.
  SetBounds(Left(), Top(), Height(), Width());
  Invalidate();
}

void TScrollBar::SetParams(int position, int min, int max) {
  // An inverted range becomes a single value, which also keeps the clamp below valid. The new
  // range must be stored first, because the position is clamped to it.
  if (max < min) max = min;
  if (min != min_ || max != max_) {
    min_ = min, max_ = max;
    Invalidate();
  }
  position = std::clamp(position, min_, max_);
  // OnChange fires only when the position really moves; a new range by itself just repaints.
  if (position != position_) {
    position_ = position;
    Change();
  }
}

void TScrollBar::SetPageSize(int v) {
  v = std::max(v, 0);
  if (v == page_) return;
  page_ = v;
  Invalidate();
}

void TScrollBar::Change() {
  Invalidate();
  if (OnChange) OnChange(this);
}

void TScrollBar::Scroll(TScrollCode code, int& pos) {
  if (OnScroll) OnScroll(this, code, pos);
}

// The single path for user scrolling. It works out the target, lets OnScroll see and alter it
// through p, then applies whatever p holds. trackPos matters only for scPosition and scTrack.
void TScrollBar::DoScroll(TScrollCode code, int trackPos) {
  // 64 bits, so adding a large step near the limits of int cannot overflow before the clamp.
  int64_t pos = position_;
  switch (code) {
    case scLineUp: pos -= SmallChange; break;
    case scLineDown: pos += SmallChange; break;
    case scPageUp: pos -= LargeChange; break;
    case scPageDown: pos += LargeChange; break;
    case scPosition:
    case scTrack: pos = trackPos; break;
    case scTop: pos = min_; break;
    case scBottom: pos = max_; break;
    // The position stays, but OnScroll is still told that the action is over.
    case scEndScroll: break;
  }
  int p = static_cast<int>(std::clamp<int64_t>(pos, min_, max_));
  Scroll(code, p);
  SetPosition(p);
}

int TScrollBar::ArrowSize() const {
  const int thick = kind_ == sbVertical ? Width() : Height();
  // Arrow buttons are square unless the bar is too short: at length 20 and thickness 16 each one
  // shrinks to 10.
  return std::max(0, std::min(thick, Length() / 2));
}

// The position at which the thumb touches the far end. For the range 0 to 99 with a page of 10 it
// is 90, since the page then covers 90 to 99.
int TScrollBar::MaxThumbPos() const { return std::max(min_, page_ > 0 ? max_ - page_ + 1 : max_); }

// The thumb's size along the bar, or 0 when there is no room or nothing to scroll. A track of 100,
// the range 0 to 99 and a page of 10 give 10. Without a page it is as long as the bar is thick.
int TScrollBar::ThumbLength() const {
  const int track = Length() - 2 * ArrowSize();
  if (track <= 0 || max_ <= min_) return 0;
  const int thick = kind_ == sbVertical ? Width() : Height();
  int len;
  const int64_t range = static_cast<int64_t>(max_) - min_ + 1;
  if (page_ <= 0) len = thick;
  else if (page_ >= range) len = track;
  else len = static_cast<int>(static_cast<int64_t>(track) * page_ / range);
  // At least 8 pixels so it can still be grabbed, but never longer than the track.
  len = std::max(len, std::min(8, track));
  return std::min(len, track);
}

int TScrollBar::ThumbStart() const {
  const int a = ArrowSize(), track = Length() - 2 * a, len = ThumbLength();
  const int top = MaxThumbPos();
  if (len == 0 || top <= min_) return a;
  // The position may lie above top, so it is clamped to keep the thumb inside the track.
  const int64_t p = std::clamp(position_, min_, top) - static_cast<int64_t>(min_);
  // The thumb travels over track - len pixels. With arrows of 16, a track of 100, a thumb of 10
  // and top 90, position 45 puts it at 16 + 45 = 61.
  return a + static_cast<int>(static_cast<int64_t>(track - len) * p / (static_cast<int64_t>(top) - min_));
}

int TScrollBar::PositionAtThumb(int start) const {
  const int a = ArrowSize(), track = Length() - 2 * a, len = ThumbLength();
  const int top = MaxThumbPos();
  if (track - len <= 0 || top <= min_) return min_;
  const int64_t span = static_cast<int64_t>(top) - min_;
  const int64_t off = std::clamp(start - a, 0, track - len);
  // The inverse of ThumbStart, rounded to the nearest position by adding half the divisor. The
  // early return above keeps that divisor from being zero.
  return static_cast<int>(min_ + (off * span + (track - len) / 2) / (track - len));
}

// Tells which part lies at a distance along the bar. Without a thumb the whole track counts as
// None, so pressing it does nothing.
TScrollBar::Part TScrollBar::PartAt(int along) const {
  const int a = ArrowSize(), L = Length();
  if (along < 0 || along >= L) return Part::None;
  if (along < a) return Part::LessArrow;
  if (along >= L - a) return Part::MoreArrow;
  const int len = ThumbLength();
  if (len == 0) return Part::None;
  const int s = ThumbStart();
  if (along < s) return Part::LessTrack;
  if (along >= s + len) return Part::MoreTrack;
  return Part::Thumb;
}

void TScrollBar::Repeat(TObject*) {
  TApplication* app = Application();
  if (timer_ && app) {
    app->KillTimer(timer_);
    // The first call comes after the 400 ms delay set in MouseDown; from then on the timer runs at
    // 50 ms. It is renewed before scrolling, so timer_ is current if a handler ends the repeat.
    timer_ = app->SetTimer(50, Bind<&TScrollBar::Repeat>(this), this);
  }
  // With the pointer off the pressed part scrolling pauses, but the timer keeps running, so it
  // resumes when the pointer returns.
  if (!over_) return;
  switch (pressed_) {
    case Part::LessArrow: DoScroll(scLineUp); break;
    case Part::MoreArrow: DoScroll(scLineDown); break;
    case Part::LessTrack:
      // Checked again on each tick, so paging stops once the thumb has reached the pointer.
      if (PartAt(along_) == Part::LessTrack) DoScroll(scPageUp);
      break;
    case Part::MoreTrack:
      if (PartAt(along_) == Part::MoreTrack) DoScroll(scPageDown);
      break;
    default: break;
  }
}

void TScrollBar::StopRepeat() {
  if (timer_)
    if (TApplication* app = Application()) app->KillTimer(timer_);
  timer_ = 0;
}

void TScrollBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWinControl::MouseDown(button, shift, x, y);
  if (button != mbLeft || max_ <= min_) return;
  along_ = Along(x, y);
  pressed_ = PartAt(along_);
  over_ = true;
  switch (pressed_) {
    case Part::LessArrow: DoScroll(scLineUp); break;
    case Part::MoreArrow: DoScroll(scLineDown); break;
    case Part::LessTrack: DoScroll(scPageUp); break;
    case Part::MoreTrack: DoScroll(scPageDown); break;
    case Part::Thumb:
      // Remembers where on the thumb it was grabbed, so that it does not jump under the pointer
      // when the drag starts.
      dragOffset_ = along_ - ThumbStart();
      trackPos_ = position_;
      break;
    case Part::None: break;
  }
  if (pressed_ != Part::Thumb && pressed_ != Part::None)
    if (TApplication* app = Application()) timer_ = app->SetTimer(400, Bind<&TScrollBar::Repeat>(this), this);
  Invalidate();
}

void TScrollBar::MouseMove(TShiftState shift, int x, int y) {
  TWinControl::MouseMove(shift, x, y);
  if (pressed_ == Part::None) return;
  along_ = Along(x, y);
  if (pressed_ == Part::Thumb) {
    const int p = PositionAtThumb(along_ - dragOffset_);
    // Several pixels can map to the same position; only a new one is reported.
    if (p != trackPos_) {
      trackPos_ = p;
      DoScroll(scTrack, p);
    }
    return;
  }
  const bool over = ClientRect().Contains(x, y) &&
                    (pressed_ == Part::LessArrow || pressed_ == Part::MoreArrow ? PartAt(along_) == pressed_ : true);
  if (over != over_) {
    over_ = over;
    Invalidate();
  }
}

void TScrollBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TWinControl::MouseUp(button, shift, x, y);
  if (button != mbLeft || pressed_ == Part::None) return;
  StopRepeat();
  const Part was = pressed_;
  // Cleared before the calls below, so handlers run with the bar already released. A thumb drag
  // reports its final position first and the end of scrolling last.
  pressed_ = Part::None;
  if (was == Part::Thumb) DoScroll(scPosition, trackPos_);
  DoScroll(scEndScroll);
  Invalidate();
}

void TScrollBar::MouseWheel(TShiftState, int delta, int, int) {
  if (max_ <= min_ || !delta) return;
  // Three line steps per wheel step, so a delta of 2 sends six, followed by a single end notice.
  for (int i = 0; i < 3 * std::abs(delta); ++i) DoScroll(delta > 0 ? scLineUp : scLineDown);
  DoScroll(scEndScroll);
}

void TScrollBar::KeyDown(uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  TScrollCode code;
  switch (key) {
    case VK_UP:
    case VK_LEFT: code = scLineUp; break;
    case VK_DOWN:
    case VK_RIGHT: code = scLineDown; break;
    case VK_PRIOR: code = scPageUp; break;
    case VK_NEXT: code = scPageDown; break;
    case VK_HOME: code = scTop; break;
    case VK_END: code = scBottom; break;
    default: return;
  }
  DoScroll(code);
  DoScroll(scEndScroll);
}

void TScrollBar::Paint() {
  TCanvas& c = Canvas();
  const bool vertical = kind_ == sbVertical;
  const int a = ArrowSize(), L = Length();
  const int thick = vertical ? Width() : Height();
  // Turns a stretch along the bar into a rectangle, so the drawing below serves both directions.
  auto box = [&](int from, int to) {
    return vertical ? TRect{0, from, thick, to} : TRect{from, 0, to, thick};
  };
  // The track: a fine check of the two light colours.
  const TRect track = box(a, L - a);
  for (int y = track.Top; y < track.Bottom; ++y)
    for (int x = track.Left; x < track.Right; ++x) c.SetPixel(x, y, ((x + y) & 1) ? clBtnHighlight : clBtnFace);
  // A disabled bar, or one with nothing to scroll, gets engraved arrows and no thumb.
  const bool live = Enabled() && max_ > min_;
  for (int i = 0; i < 2; ++i) {
    const TRect r = i == 0 ? box(0, a) : box(L - a, L);
    Fill(c, r, clBtnFace);
    const bool down = over_ && pressed_ == (i == 0 ? Part::LessArrow : Part::MoreArrow);
    if (down) {
      c.Brush.Color = clBtnShadow;
      c.FrameRect(r);
    } else {
      Raised(c, r);
    }
    const TRect ar = down ? r.Offset(1, 1) : r;
    const int dir = vertical ? (i == 0 ? 0 : 1) : (i == 0 ? 2 : 3);
    if (live) {
      Arrow(c, ar, dir, clBlack);
    } else {
      Arrow(c, ar.Offset(1, 1), dir, clBtnHighlight);
      Arrow(c, ar, dir, clBtnShadow);
    }
  }
  const int len = ThumbLength();
  if (live && len > 0) {
    const int s = ThumbStart();
    const TRect t = box(s, s + len);
    Fill(c, t, clBtnFace);
    Raised(c, t);
  }
}

// ---- TListBox ----

TListBox::TListBox(TComponent* owner) : TWinControl(owner), bar_(new TScrollBar(this)) {
  TabStop = true;
  ClickEvents = false;  // OnClick comes with each selection
  SetColor(clWindow);
  bar_->SetKind(sbVertical);
  bar_->SetParent(this);
  bar_->SetVisible(false);
  bar_->OnChange = Bind<&TListBox::BarChange>(this);
  items_.OnChange = Bind<&TListBox::ItemsChange>(this);
  SetBounds(0, 0, 121, 97);
  Layout();
}

TListBox::~TListBox() = default;

int TListBox::VisibleRows() const { return std::max(ClientHeight() / std::max(itemHeight_, 1), 1); }

// Brings the first row and the scroll bar in line with the item count and height. Changes to
// items, size, item height, selection or top row end here, so callers may leave top_ out of range:
// with 20 items and 6 rows it is clamped to 14.
void TListBox::Layout() {
  const int n = items_.Count(), rows = VisibleRows();
  const bool need = n > rows;
  bar_->SetBounds(ClientWidth() - 16, 0, 16, ClientHeight());
  bar_->SetVisible(need);
  top_ = std::clamp(top_, 0, std::max(n - rows, 0));
  bar_->SetPageSize(rows);
  // One row less than a page, so a row of the old view stays visible after paging.
  bar_->LargeChange = std::max(rows - 1, 1);
  // If this moves the bar, BarChange runs at once, but finds top_ already equal and stops there.
  bar_->SetParams(top_, 0, std::max(n - 1, 0));
  Invalidate();
}

void TListBox::Resize() {
  TWinControl::Resize();
  Layout();
}

void TListBox::ItemsChange(TObject*) {
  // The selection is an index and does not follow its item; it is cleared only when it falls past
  // the end.
  if (index_ >= items_.Count()) index_ = -1;
  Layout();
}

void TListBox::BarChange(TObject*) {
  const int n = items_.Count(), rows = VisibleRows();
  // The bar can go as far as n - 1, while the last useful top row is n - rows: with 20 items and 6
  // rows, position 19 still shows row 14 first.
  const int t = std::clamp(bar_->Position(), 0, std::max(n - rows, 0));
  if (t != top_) {
    top_ = t;
    Invalidate();
  }
}

void TListBox::SetItemHeight(int h) {
  itemHeight_ = std::max(h, 1);
  Layout();
}

void TListBox::SetTopIndex(int i) {
  top_ = i;
  Layout();
}

// Selects without raising a click and scrolls just enough to show the item. An index out of range
// clears the selection.
void TListBox::SetItemIndex(int i) {
  if (i < -1 || i >= items_.Count()) i = -1;
  index_ = i;
  if (i >= 0) {
    const int rows = VisibleRows();
    if (i < top_) top_ = i;
    if (i >= top_ + rows) top_ = i - rows + 1;
  }
  Layout();
}

// The route for user selections: unlike SetItemIndex it ignores an index out of range, so a click
// below the last item keeps the selection. With click set it raises Click even if the same item is
// chosen again.
void TListBox::Select(int i, bool click) {
  if (i < 0 || i >= items_.Count()) return;
  SetItemIndex(i);
  if (click) Click();
}

void TListBox::PaintFrame(TCanvas& c) { Sunken(c, {0, 0, Width(), Height()}); }

void TListBox::Paint() {
  TCanvas& c = Canvas();
  SyncFont(*this);
  const int right = ClientWidth() - (bar_->Visible() ? 16 : 0);
  const TRect area{0, 0, right, ClientHeight()};
  Fill(c, area, Enabled() ? Color() : clBtnFace);
  c.SetBkTransparent(true);
  for (int i = top_; i < items_.Count(); ++i) {
    const int y = (i - top_) * itemHeight_;
    if (y >= area.Bottom) break;
    const TRect r = TRect{0, y, right, y + itemHeight_}.Intersect(area);
    const bool sel = i == index_;
    if (sel) Fill(c, r, clHighlight);
    c.SetTextColor(sel ? clHighlightText : Enabled() ? Font().Color() : clGrayText);
    TRect tr{r.Left + 2, r.Top, r.Right, r.Bottom};
    c.DrawText(items_[i], tr, DT_SINGLELINE | DT_NOPREFIX);
    if (sel && Focused()) FocusRect(c, r);
  }
}

void TListBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWinControl::MouseDown(button, shift, x, y);
  if (button != mbLeft || y < 0) return;
  Select(top_ + y / itemHeight_, true);
}

void TListBox::MouseMove(TShiftState shift, int x, int y) {
  TWinControl::MouseMove(shift, x, y);
  if (!LButtonDown()) return;
  const int i = std::clamp(top_ + std::max(y, 0) / itemHeight_, 0, items_.Count() - 1);
  if (i != index_) Select(i, true);
}

void TListBox::MouseWheel(TShiftState, int delta, int, int) {
  SetTopIndex(top_ - 3 * delta);
}

void TListBox::KeyDown(uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  const int n = items_.Count(), rows = VisibleRows();
  if (!n) return;
  int i = index_;
  switch (key) {
    case VK_UP: i = std::max(index_ - 1, 0); break;
    // With nothing selected index_ is -1, so Down picks item 0, and so does Up through its lower
    // limit.
    case VK_DOWN: i = std::min(index_ + 1, n - 1); break;
    case VK_PRIOR: i = std::max(index_ - (rows - 1), 0); break;
    // With 6 rows, item 2 moves to item 7. The inner max makes an empty selection count as item 0.
    case VK_NEXT: i = std::min(std::max(index_, 0) + (rows - 1), n - 1); break;
    case VK_HOME: i = 0; break;
    case VK_END: i = n - 1; break;
    default: return;
  }
  if (i != index_) Select(i, true);
}

// ---- The message dialog ----

void ShowMessage(std::string_view text) {
  // Headless runs also record the message and print it to stderr. This does not return, so the
  // dialog below is still shown, with the lock already released.
  if (Headless()) {
    std::lock_guard<std::mutex> lk(g_showMutex);
    g_showLog.emplace_back(text);
    std::string line;
    // A line feed is written as a backslash and an n, and carriage returns are dropped, so each
    // message takes one line of output.
    for (char ch : ToUtf8(text)) line += ch == '\n' ? std::string("\\n") : ch == '\r' ? std::string() : std::string(1, ch);
    std::fprintf(stderr, "[show message] %s\n", line.c_str());
    std::fflush(stderr);
  }
  TApplication* app = Application();
  if (!app) {
    // Without an application there can be no form, so the platform's own message box is used.
    ShowMessageBox("", text);
    return;
  }
  TForm f(app);
  f.SetBorderStyle(bsDialog);
  f.SetCaption(app->Title);
  f.Position = poMainFormCenter;
  auto* label = new TLabel(&f);
  label->SetParent(&f);
  label->SetTransparent(true);
  // With auto size on, this sets the label's size, which the layout below is based on, so it has
  // to come before the bounds.
  label->SetCaption(text);
  label->SetBounds(12, 12, label->Width(), label->Height());
  auto* ok = new TButton(&f);
  ok->SetParent(&f);
  ok->SetCaption("OK");
  // Both roles on one button, so Enter and Esc each close the dialog.
  ok->Default = ok->Cancel = true;
  ok->ModalResult = mrOk;
  // Margins of 12 on both sides, and never narrower than the button with its margins, 99.
  const int cw = std::max(label->Width() + 24, 75 + 24);
  f.SetClientWidth(cw);
  // Margin, label, gap, button, margin: a label 17 high gives 78, with the button from 41 to 66.
  f.SetClientHeight(label->Height() + 12 + 12 + 25 + 12);
  ok->SetBounds((cw - 75) / 2, label->Height() + 24, 75, 25);
  f.SetActiveControl(ok);
  f.ShowModal();
}

std::vector<std::string> TakeShowMessageLog() {
  std::lock_guard<std::mutex> lk(g_showMutex);
  std::vector<std::string> out;
  // The swap hands over the messages and leaves the log empty, so each one is returned only once.
  out.swap(g_showLog);
  return out;
}

}  // namespace platform::ui
