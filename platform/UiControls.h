// The standard controls of the toolkit (platform/Ui.h): image, label, buttons (with the OK
// and cancel kinds), single-line edit, memo, list box and scroll bar, drawn as a classic
// desktop draws them, and the modal message dialog.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ui.h"

namespace platform::ui {

// A picture, drawn at its top-left corner (or centred, or stretched to the control).
class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);
  ~TImage() override;
  TBitmap& Picture() { return picture_; }
  void SetPicture(const TBitmap& b) { picture_.Assign(b); }
  // The picture's canvas; an empty picture is first made the size of the image.
  TCanvas& Canvas();
  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);
  bool Center() const { return center_; }
  void SetCenter(bool on);
  // Leaves out the picture's key colour (its bottom-left pixel).
  bool Transparent() const { return picture_.Transparent; }
  void SetTransparent(bool on);
  void Paint() override;

 private:
  void PictureChange(TObject*);
  TBitmap picture_;
  bool stretch_ = false;
  bool center_ = false;
};

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// A caption; sizes itself to its text (AutoSize) and fills its Color unless Transparent.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);
  void SetCaption(std::string_view text) override;
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  void Paint() override;

 protected:
  void FontChanged() override;

 private:
  void AdjustSize();
  bool autoSize_ = true;
  bool transparent_ = false;
  TAlignment alignment_ = taLeftJustify;
};

// A push button: Click raises OnClick and sets the form's ModalResult; Enter presses the
// Default button of the form, Escape its Cancel button.
class TButtonControl : public TWinControl {
 public:
  explicit TButtonControl(TComponent* owner);
  bool Default = false;
  bool Cancel = false;
  TModalResult ModalResult = mrNone;
  void Click() override;
  bool Down() const { return down_; }
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;

 protected:
  // The picture beside the caption (the OK and cancel kinds).
  virtual void PaintGlyph(TCanvas&, int, int) {}
  virtual int GlyphWidth() const { return 0; }

 private:
  bool down_ = false;
  bool tracking_ = false;
  bool spaceDown_ = false;
};

class TButton : public TButtonControl {
 public:
  explicit TButton(TComponent* owner);
};

enum TBitBtnKind : uint8_t { bkCustom, bkOK, bkCancel };

// A button with a picture: the OK kind (caption "OK", default, mrOk) and the cancel kind
// (caption "キャンセル", cancel, mrCancel) draw their own.
class TBitBtn : public TButtonControl {
 public:
  explicit TBitBtn(TComponent* owner);
  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind k);

 protected:
  void PaintGlyph(TCanvas& c, int x, int y) override;
  int GlyphWidth() const override { return kind_ == bkCustom ? 0 : 16; }

 private:
  TBitBtnKind kind_ = bkCustom;
};

// A single-line edit box over CP932 text: caret and selection in bytes, moved a character at a
// time; clipboard through Ctrl+C, X, V. Text() is the contents.
class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(TComponent* owner);
  void SetCaption(std::string_view text) override;
  void Clear() { SetText(""); }
  bool ReadOnly = false;
  bool AutoSelect = true;
  int MaxLength = 0;  // bytes; 0 no limit
  int SelStart() const { return selStart_; }
  void SetSelStart(int pos);
  int SelLength() const { return selLength_; }
  void SetSelLength(int n);
  std::string SelText() const;
  // Replaces the selection.
  void SetSelText(std::string_view text);
  void SelectAll();
  virtual void CutToClipboard();
  virtual void CopyToClipboard();
  virtual void PasteFromClipboard();
  // The text area: the client area less these margins.
  void SetMargins(int left, int right);
  // Enter reaches KeyPress (a multi-line edit's behaviour) instead of the form.
  bool WantReturns = false;

  bool WantsText() const override { return !ReadOnly; }
  bool WantsKey(uint16_t key) const override { return key == VK_RETURN ? WantReturns : false; }
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void CharInput(std::string_view chars) override;
  void DoEnter() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void Paint() override;
  // A sunken edge of two pixels around the client area.
  TPoint ClientOffset() const override { return {2, 2}; }
  int ClientWidth() const override { return Width() > 4 ? Width() - 4 : 0; }
  int ClientHeight() const override { return Height() > 4 ? Height() - 4 : 0; }
  void PaintFrame(TCanvas& c) override;
  TNotifyEvent OnChange;

 protected:
  virtual void Change();
  int PosAt(int x) const;

 private:
  void Replace(int from, int to, std::string_view with);
  void MoveCaret(int pos, bool extend);
  int anchor_ = 0;
  int selStart_ = 0, selLength_ = 0;
  int caret_ = 0;
  int scroll_ = 0;  // pixels of text scrolled off the left
  int marginLeft_ = 0, marginRight_ = 0;
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TComponent* owner);
};

