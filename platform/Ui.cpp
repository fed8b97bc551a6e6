// Components, controls, windowed controls, frames and forms.
#include <algorithm>

#include "platform/Text.h"
#include "platform/Ui.h"
#include "platform/UiControls.h"

namespace platform::ui {

// ---- TComponent ----

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  // Joining at the end of the owner's list is what makes DestroyComponents delete in reverse order
  // of creation.
  if (owner_) owner_->owned_.push_back(this);
}

// The owned components go first, while this object's own list still exists. When the owner is
// doing the deleting, owner_ is already null and the search through its list is skipped.
TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) {
    auto& v = owner_->owned_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

// The list is read afresh on each turn, because BeforeDestruction and the destructors can take
// further entries off it.
void TComponent::DestroyComponents() {
  while (!owned_.empty()) {
    TComponent* c = owned_.back();
    c->BeforeDestruction();
    // The component may have gone already (a form's handler freeing its own controls).
    if (!owned_.empty() && owned_.back() == c) {
      owned_.pop_back();
      // With the owner cleared, the destructor does not go back into the list this loop is working
      // on.
      c->owner_ = nullptr;
      delete c;
    }
  }
}

// Looks only at directly owned components, not at what those own in turn; the earliest created
// match wins.
TComponent* TComponent::FindComponent(std::string_view name) const {
  for (TComponent* c : owned_)
    if (SameTextAscii(c->Name, name)) return c;
  return nullptr;
}

// Null is accepted. BeforeDestruction has to be called from outside the destructor, since a
// virtual call made in ~TComponent would no longer reach the derived class's version.
void Free(TComponent* c) {
  if (!c) return;
  c->BeforeDestruction();
  delete c;
}

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // Every font change arrives at OwnFontChange, which tells the control's own setting from a copy
  // of the parent's by settingParentFont_.
  font_.OnChange = Bind<&TControl::OwnFontChange>(this);
  // Pairs with Forget at the end of the destructor; in between, Alive can be asked whether a kept
  // pointer still refers to a control.
  if (TApplication* app = Application()) app->Born(this);
}

// Children are deleted whoever owns them. A child that this control also owns leaves owned_
// through its own ~TComponent, so the base destructor that runs afterwards does not meet it again.
TControl::~TControl() {
  // Keeps AlignControls from running on a half-destroyed control and tells children that go
  // meanwhile to skip repainting and realigning.
  destroying_ = true;
  while (!children_.empty()) {
    TControl* c = children_.back();
    children_.pop_back();
    // The child is already off children_ and now has no parent, so its destructor leaves this
    // control's list alone.
    c->parent_ = nullptr;
    c->BeforeDestruction();
    delete c;
  }
  if (parent_) {
    if (!parent_->destroying_ && Visible()) {
      if (TApplication* app = Application()) app->GetWindow().InvalidateOverlay(
          [&] { TRect r = VisibleWindowRect(); return PresentRect{r.Left, r.Top, r.Width(), r.Height()}; }());
    }
    // The area was invalidated above while parent_ and the list were still intact, as the visible
    // rectangle is cut along the parent chain. Only after leaving the list may the siblings be
    // realigned, so that they fill the gap.
    auto& v = parent_->children_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    if (!parent_->destroying_) parent_->AlignControls();
  }
  if (TApplication* app = Application()) app->Forget(this);
}

namespace {

// Turns edges into position and size: {10, 20, 110, 50} becomes x 10, y 20, width 100, height 30.
// Empty rectangles are dropped, so callers need not test for them.
void InvalidateWindowRect(const TRect& r) {
  TApplication* app = Application();
  if (!app || r.Empty()) return;
  app->GetWindow().InvalidateOverlay({r.Left, r.Top, r.Width(), r.Height()});
}

}  // namespace

// The old place is invalidated before the link is cut, because afterwards its window position
// can't be worked out. A null parent only detaches. Under a new parent the control becomes the
// last child, and Resize is raised even when the size stayed the same.
void TControl::SetParent(TControl* parent) {
  if (parent == parent_ || parent == this) return;
  if (parent_) {
    if (Showing()) InvalidateWindowRect(VisibleWindowRect());
    auto& v = parent_->children_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    parent_->AlignControls();
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    if (parentFont_) {
      // Assigning raises the font's OnChange. Without this flag OwnFontChange would take the copy
      // for a font of the control's own and clear parentFont_.
      settingParentFont_ = true;
      font_.Assign(parent_->font_);
      settingParentFont_ = false;
    }
    parent_->AlignControls();
    Resize();
    Invalidate();
  }
}

