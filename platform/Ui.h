// The control toolkit the game's forms and controls are written against: components with
// owners, controls that paint themselves into a software canvas, forms and frames built in code,
// the application object with its idle, activate, deactivate and exception events, modal forms
// whose loop keeps the idle event running, and system message boxes that stop it.
//
// Everything is drawn inside the game window (platform/Window.h), over the game's picture: the
// main form's client area is that picture; frames, controls and dialogs lie above it. Input
// arrives through the window: the mouse goes to the topmost control under the pointer (a left
// press captures it until its release), the keys to the focused control of the active form.
//
// Coordinates of top-level forms are the window's client coordinates (the "screen" here is the
// game window); a control's Left and Top are relative to its parent's client area.
//
// Standard controls (image, label, list box, memo, buttons, edit, scroll bar) are in
// platform/UiControls.h. Main thread only.
#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Event.h"
#include "platform/Fonts.h"
#include "platform/Window.h"

namespace platform::ui {

// ---- Basic types ----

class TObject {
 public:
  virtual ~TObject() = default;
};

// 0x00BBGGRR.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                        clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                        clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
// The system's colours, fixed here as a classic desktop shows them.
inline constexpr TColor clBtnFace = 0xC8D0D4, clBtnShadow = 0x808080, clBtnHighlight = 0xFFFFFF,
                        cl3DDkShadow = 0x404040, cl3DLight = 0xC8D0D4, clWindow = 0xFFFFFF,
                        clWindowText = 0x000000, clHighlight = 0x6A240A, clHighlightText = 0xFFFFFF,
                        clActiveCaption = 0x6A240A, clCaptionText = 0xFFFFFF, clGrayText = 0x808080,
                        clScrollBar = 0xC8D0D4;

// A pixel of the window (0x00RRGGBB) from a colour, and back.
constexpr uint32_t PixelOf(TColor c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }
constexpr TColor ColorOf(uint32_t p) { return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF); }

struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

// Right and bottom exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  TRect Offset(int dx, int dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
  TRect Intersect(const TRect& o) const;
  bool operator==(const TRect&) const = default;
};

using TMouseButton = MouseButton;
using TShiftState = ShiftState;
// The window's input names, for code that uses this namespace.
using platform::mbLeft, platform::mbRight, platform::mbMiddle;
using platform::ssShift, platform::ssAlt, platform::ssCtrl, platform::ssLeft, platform::ssRight, platform::ssMiddle,
    platform::ssDouble;
using platform::crDefault, platform::crNone, platform::crArrow, platform::crCross, platform::crIBeam,
    platform::crSizeNS, platform::crHourGlass, platform::crHandPoint;

using TNotifyEvent = TEvent<void(TObject* Sender)>;
using TMouseEvent = TEvent<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TEvent<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = TEvent<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = TEvent<void(TObject* Sender, char& Key)>;
using TIdleEvent = TEvent<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = TEvent<void(TObject* Sender, const std::exception& E)>;

// Raised for an operation the toolkit refuses (showing a visible form modally, ...).
struct EInvalidOperation : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- Strings ----

// The string list: unsorted; IndexOf ignores case as the locale-aware compare does; OnChange
// after every change.
class TStringList : public TObject {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
  const std::vector<std::string>& Items() const { return items_; }
  void Set(int i, std::string s);
  int Add(std::string s);
  void Insert(int i, std::string s);
  void Delete(int i);
  void Clear();
  void Assign(const TStringList& src);
  void Assign(const std::vector<std::string>& src);
  int IndexOf(std::string_view s) const;
  // Lines joined by CR LF, and set from text broken at CR LF, LF or CR.
  std::string Text() const;
  void SetText(std::string_view text);
  // Changes between these raise one OnChange at the end.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();

  TNotifyEvent OnChange;

 private:
  void Changed();
  std::vector<std::string> items_;
  int updating_ = 0;
  bool pending_ = false;
};

// ---- Fonts, bitmaps and the canvas ----

enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
inline constexpr int DEFAULT_CHARSET = 1, SHIFTJIS_CHARSET = 128;