// A multi-line edit box: lines break at CR LF and wrap at the width (WordWrap); Enter starts a
// new line. Text() is the contents with CR LF line ends; Lines() the same as a list.
class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* owner);
  ~TMemo() override;
  void SetCaption(std::string_view text) override;
  TStringList& Lines() { return lines_; }
  void Clear() { SetText(""); }
  bool ReadOnly = false;
  bool WordWrap = true;
  int MaxLength = 0;
  int SelStart() const { return std::min(anchor_, caret_); }
  int SelLength() const { return std::abs(caret_ - anchor_); }
  void SelectAll();
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();

  bool WantsText() const override { return !ReadOnly; }
  bool WantsKey(uint16_t key) const override { return key == VK_RETURN; }
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void CharInput(std::string_view chars) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseWheel(TShiftState shift, int delta, int x, int y) override;
  void Paint() override;
  // A sunken edge of two pixels around the client area.
  TPoint ClientOffset() const override { return {2, 2}; }
  int ClientWidth() const override { return Width() > 4 ? Width() - 4 : 0; }
  int ClientHeight() const override { return Height() > 4 ? Height() - 4 : 0; }
  void PaintFrame(TCanvas& c) override;
  TNotifyEvent OnChange;

  // The visual lines after wrapping: byte ranges of Text().
  struct Row {
    int from, to;
  };
  std::vector<Row> Rows() const;

 private:
  void LinesChange(TObject*);
  void Replace(int from, int to, std::string_view with);
  void MoveCaret(int pos, bool extend);
  int RowOf(const std::vector<Row>& rows, int pos) const;
  int PosAt(int x, int y) const;
  void ScrollToCaret();
  TStringList lines_;
  bool syncing_ = false;
  int anchor_ = 0, caret_ = 0;
  int top_ = 0;  // first row shown
  int wantX_ = -1;
};

enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
enum TScrollCode : uint8_t { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
using TScrollEvent = TEvent<void(TObject* Sender, TScrollCode ScrollCode, int& ScrollPos)>;

// A scroll bar: arrows, a track and a thumb sized by PageSize. Position stays within Min and
// Max (a Max below Min is taken as Min; a PageSize beyond the range is allowed); a change of
// Position, by the program or the user, raises OnChange when the value really changes. The
// user's actions go through OnScroll first, which may rewrite the position: the arrows step by
// SmallChange and repeat while held, the track by LargeChange, the thumb's drag gives scTrack
// positions and scPosition at its release, every action ends with scEndScroll. The thumb moves
// between Min and Max - PageSize + 1. It does not take the focus when clicked.
class TScrollBar : public TWinControl {
 public:
  explicit TScrollBar(TComponent* owner);
  ~TScrollBar() override;
  TScrollBarKind Kind() const { return kind_; }
  void SetKind(TScrollBarKind k);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  int PageSize() const { return page_; }
  void SetMin(int v) { SetParams(position_, v, std::max(max_, v)); }
  void SetMax(int v) { SetParams(position_, min_, v); }
  void SetPosition(int v) { SetParams(v, min_, max_); }
  void SetPageSize(int v);
  void SetParams(int position, int min, int max);
  int SmallChange = 1;
  int LargeChange = 1;
  // The user's action with a code (and, for scTrack and scPosition, the thumb's position).
  void DoScroll(TScrollCode code, int trackPos = 0);

  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseWheel(TShiftState shift, int delta, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

  // Geometry along the bar: the arrow size, the track and the thumb (offsets from the start).
  int ArrowSize() const;
  int ThumbStart() const;
  int ThumbLength() const;
  // The position the thumb shows at an offset of its start.
  int PositionAtThumb(int start) const;

 protected:
  virtual void Change();
  virtual void Scroll(TScrollCode code, int& pos);

 private:
  enum class Part : uint8_t { None, LessArrow, MoreArrow, LessTrack, MoreTrack, Thumb };
  Part PartAt(int along) const;
  int Along(int x, int y) const { return kind_ == sbVertical ? y : x; }
  int Length() const { return kind_ == sbVertical ? Height() : Width(); }
  int MaxThumbPos() const;
  void Repeat(TObject*);
  void StopRepeat();
  TScrollBarKind kind_ = sbHorizontal;
  int min_ = 0, max_ = 100, position_ = 0, page_ = 0;
  Part pressed_ = Part::None;
  bool over_ = false;  // the pointer is over the pressed part
  int dragOffset_ = 0;
  int trackPos_ = 0;
  int timer_ = 0;
  int along_ = 0;
};

// A list of lines, one selected (ItemIndex, -1 for none), with a scroll bar when they do not
// fit. A click or a key that selects raises OnClick; setting ItemIndex does not.
class TListBox : public TWinControl {
 public:
  explicit TListBox(TComponent* owner);
  ~TListBox() override;
  TStringList& Items() { return items_; }
  int ItemIndex() const { return index_; }
  void SetItemIndex(int i);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int h);
  int TopIndex() const { return top_; }
  void SetTopIndex(int i);
  // Lines that fit.
  int VisibleRows() const;
  TScrollBar& ScrollBar() { return *bar_; }
  void Clear() { items_.Clear(); }

  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseWheel(TShiftState shift, int delta, int x, int y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  bool WantsKey(uint16_t) const override { return false; }
  // A sunken edge of two pixels around the client area.
  TPoint ClientOffset() const override { return {2, 2}; }
  int ClientWidth() const override { return Width() > 4 ? Width() - 4 : 0; }
  int ClientHeight() const override { return Height() > 4 ? Height() - 4 : 0; }
  void PaintFrame(TCanvas& c) override;


 protected:
  void Resize() override;

 private:
  void ItemsChange(TObject*);
  void BarChange(TObject*);
  void Layout();
  void Select(int i, bool click);
  TStringList items_;
  int index_ = -1;
  int itemHeight_ = 13;
  int top_ = 0;
  TScrollBar* bar_;
};

}  // namespace platform::ui