// The last child is painted last, but PaintOrder still keeps windowless controls below windowed
// ones. List order also decides which of two children with the same alignment gets the outer place
// when AlignControls next runs.
void TControl::BringToFront() {
  if (!parent_) return;
  auto& v = parent_->children_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.push_back(this);
  Invalidate();
}

void TControl::SendToBack() {
  if (!parent_) return;
  auto& v = parent_->children_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.insert(v.begin(), this);
  Invalidate();
}

// Climbs to the top of the parent chain; a form without a parent yields itself, and a chain that
// ends in something other than a form yields null.
TForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

// Negative sizes become 0. Both the old and the new area are repainted, own children are realigned
// only on a change of size, and an aligned control makes its parent lay out again. A mere move
// raises Resize too.
void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(width, 0), height = std::max(height, 0);
  // Unchanged bounds end here, so repeated layout passes raise no further events.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool showing = Showing();
  // Must come before the fields change, since the rectangle is computed from them.
  if (showing) InvalidateWindowRect(VisibleWindowRect());
  const bool sized = width != width_ || height != height_;
  left_ = left, top_ = top, width_ = width, height_ = height;
  if (showing) InvalidateWindowRect(VisibleWindowRect());
  if (sized) AlignControls();
  // When the parent's own AlignControls made this call, its aligning_ flag turns this one into a
  // no-op.
  if (parent_ && align_ != alNone) parent_->AlignControls();
  if (parent_ || dynamic_cast<TForm*>(this)) Resize();
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::SetAlign(TAlign a) {
  if (align_ == a) return;
  align_ = a;
  if (parent_) parent_->AlignControls();
}

// Each pass cuts its strip off the remaining rectangle r. In a 300 x 200 client area, an alTop
// child of height 20 gets (0, 0, 300, 20), an alLeft child of width 50 then gets (0, 20, 50, 180),
// and an alClient child gets the rest, (50, 20, 250, 180). Hidden children take no space.
void TControl::AlignControls() {
  if (aligning_ || destroying_) return;
  aligning_ = true;
  TRect r = ClientRect();
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    // Iterates over a copy, because a resize handler may add or reorder children while the loop
    // runs.
    for (TControl* c : std::vector<TControl*>(children_)) {
      if (c->align_ != pass || !c->visible_) continue;
      switch (pass) {
        // The strip is cut by the height read after SetBounds, so a control that settles on
        // another height still leaves no gap or overlap.
        case alTop: c->SetBounds(r.Left, r.Top, r.Width(), c->height_); r.Top += c->height_; break;
        case alBottom: c->SetBounds(r.Left, r.Bottom - c->height_, r.Width(), c->height_); r.Bottom -= c->height_; break;
        case alLeft: c->SetBounds(r.Left, r.Top, c->width_, r.Height()); r.Left += c->width_; break;
        case alRight: c->SetBounds(r.Right - c->width_, r.Top, c->width_, r.Height()); r.Right -= c->width_; break;
        case alClient: c->SetBounds(r.Left, r.Top, r.Width(), r.Height()); break;
        default: break;
      }
    }
  }
  aligning_ = false;
}

// Adds the position and client offset at each level up to the top. Point (5, 5) of a control at
// (10, 20) on a bordered form at (100, 50) becomes (15, 25) in the form's client area, then
// (100+3+15, 50+21+25) = (118, 96). The main form counts as lying at (0, 0).
TPoint TControl::ClientToScreen(TPoint p) const {
  const TForm* f = dynamic_cast<const TForm*>(this);
  const bool main = f && f->IsMain();
  const TPoint off = ClientOffset();
  TPoint q{(main ? 0 : left_) + off.X + p.X, (main ? 0 : top_) + off.Y + p.Y};
  return parent_ ? parent_->ClientToScreen(q) : q;
}