// A font: face (CP932), height (negative: character height in pixels), colour, character set,
// pitch. Every change of an attribute raises OnChange. A fixed pitch asked of a proportional
// standard face ("ＭＳ Ｐゴシック") draws in its fixed-pitch twin ("ＭＳ ゴシック").
class TFont : public TObject {
 public:
  TFont();
  const std::string& Name() const { return name_; }
  void SetName(std::string_view name);
  int Height() const { return height_; }
  void SetHeight(int height);
  // Points at 96 pixels per inch.
  int Size() const;
  void SetSize(int points);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  int Charset() const { return charset_; }
  void SetCharset(int c);
  TFontPitch Pitch() const { return pitch_; }
  void SetPitch(TFontPitch p);
  void Assign(const TFont& f);
  bool SameAs(const TFont& f) const;
  // The resolved face for drawing and measuring.
  FontHandle Handle() const;

  TNotifyEvent OnChange;

 private:
  void Changed();
  std::string name_;
  int height_;
  TColor color_ = clWindowText;
  int charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
};

class TCanvas;

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf24bit, pf32bit };
enum TTransparentMode : uint8_t { tmAuto, tmFixed };

// A bitmap: pixels 0x00RRGGBB, rows top-down, whatever depth it was loaded from. OnChange on
// every change of contents or size made through the bitmap (Assign, SetSize, loading, Changed);
// drawing through its canvas raises it at the canvas's end of drawing (Changed).
class TBitmap : public TObject {
 public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }
  // Resizes; new pixels are white, kept ones keep their place.
  void SetSize(int width, int height);
  void SetWidth(int w) { SetSize(w, height_); }
  void SetHeight(int h) { SetSize(width_, h); }
  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat f) { format_ = f; }
  // Row y (0 at the top); null outside.
  uint32_t* ScanLine(int y);
  const uint32_t* ScanLine(int y) const;
  uint32_t Pixel(int x, int y) const;  // 0x00RRGGBB, 0 outside
  const std::vector<uint32_t>& Pixels() const { return pixels_; }
  // Copies contents, size, format and transparency; raises OnChange.
  void Assign(const TBitmap& src);
  // Loads a Windows bitmap file image (1, 4, 8, 24 or 32 bits, uncompressed or RLE 4 and 8,
  // rows bottom-up or top-down). False, and nothing changed, when it is not one.
  bool LoadFromMemory(const uint8_t* data, size_t size);
  bool LoadFromFile(std::string_view name);
  // Raises OnChange.
  void Changed();

  bool Transparent = false;
  TTransparentMode TransparentMode = tmAuto;
  TColor TransparentColor = clBlack;  // used with tmFixed
  // The colour left undrawn when Transparent: tmAuto takes the bottom-left pixel. False for an
  // empty bitmap.
  bool KeyPixel(uint32_t& pixel) const;

  TCanvas& Canvas();
  TNotifyEvent OnChange;

 private:
  void CanvasChange(TObject*) { Changed(); }
  int width_ = 0, height_ = 0;
  TPixelFormat format_ = pfDevice;
  std::vector<uint32_t> pixels_;
  std::unique_ptr<TCanvas> canvas_;
};

// DrawText: left and top aligned, clipped to the rectangle, an ampersand drawn as it stands;
// line breaks start new lines unless DT_SINGLELINE.
inline constexpr unsigned DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
                          DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
};
struct TBrush {
  TColor Color = clWhite;
  bool Clear = false;  // bsClear: shapes are not filled, text has no background
};

// A canvas draws into a surface of window pixels (a bitmap's, or the window's while a control
// paints) through an origin and a clip; without a surface it still measures text. Rectangles
// exclude their right and bottom edges; lines leave out their end point.
class TCanvas : public TObject {
 public:
  TCanvas();
  ~TCanvas() override;

  TFont Font;
  TPen Pen;
  TBrush Brush;

  // The surface, its origin (where (0, 0) of the canvas lies on it) and its clip (in canvas
  // coordinates, further cut to the surface).
  void Bind(uint32_t* pixels, int stride, int width, int height);
  void Unbind() { Bind(nullptr, 0, 0, 0); }
  bool HasSurface() const { return pixels_ != nullptr; }
  void SetOrigin(int x, int y) { ox_ = x, oy_ = y; }
  TPoint Origin() const { return {ox_, oy_}; }
  void SetClip(const TRect& r);
  TRect ClipRect() const;  // in canvas coordinates

  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);  // one pixel in the brush colour
  // Outline in the pen, inside in the brush (unless clear).
  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const TRect& rc) { Rectangle(rc.Left, rc.Top, rc.Right, rc.Bottom); }
  // A rectangle with corners rounded by an ellipse of ew x eh.
  void RoundRect(int l, int t, int r, int b, int ew, int eh);
  void MoveTo(int x, int y) { penX_ = x, penY_ = y; }
  void LineTo(int x, int y);
  TPoint PenPos() const { return {penX_, penY_}; }
  void SetPixel(int x, int y, TColor c);
  TColor GetPixel(int x, int y) const;

  // The bitmap at (x, y), leaving out its key colour when it is Transparent.
  void Draw(int x, int y, const TBitmap& b);
  // The bitmap scaled into the rectangle.
  void StretchDraw(const TRect& r, const TBitmap& b);
  // Copies src's rectangle (scaled when the sizes differ). Only pixels inside src's surface are
  // read; the rest of the destination is left alone.
  void CopyRect(const TRect& dst, const TCanvas& src, const TRect& srcRect);

  // Text in the canvas's font. TextOut uses the font's colour and, unless the brush is clear or
  // the background mode transparent, fills each character cell with the brush colour.
  void TextOut(int x, int y, std::string_view text);
  void TextRect(const TRect& r, int x, int y, std::string_view text);
  // Draws in the text colour (SetTextColor) with the background mode; returns the text's height.
  // DT_CALCRECT only measures: r gets the text's extent.
  int DrawText(std::string_view text, TRect& r, unsigned flags);
  TextSize TextExtent(std::string_view text) const;
  int TextWidth(std::string_view text) const { return TextExtent(text).cx; }
  int TextHeight(std::string_view text) const { return TextExtent(text).cy; }
  TextMetrics GetTextMetrics() const;
  // Background mode: true is transparent. Each returns the previous value.
  bool SetBkTransparent(bool on);
  TColor SetTextColor(TColor c);
  TColor TextColor() const { return textColor_; }
  int PixelsPerInch() const { return 96; }

  // A bitmap's canvas tells it of changes here.
  TNotifyEvent OnChange;
  void Changed();

 private:
  friend class TBitmap;
  uint32_t* At(int x, int y) const;  // canvas coordinates, inside the clip
  void Fill(const TRect& r, uint32_t px);
  void Plot(int x, int y, uint32_t px);
  TRect Clip() const;  // surface coordinates
  void Select() const;

  uint32_t* pixels_ = nullptr;
  int stride_ = 0, sw_ = 0, sh_ = 0;
  int ox_ = 0, oy_ = 0;
  TRect clip_{};
  bool clipped_ = false;
  int penX_ = 0, penY_ = 0;
  bool bkTransparent_ = false;
  mutable TColor textColor_;
  mutable TColor fontColor_;
  mutable TextDC dc_;
};

// ---- Components and controls ----