// The mapping is a pure shift, so the window position of the client origin is all that has to be
// subtracted.
TPoint TControl::ScreenToClient(TPoint p) const {
  const TPoint o = ClientToScreen({0, 0});
  return {p.X - o.X, p.Y - o.Y};
}

TRect TControl::WindowRect() const {
  const TForm* f = dynamic_cast<const TForm*>(this);
  if (f && f->IsMain()) return {0, 0, width_, height_};
  const TPoint o = parent_ ? parent_->ClientToScreen({left_, top_}) : TPoint{left_, top_};
  return {o.X, o.Y, o.X + width_, o.Y + height_};
}

// Cuts only by the parents' client areas; visibility and overlapping siblings play no part, so
// callers check Showing themselves.
TRect TControl::VisibleWindowRect() const {
  TRect r = WindowRect();
  for (const TControl* p = parent_; p; p = p->parent_) {
    const TPoint o = p->ClientToScreen({0, 0});
    r = r.Intersect({o.X, o.Y, o.X + p->ClientWidth(), o.Y + p->ClientHeight()});
  }
  return r;
}

void TControl::ChangeVisible(bool v) {
  if (visible_ == v) return;
  const bool wasShowing = Showing();
  // Taken before the change, because realigning and VisibleChanged below may move the control.
  const TRect before = VisibleWindowRect();
  visible_ = v;
  if (wasShowing) InvalidateWindowRect(before);
  if (Showing()) InvalidateWindowRect(VisibleWindowRect());
  // Hidden children are left out of the layout, so showing or hiding one changes the space of its
  // aligned siblings.
  if (parent_) parent_->AlignControls();
  VisibleChanged();
}

// A chain of visible controls that doesn't end in a form does not count as shown.
bool TControl::Showing() const {
  if (!visible_) return false;
  if (parent_) return parent_->Showing();
  return dynamic_cast<const TForm*>(this) != nullptr;
}

void TControl::SetEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  EnabledChanged();
  Invalidate();
}

void TControl::SetColor(TColor c) {
  if (color_ == c) return;
  color_ = c;
  Invalidate();
}

// Switching on copies the parent's font at once, or in SetParent if there is no parent yet.
// Switching off keeps the current font but stops following the parent.
void TControl::SetParentFont(bool on) {
  parentFont_ = on;
  if (on && parent_) {
    settingParentFont_ = true;
    font_.Assign(parent_->font_);
    settingParentFont_ = false;
  }
}

// A font change runs down the tree: each child that follows its parent copies the font, which
// raises this method on that child in turn. A child with its own font stops the change for
// everything below it.
void TControl::OwnFontChange(TObject*) {
  if (!settingParentFont_) parentFont_ = false;
  FontChanged();
  Invalidate();
  for (TControl* c : children_) c->ParentFontChange(this);
}

void TControl::ParentFontChange(TObject*) {
  if (!parentFont_ || !parent_) return;
  settingParentFont_ = true;
  font_.Assign(parent_->font_);
  settingParentFont_ = false;
}

void TControl::SetCaption(std::string_view text) {
  if (caption_ == text) return;
  caption_ = std::string(text);
  Invalidate();
}

void TControl::Invalidate() {
  if (!Showing()) return;
  InvalidateWindowRect(VisibleWindowRect());
}