class TComponent;
// BeforeDestruction, then delete.
void Free(TComponent* c);

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  // Destroys the components it owns, last first.
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(owned_.size()); }
  TComponent* Components(int i) const { return owned_.at(static_cast<size_t>(i)); }
  TComponent* FindComponent(std::string_view name) const;
  std::string Name;
  int Tag = 0;

  // Runs while the object is still whole, before it is deleted by its owner or by Free (forms
  // raise OnDestroy here).
  virtual void BeforeDestruction() {}

 protected:
  // Destroys the owned components now (a class whose members they use calls it first).
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
};

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TForm;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  // Leaves its parent; destroys the controls it holds that are still there.
  ~TControl() override;

  // Where it is shown: a control lies inside its parent's client area, above the parent's
  // earlier children; windowed controls lie above windowless ones.
  TControl* Parent() const { return parent_; }
  void SetParent(TControl* parent);
  int ControlCount() const { return static_cast<int>(children_.size()); }
  TControl* Controls(int i) const { return children_.at(static_cast<size_t>(i)); }
  void BringToFront();
  void SendToBack();
  // Windowed controls can take the focus and paint above windowless siblings.
  virtual bool Windowed() const { return false; }
  // The form it lies on (the top-level control), or null.
  TForm* ParentForm() const;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  // Any change raises Resize (OnResize) once the control has a parent or is a form.
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  // The client area: the whole control, less a form's border and caption.
  virtual int ClientWidth() const { return width_; }
  virtual int ClientHeight() const { return height_; }
  void SetClientWidth(int w) { SetWidth(w + width_ - ClientWidth()); }
  void SetClientHeight(int h) { SetHeight(h + height_ - ClientHeight()); }
  TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }
  // Where the client area starts inside the control.
  virtual TPoint ClientOffset() const { return {0, 0}; }
  // Client coordinates to the window's and back.
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);

  // The platform's visibility and enabled state.
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { ChangeVisible(v); }
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible together with every parent, on a form that is shown.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool e);

  TColor Color() const { return color_; }
  void SetColor(TColor c);
  // The control's font; a new control takes its parent's (ParentFont) until its own is set.
  TFont& Font() { return font_; }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool on);
  const std::string& Caption() const { return caption_; }
  virtual void SetCaption(std::string_view text);
  const std::string& Text() const { return caption_; }
  void SetText(std::string_view text) { SetCaption(text); }
  int Cursor = crDefault;
  std::string Hint;
  bool ShowHint = false;

  // Schedules a repaint of the control's area (and so of whatever lies above it).
  void Invalidate();
  void Repaint();  // invalidates and shows at once
  void Update();
  // The canvas: during Paint bound to the window, origin at the control's client area and
  // clipped to it; outside painting it measures text only.
  TCanvas& Canvas() { return canvas_; }
  // Paints the control (the whole client area is asked; the canvas clips).
  virtual void Paint() {}
  // Paints the frame around the client area (forms).
  virtual void PaintFrame(TCanvas&) {}

  // Mouse, with client coordinates. The base versions raise the events.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseWheel(TShiftState shift, int delta, int x, int y);
  virtual void Click();
  virtual void DblClick();
  // The pointer moved onto or off the control (the topmost under it). Base: the events.
  virtual void MouseEnter();
  virtual void MouseLeave();
  // A left press captures the mouse until its release (on by default).
  bool CaptureMouse = true;
  // Raises OnClick for a left release over the control after a press on it (on by default).
  bool ClickEvents = true;
  bool MouseCaptured() const;
  // The left button went down on the control and is not released yet.
  bool LButtonDown() const { return lButtonDown_; }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnResize;

 protected:
  // After every change of bounds (base: OnResize).
  virtual void Resize();
  // Shows or hides the control (forms also raise OnShow and OnHide).
  virtual void ChangeVisible(bool v);
  // A child's bounds or visibility changed, or the control's own size (aligned children).
  virtual void AlignControls();
  virtual void VisibleChanged() {}
  virtual void EnabledChanged() {}
  virtual void FontChanged() {}
  // Fills the client area with Color (forms, frames and opaque controls call it in Paint).
  void PaintBackground();

 private:
  friend class TApplication;
  friend class TForm;
  friend class TWinControl;
  void ParentFontChange(TObject*);
  void OwnFontChange(TObject*);
  TRect WindowRect() const;       // the control on the window, uncut
  TRect VisibleWindowRect() const;  // cut by every parent's client area
  void PaintTree(uint32_t* pixels, int stride, int width, int height, const TRect& area);
  std::vector<TControl*> PaintOrder() const;

  TControl* parent_ = nullptr;
  std::vector<TControl*> children_;
  bool destroying_ = false;
  bool aligning_ = false;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  TFont font_;
  bool parentFont_ = true;
  bool settingParentFont_ = false;
  std::string caption_;
  TCanvas canvas_;
  bool clicked_ = false;  // a left press came; its release over the control is a click
  bool lButtonDown_ = false;
};

// A control without a window of its own.
class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* owner);
};

// A control with a window of its own: it can take the focus and the keys.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  bool Windowed() const override { return true; }

  bool TabStop = false;
  int TabOrder = 0;
  bool CanFocus() const;
  bool Focused() const;
  void SetFocus();

  // Keys, as the focused control gets them. KeyDown and KeyUp get the virtual key (0 after a
  // handler has taken it), KeyPress the characters (CP932 bytes; 8 back, 13 return, 27 escape).
  // The base versions raise the events.
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char& key);
  // A character or a double-byte pair that KeyPress let through, for controls that edit text.
  virtual void CharInput(std::string_view) {}
  // True when the control handles this key itself instead of the form (return, escape, tab,
  // arrows).
  virtual bool WantsKey(uint16_t) const { return false; }
  // Focus arrives (DoEnter) and leaves (DoExit). Base: the events.
  virtual void DoEnter();
  virtual void DoExit();
  // Typed text comes as CharInput while the focused control wants it.
  virtual bool WantsText() const { return false; }

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
};

// A part of a form built as a unit: a windowed container that paints its Color.
class TFrame : public TWinControl {
 public:
  explicit TFrame(TComponent* owner);
  void Paint() override { PaintBackground(); }
};

enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition : uint8_t { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                              mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;
using TCloseEvent = TEvent<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TEvent<void(TObject* Sender, bool& CanClose)>;

class TButtonControl;

// A form: a top-level window drawn inside the game window, with a border and caption unless
// bsNone. The application's main form is the game window itself: its client area is the game's
// picture (nothing is painted there but its controls), its caption the window's.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  TFormBorderStyle BorderStyle() const { return border_; }
  void SetBorderStyle(TFormBorderStyle b);
  TPosition Position = poDesigned;
  bool KeyPreview = false;
  void SetCaption(std::string_view text) override;
  int ClientWidth() const override;
  int ClientHeight() const override;
  TPoint ClientOffset() const override;

  // Showing puts the form above the others (raising OnShow); hiding raises OnHide.
  void ChangeVisible(bool v) override;
  // Runs a modal loop until ModalResult is set (or the form closes); other forms take no input
  // meanwhile and the application's idle event goes on. Returns the result; the form is hidden.
  TModalResult ShowModal();
  TModalResult ModalResult = mrNone;
  bool Modal() const { return modal_; }
  // Asks OnCloseQuery and OnClose; a modal form ends its loop with mrCancel, the main form ends
  // the application, any other form hides.
  void Close();
  bool CloseQuery();

  // The focused control; null is the form itself.
  TWinControl* ActiveControl() const { return active_; }
  void SetActiveControl(TWinControl* c);
  // The next control that takes the focus by Tab.
  void SelectNext(bool forward);

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnPaint;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;

  void Paint() override;
  void PaintFrame(TCanvas& c) override;

  void BeforeDestruction() override;
  // The shown button that Enter (Default) or Escape (Cancel) presses.
  TButtonControl* FindButton(bool cancel) const;
  bool CloseBox = true;
  // The application's main form: the game window itself.
  bool IsMain() const;

  // The close box's place in form coordinates (empty without one), and the caption bar's.
  TRect CloseBoxRect() const;
  TRect CaptionRect() const;

 protected:
  friend class TApplication;
  // Keys the focused control leaves: Tab, Enter, Escape. True when taken.
  virtual bool DialogKey(uint16_t key, TShiftState shift);
  friend class TWinControl;
  void PlaceForShow();
  TFormBorderStyle border_ = bsSizeable;
  TWinControl* active_ = nullptr;
  bool modal_ = false;
  bool closing_ = false;
};

// ---- The application ----

class TScreen;

// The application object: one, made by the program before its forms. It owns the window's
// input loop: events go to the controls, then invalid areas are painted, then the idle event
// runs; OnIdle with Done false is raised again at once, with Done true the loop waits for input.
class TApplication : public TComponent {
 public:
  // Binds to a window (null: a window of its own, not opened until the main form shows).
  explicit TApplication(Window* window = nullptr);
  ~TApplication() override;

  Window& GetWindow() { return *window_; }
  std::string Title;
  // The first form created owned by the application becomes the main form; it is the window.
  TForm* MainForm() const { return main_; }
  void SetMainForm(TForm* f);
  // Creates a form owned by the application (the first is the main form).
  template <class F, class... A>
  F* CreateForm(A&&... a) {
    F* f = new F(this, std::forward<A>(a)...);
    if (!main_) SetMainForm(f);
    return f;
  }

  // Shows the main form and runs the loop until Terminate.
  void Run();
  // Handles what is waiting (events, repaints), without the idle event.
  void ProcessMessages();
  // One pass of the loop: an event if one waits, else the repaint and the idle event (and the
  // wait for input when it is done). A request from outside to end the program (EndRequest.h)
  // is answered first: the main form is closed and the loop ends.
  void HandleMessage();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // The application has the focus.
  bool Active() const { return active_; }