void TControl::Update() {
  if (TApplication* app = Application()) app->GetWindow().Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::PaintBackground() {
  canvas_.Brush.Color = color_;
  canvas_.Brush.Clear = false;
  canvas_.FillRect(ClientRect());
}

// Back to front. Children W1 (windowed), G (windowless), W2 (windowed) come out as G, W1, W2.
std::vector<TControl*> TControl::PaintOrder() const {
  std::vector<TControl*> v;
  for (TControl* c : children_)
    if (c->visible_ && !c->Windowed()) v.push_back(c);
  for (TControl* c : children_)
    if (c->visible_ && c->Windowed()) v.push_back(c);
  return v;
}

// Paints the frame, then the client area, then the children, each clipped to what is left of the
// area. The children get this control's clipped client area as their limit, so none can draw
// outside its parent.
void TControl::PaintTree(uint32_t* pixels, int stride, int width, int height, const TRect& area) {
  const TRect outer = VisibleWindowRect().Intersect(area);
  if (outer.Empty()) return;
  TApplication* app = Application();
  // An exception in one control's painting is passed to HandleException, and the rest of the tree
  // is still painted.
  auto guarded = [&](auto&& paint) {
    try {
      paint();
    } catch (const std::exception& e) {
      if (app) app->HandleException(e);
    }
  };
  const TRect win = WindowRect();
  // Only a control whose client area differs from its full bounds has a frame to paint.
  if (ClientOffset() != TPoint{0, 0} || ClientWidth() != width_ || ClientHeight() != height_) {
    canvas_.Bind(pixels, stride, width, height);
    canvas_.SetOrigin(win.Left, win.Top);
    // The clip is wanted in canvas coordinates: with the control at (100, 50), a window area {120,
    // 60, 200, 90} becomes {20, 10, 100, 40}.
    canvas_.SetClip(outer.Offset(-win.Left, -win.Top));
    guarded([&] { PaintFrame(canvas_); });
  }
  const TPoint o = ClientToScreen({0, 0});
  const TRect client = TRect{o.X, o.Y, o.X + ClientWidth(), o.Y + ClientHeight()}.Intersect(outer);
  if (client.Empty()) {
    canvas_.Unbind();
    return;
  }
  canvas_.Bind(pixels, stride, width, height);
  canvas_.SetOrigin(o.X, o.Y);
  canvas_.SetClip(client.Offset(-o.X, -o.Y));
  guarded([&] { Paint(); });
  // The canvas must not keep the window's pixels after painting; from here on it can only measure
  // text again.
  canvas_.Unbind();
  // PaintOrder returns a snapshot, and painting one child can delete another, so each pointer is
  // checked with Alive before it is used.
  for (TControl* c : PaintOrder())
    if (!app || app->Alive(c)) c->PaintTree(pixels, stride, width, height, client);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

// An unhandled wheel turn climbs to the parent, its position converted to that parent's client
// area, until some class overrides this or the top is reached.
void TControl::MouseWheel(TShiftState shift, int delta, int x, int y) {
  if (!parent_) return;
  const TPoint p = parent_->ScreenToClient(ClientToScreen({x, y}));
  parent_->MouseWheel(shift, delta, p.X, p.Y);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

bool TControl::MouseCaptured() const {
  TApplication* app = Application();
  return app && app->CaptureControl() == this;
}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() = default;

// A disabled parent at any level rules out the focus. TabStop is not considered here; it matters
// only for the Tab order.
bool TWinControl::CanFocus() const {
  if (!Showing()) return false;
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const {
  TApplication* app = Application();
  return app && app->focus_ == this;
}

void TWinControl::SetFocus() {
  TApplication* app = Application();
  if (!app) return;
  // The form remembers the control even when it isn't the active form; null stands for the form
  // itself. The focus moves now only if the form is active.
  if (TForm* f = ParentForm()) f->active_ = (f == this) ? nullptr : this;
  if (ParentForm() == app->ActiveForm()) app->SetFocusTo(this);
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

TFrame::TFrame(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 320, 240); }

// ---- TForm ----

namespace {
// The client area starts at 3 + 18 = 21 rows from the top, and the frame takes 2 * 3 + 18 = 24
// rows of height in all.
constexpr int kBorder = 3;
constexpr int kCaption = 18;
}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  // Set directly rather than through Hide, so no event is raised; a form stays hidden until it is
  // shown.
  visible_ = false;
  color_ = clBtnFace;
  SetBounds(0, 0, 320, 240);
}

// A form can be deleted while still visible, so the application is told as if it had been hidden;
// OnHide is not raised.
TForm::~TForm() {
  if (TApplication* app = Application()) app->FormHidden(this);
}

// A bare delete does not raise OnDestroy; whoever deletes the form calls this first, as Free does.
void TForm::BeforeDestruction() {
  if (OnDestroy) OnDestroy(this);
}

bool TForm::IsMain() const {
  TApplication* app = Application();
  return app && app->MainForm() == this;
}

void TForm::SetBorderStyle(TFormBorderStyle b) {
  if (border_ == b) return;
  // Measured under the old border. Afterwards width_ - ClientWidth() is the new frame's thickness,
  // so a bsNone form of 320 x 240 given a border becomes 326 x 264 and keeps its 320 x 240 client
  // area.
  const int cw = ClientWidth(), ch = ClientHeight();
  border_ = b;
  // The client area keeps its size, as a form's design values give it.
  SetBounds(left_, top_, cw + width_ - ClientWidth(), ch + height_ - ClientHeight());
  Invalidate();
}

void TForm::SetCaption(std::string_view text) {
  TControl::SetCaption(text);
  if (IsMain())
    if (TApplication* app = Application()) app->GetWindow().SetCaption(text);
}

TPoint TForm::ClientOffset() const {
  if (border_ == bsNone || IsMain()) return {0, 0};
  return {kBorder, kBorder + kCaption};
}

int TForm::ClientWidth() const {
  if (border_ == bsNone || IsMain()) return width_;
  return std::max(width_ - 2 * kBorder, 0);
}

int TForm::ClientHeight() const {
  if (border_ == bsNone || IsMain()) return height_;
  return std::max(height_ - 2 * kBorder - kCaption, 0);
}

// Centres by half the spare space: a 320 x 240 form in an 800 x 600 window goes to (240, 180). The
// owner is used only if it is a form other than the main one; otherwise the window is. Other
// positions keep the bounds as set.
void TForm::PlaceForShow() {
  TApplication* app = Application();
  if (!app || IsMain()) return;
  const Window& w = app->GetWindow();
  switch (Position) {
    case poScreenCenter:
    case poDesktopCenter:
    case poMainFormCenter:
    case poOwnerFormCenter: {
      TRect around{0, 0, w.Width(), w.Height()};
      if (Position == poOwnerFormCenter)
        if (TForm* o = dynamic_cast<TForm*>(Owner()); o && !o->IsMain()) around = o->WindowRect();
      SetBounds(around.Left + (around.Width() - width_) / 2, around.Top + (around.Height() - height_) / 2, width_,
                height_);
      break;
    }
    default:
      break;
  }
}

void TForm::ChangeVisible(bool v) {
  if (v == visible_) return;
  TApplication* app = Application();
  if (v) {
    PlaceForShow();
    // OnShow runs while the form still counts as hidden, so the handler's changes cause no
    // repaints; resizing there does not centre the form again.
    if (OnShow) OnShow(this);
    visible_ = true;
    if (app) app->FormShown(this);
    Invalidate();
  } else {
    const TRect before = VisibleWindowRect();
    visible_ = false;
    if (app) app->FormHidden(this);
    InvalidateWindowRect(before);
    if (OnHide) OnHide(this);
  }
  VisibleChanged();
}

// Runs a nested message loop on the caller's stack. The form must be enabled, hidden and not modal
// already; this is checked before any state is touched.
TModalResult TForm::ShowModal() {
  TApplication* app = Application();
  if (!app || visible_ || !enabled_ || modal_) throw EInvalidOperation("Cannot make a visible window modal");
  ModalResult = mrNone;
  modal_ = true;
  // Entered before Show, so that ActiveForm already names this form when the focus is set below.
  app->modal_.push_back(this);
  app->capture_ = nullptr;
  TWinControl* before = app->focus_;
  // A stall left over from an earlier loop would otherwise cancel this one on its first pass.
  app->stalled_ = false;
  Show();
  // The focus goes to the form's active control, or the first that takes it.
  if (active_ && active_->CanFocus()) app->SetFocusTo(active_);
  else {
    // With no active control, SelectNext starts from the first in Tab order; if none can take the
    // focus, active_ stays null and the form itself gets it.
    active_ = nullptr;
    SelectNext(true);
    if (!active_) app->SetFocusTo(this);
  }
  while (ModalResult == mrNone) {
    app->HandleMessage();
    // A forced end skips CloseQuery and OnClose, so no handler can keep the loop alive.
    if (app->Terminated() || app->Stalled()) ModalResult = mrCancel;
    if (ModalResult != mrNone && !app->Terminated() && !app->Stalled()) {
      // Closing asks the form; caNone keeps it open.
      TCloseAction action = caNone;
      if (CloseQuery()) {
        action = caHide;
        if (OnClose) OnClose(this, action);
      }
      // A refusal clears the result and the loop goes on. Any other action just ends it: the form
      // is hidden, not freed.
      if (action == caNone) ModalResult = mrNone;
    }
  }
  // Copied before Hide, as an OnHide handler may change ModalResult.
  const TModalResult result = ModalResult;
  Hide();
  modal_ = false;
  auto& m = app->modal_;
  m.erase(std::remove(m.begin(), m.end(), this), m.end());
  app->stalled_ = false;
  // The earlier focus may have been deleted during the loop, so Alive is asked before the pointer
  // is used. Otherwise the focus goes to the form that is active now that this one has left
  // modal_.
  if (before && app->Alive(before) && before->CanFocus()) app->SetFocusTo(before);
  else if (TForm* f = app->ActiveForm()) app->SetFocusTo(f->active_ ? f->active_ : f);
  return result;
}

bool TForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TForm::Close() {
  // Only the result is set; ShowModal's loop then asks CloseQuery and OnClose, so they aren't run
  // twice.
  if (modal_) {
    ModalResult = mrCancel;
    return;
  }
  if (closing_ || !CloseQuery()) return;
  // Stops an OnClose handler that calls Close from starting over.
  closing_ = true;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  closing_ = false;
  if (action == caNone) return;
  TApplication* app = Application();
  if (IsMain()) {
    if (app) app->Terminate();
  } else if (action == caFree) {
    Hide();
    // The form is only queued, not deleted, because Close may be running inside an event of the
    // form or one of its controls.
    if (app) app->released_.push_back(this);
  } else {
    Hide();
  }
}

void TForm::SetActiveControl(TWinControl* c) {
  active_ = c;
  TApplication* app = Application();
  if (app && app->ActiveForm() == this) app->SetFocusTo(c ? c : this);
}

namespace {

// Depth first: a container comes before its contents, and one without TabStop still contributes
// them. Equal TabOrder values keep the order of the children.
void TabOrderOf(TControl* c, std::vector<TWinControl*>& out) {
  std::vector<TWinControl*> wins;
  for (int i = 0; i < c->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(c->Controls(i))) wins.push_back(w);
  std::stable_sort(wins.begin(), wins.end(), [](TWinControl* a, TWinControl* b) { return a->TabOrder < b->TabOrder; });
  for (TWinControl* w : wins) {
    if (w->TabStop) out.push_back(w);
    TabOrderOf(w, out);
  }
}

}  // namespace

void TForm::SelectNext(bool forward) {
  std::vector<TWinControl*> order;
  TabOrderOf(this, order);
  order.erase(std::remove_if(order.begin(), order.end(), [](TWinControl* w) { return !w->CanFocus(); }), order.end());
  // Leaves active_ as it was, which ShowModal relies on to see that nothing was found.
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), active_);
  size_t i;
  // If the active control isn't in the list, forward starts at the first and backward at the last.
  // Otherwise the step wraps: backward from 0 of 3 gives (0 + 2) % 3 = 2, adding size - 1 so the
  // unsigned index never goes below zero.
  if (it == order.end()) i = forward ? 0 : order.size() - 1;
  else i = (static_cast<size_t>(it - order.begin()) + (forward ? 1 : order.size() - 1)) % order.size();
  SetActiveControl(order[i]);
}

// Searches depth first; children are pushed in reverse so that the lowest index is popped first.
// Buttons that are hidden or disabled are passed over.
TButtonControl* TForm::FindButton(bool cancel) const {
  std::vector<TControl*> stack{const_cast<TForm*>(this)};
  while (!stack.empty()) {
    TControl* c = stack.back();
    stack.pop_back();
    if (auto* b = dynamic_cast<TButtonControl*>(c))
      if ((cancel ? b->Cancel : b->Default) && b->CanFocus()) return b;
    for (int i = c->ControlCount() - 1; i >= 0; --i) stack.push_back(c->Controls(i));
  }
  return nullptr;
}

bool TForm::DialogKey(uint16_t key, TShiftState shift) {
  TApplication* app = Application();
  TWinControl* focus = app ? app->focus_ : nullptr;
  switch (key) {
    case VK_TAB:
      SelectNext(!(shift & ssShift));
      return true;
    case VK_RETURN: {
      TButtonControl* b = dynamic_cast<TButtonControl*>(focus);
      // A focused button takes Return ahead of the default one; Escape always looks for the Cancel
      // button.
      if (!b) b = FindButton(false);
      if (!b) return false;
      b->Click();
      return true;
    }
    case VK_ESCAPE: {
      TButtonControl* b = FindButton(true);
      if (!b) return false;
      b->Click();
      return true;
    }
    default:
      return false;
  }
}

void TForm::Paint() {
  if (IsMain()) return;  // the game's picture shows here
  PaintBackground();
  if (OnPaint) OnPaint(this);
}

// PaintTree puts the canvas origin at the form's outer corner here, not at the client area, which
// is painted afterwards over the face colour.
void TForm::PaintFrame(TCanvas& c) {
  if (border_ == bsNone || IsMain()) return;
  const int w = width_, h = height_;
  // A raised border, then the caption bar with the title and the close box.
  c.Brush.Clear = false;
  c.Brush.Color = clBtnFace;
  c.FillRect({0, 0, w, h});
  c.Pen.Color = clBtnFace;
  // LineTo leaves out its end point, so lines that must reach an edge aim one pixel past it, as
  // the -1 targets below do.
  c.MoveTo(0, h - 1), c.LineTo(0, 0), c.LineTo(w - 1, 0);
  c.Pen.Color = clBtnHighlight;
  c.MoveTo(1, h - 2), c.LineTo(1, 1), c.LineTo(w - 2, 1);
  c.Pen.Color = cl3DDkShadow;
  c.MoveTo(0, h - 1), c.LineTo(w - 1, h - 1), c.LineTo(w - 1, -1);
  c.Pen.Color = clBtnShadow;
  c.MoveTo(1, h - 2), c.LineTo(w - 2, h - 2), c.LineTo(w - 2, 0);
  c.Brush.Color = clActiveCaption;
  c.FillRect({kBorder, kBorder, w - kBorder, kBorder + kCaption - 1});
  TFont& f = c.Font;
  f.SetName(kDefaultFontName);
  f.SetHeight(-12);
  c.SetBkTransparent(true);
  c.SetTextColor(clCaptionText);
  // The text ends at w - 23, two pixels short of the close box, which begins at w - 21.
  TRect tr{kBorder + 4, kBorder, w - kBorder - 20, kBorder + kCaption - 1};
  c.DrawText(Caption(), tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (CloseBox) {
    const TRect box = CloseBoxRect();
    const int bx = box.Left, by = box.Top;
    c.Brush.Color = clBtnFace;
    c.FillRect({bx, by, bx + 16, by + 13});
    c.Pen.Color = clBtnHighlight;
    c.MoveTo(bx, by + 12), c.LineTo(bx, by), c.LineTo(bx + 16, by);
    c.Pen.Color = clBtnShadow;
    c.MoveTo(bx, by + 12), c.LineTo(bx + 15, by + 12), c.LineTo(bx + 15, by - 1);
    c.Pen.Color = clBlack;
    // Two diagonals, each two pixels wide: they start at columns 4-5 and 10-11, meet at 7-8 when i
    // is 3, and end swapped.
    for (int i = 0; i < 7; ++i) {
      c.SetPixel(bx + 4 + i, by + 3 + i, clBlack), c.SetPixel(bx + 5 + i, by + 3 + i, clBlack);
      c.SetPixel(bx + 10 - i, by + 3 + i, clBlack), c.SetPixel(bx + 11 - i, by + 3 + i, clBlack);
    }
  }
}

TRect TForm::CloseBoxRect() const {
  if (!CloseBox || border_ == bsNone || IsMain()) return {};
  // In form coordinates, not client ones: a form 320 wide gives {299, 5, 315, 18}. PaintFrame
  // draws the box from this same rectangle.
  const int bx = width_ - kBorder - 18, by = kBorder + 2;
  return {bx, by, bx + 16, by + 13};
}

// Has to match the bar PaintFrame fills. The close box lies inside it, so a point can be in both
// rectangles.
TRect TForm::CaptionRect() const {
  if (border_ == bsNone || IsMain()) return {};
  return {kBorder, kBorder, width_ - kBorder, kBorder + kCaption - 1};
}

}  // namespace platform::ui