  // The system message box: stops the loop (and the idle event) until it is closed. Flags as
  // MB_OK / MB_OKCANCEL; returns IDOK or IDCANCEL.
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags = 0);
  // Passes an exception to OnException, or shows its text when that is unset.
  void HandleException(const std::exception& e);

  TIdleEvent OnIdle;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TExceptionEvent OnException;

  // The control under the pointer and the one holding the mouse.
  TControl* MouseControl() const { return hover_; }
  TControl* CaptureControl() const { return capture_; }
  void SetCapture(TControl* c) { capture_ = c; }
  // The form that takes the keys: the topmost modal form, else the main form.
  TForm* ActiveForm() const;
  // The topmost control under a window point that takes the mouse, or null.
  TControl* ControlAtPos(int x, int y) const;
  // Re-checks which control is under the pointer (enter and leave); the loop does it after
  // every event and before the idle event, so controls that appear or vanish under a still
  // pointer are noticed.
  void UpdateMouseControl();

  // Every pass of the loop checks these; the callback runs on the main thread (repeats of the
  // scroll bar's arrows, the caret).
  int SetTimer(uint32_t intervalMs, TNotifyEvent handler, TObject* sender);
  void KillTimer(int id);

  // Headless loops end when they would wait for input that cannot come: Run returns, a modal
  // form gets mrCancel.
  bool Stalled() const { return stalled_; }

 private:
  friend class TControl;
  friend class TForm;
  friend class TWinControl;
  struct Overlay;
  void Dispatch(const InputEvent& e);
  void DispatchMouse(const InputEvent& e);
  void DispatchKey(const InputEvent& e);
  void DispatchText(const InputEvent& e);
  void Idle();
  void RunTimers();
  void Forget(TControl* c);
  bool Alive(const TControl* c) const;
  void Born(TControl* c);
  void Paint(uint32_t* pixels, int stride, const PresentRect& area);
  void FormShown(TForm* f);
  void FormHidden(TForm* f);
  void SetFocusTo(TWinControl* c);
  void UpdateTextInput();

  std::unique_ptr<Window> own_;
  Window* window_;
  std::unique_ptr<Overlay> overlay_;
  TForm* main_ = nullptr;
  std::vector<TForm*> forms_;   // shown top-level forms, bottom first
  std::vector<TForm*> modal_;   // modal loops, innermost last
  TControl* hover_ = nullptr;
  TControl* capture_ = nullptr;
  TControl* pressed_ = nullptr;  // the control the left button went down on
  TWinControl* focus_ = nullptr;
  bool terminated_ = false;
  bool endAnswered_ = false;
  void AnswerEndRequest();
  bool active_ = true;
  bool stalled_ = false;
  int messageBoxes_ = 0;
  // A form being dragged by its caption.
  TForm* dragForm_ = nullptr;
  int dragX_ = 0, dragY_ = 0;
  struct Timer {
    int id;
    uint32_t interval, due;
    TNotifyEvent handler;
    TObject* sender;
  };
  std::vector<Timer> timers_;
  int nextTimer_ = 1;
  std::vector<const TControl*> alive_;  // sorted
  std::vector<TForm*> released_;
  bool painting_ = false;
};

inline constexpr unsigned MB_OK = 0, MB_OKCANCEL = 1, MB_ICONINFORMATION = 0x40, MB_ICONQUESTION = 0x20;
inline constexpr int IDOK = 1, IDCANCEL = 2;

// The application object, while one exists.
TApplication* Application();

// The screen: its size as the game sees it, the pointer, and the cursor table.
class TScreen {
 public:
  int Width() const;
  int Height() const;
  // Installs a cursor picture (0xAARRGGBB rows top-down) at an index; crArrow replaces the
  // standard arrow everywhere.
  void SetCursorImage(int index, const uint32_t* argb, int width, int height, int hotX, int hotY);
  // A cursor shown everywhere instead of the controls' own (crDefault: none).
  int Cursor = crDefault;
};
TScreen& Screen();

// The pointer in window coordinates.
TPoint GetCursorPos();

// Sizes: the screen as the game sees it (the desktop, or the picture's size in full screen),
// and the area dialogs are placed in (the game window's client area).
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CYBORDER = 6,
                     SM_CXBORDER = 5;
int GetSystemMetrics(int index);

// The system's warning sound (none here; the headless form counts them).
void MessageBeep(unsigned type = 0);
int TakeMessageBeeps();

// The modal message dialog: the text over an OK button, with the application's title as
// caption. Keeps the idle event running. In the headless form every text shown is also logged.
void ShowMessage(std::string_view text);
std::vector<std::string> TakeShowMessageLog();

// Checked formatting of one integer: "%d", "%5d", "%-3d", "%x", "%.3d", "%%" and plain text;
// any other directive throws EConvertError (as the class library's Format would).
struct EConvertError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
std::string FormatInt(std::string_view format, int value);
std::string IntToStr(int64_t v);

}  // namespace platform::ui

namespace ui = platform::ui;
