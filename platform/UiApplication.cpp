// The application object: the loop, mouse routing with capture, enter and leave, the keys,
// focus, timers, painting the overlay, system message boxes.
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/EndRequest.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "platform/UiControls.h"

namespace platform::ui {

namespace {
// The application most recently constructed, or null before the first one and after its
// destruction. The free functions at the end of the file test it for null and fall back to fixed
// answers.
TApplication* g_app = nullptr;
// The loop's longest wait for input while the idle event is done (timers are checked after).
constexpr uint32_t kWaitSlice = 50;
}  // namespace

TApplication* Application() { return g_app; }

// Passes the window's paint callback on to Paint. It holds a plain pointer back to the
// application, which owns it and takes it off the window before it dies.
struct TApplication::Overlay final : WindowOverlay {
  TApplication* app;
  explicit Overlay(TApplication* a) : app(a) {}
  void PaintOverlay(uint32_t* pixels, int stride, const PresentRect& area) override { app->Paint(pixels, stride, area); }
};

// A null window makes the application create and own one of 640 by 480; a window passed in is only
// borrowed, and own_ stays empty.
TApplication::TApplication(Window* window) : TComponent(nullptr) {
  if (!window) {
    own_ = std::make_unique<Window>(640, 480);
    window = own_.get();
  }
  window_ = window;
  overlay_ = std::make_unique<Overlay>(this);
  window_->SetOverlay(overlay_.get());
  g_app = this;
}

TApplication::~TApplication() {
  // The forms go while the window and this object are whole.
  DestroyComponents();
  // Forms that were released but not yet reached by Idle.
  for (TForm* f : released_) delete f;
  released_.clear();
  // A borrowed window outlives this object, so it must not keep a pointer to the overlay.
  window_->SetOverlay(nullptr);
  if (g_app == this) g_app = nullptr;
}

void TApplication::SetMainForm(TForm* f) {
  main_ = f;
  if (f) {
    f->SetBounds(0, 0, window_->Width(), window_->Height());
    window_->SetCaption(f->Caption());
  }
}

// alive_ is kept sorted by address, which Alive and Forget rely on for their binary searches.
void TApplication::Born(TControl* c) { alive_.insert(std::upper_bound(alive_.begin(), alive_.end(), c), c); }

// Compares addresses only and never reads through c, so it may be asked about a control that a
// handler has just destroyed.
bool TApplication::Alive(const TControl* c) const { return std::binary_search(alive_.begin(), alive_.end(), c); }

// Clears the application's pointers to a control that is going away, without sending leave or exit
// events. The control is taken out of forms_ before the last loop, so that loop reads only the
// forms that remain.
void TApplication::Forget(TControl* c) {
  auto it = std::lower_bound(alive_.begin(), alive_.end(), c);
  if (it != alive_.end() && *it == c) alive_.erase(it);
  if (hover_ == c) hover_ = nullptr;
  if (capture_ == c) capture_ = nullptr;
  if (pressed_ == c) pressed_ = nullptr;
  if (focus_ == c) focus_ = nullptr;
  if (dragForm_ == c) dragForm_ = nullptr;
  if (main_ == c) main_ = nullptr;
  forms_.erase(std::remove(forms_.begin(), forms_.end(), c), forms_.end());
  for (TForm* f : forms_)
    if (f->active_ == c) f->active_ = nullptr;
}

// ---- The loop ----

void TApplication::Run() {
  // Lets Run be called again after a headless loop ran dry. terminated_ is not reset, so after
  // Terminate the loop body is not entered.
  stalled_ = false;
  if (main_ && !main_->Visible()) main_->Show();
  while (!terminated_) {
    HandleMessage();
    if (stalled_) break;
  }
}

// Empties the input queue from inside a longer job. Timers, released forms and the idle event are
// left to Idle, and nothing here waits.
void TApplication::ProcessMessages() {
  InputEvent e;
  while (window_->PollEvent(e)) Dispatch(e);
  UpdateMouseControl();
  window_->Update();
}

// Takes at most one event per call. Idle runs only when the queue is empty, so timers and released
// forms come after pending input.
void TApplication::HandleMessage() {
  AnswerEndRequest();
  InputEvent e;
  if (window_->PollEvent(e)) {
    Dispatch(e);
    return;
  }
  Idle();
}

void TApplication::AnswerEndRequest() {
  if (endAnswered_ || !EndRequested()) return;
  // Set before Close, since a close handler may pump messages and come back here.
  endAnswered_ = true;
  // As the main form's close box, but the program ends whatever the form answers; a modal
  // form open over it ends with the loop.
  if (main_) main_->Close();
  Terminate();
}

void TApplication::Idle() {
  // Walks a copy because the erase in the body would invalidate iterators into released_.
  for (TForm* f : std::vector<TForm*>(released_)) {
    released_.erase(std::remove(released_.begin(), released_.end(), f), released_.end());
    Free(f);
  }
  RunTimers();
  UpdateMouseControl();
  window_->Update();
  // Stays true without a handler, so the loop waits for input. A handler that sets it to false is
  // called again with no wait.
  bool done = true;
  if (OnIdle) {
    try {
      OnIdle(this, done);
    } catch (const std::exception& ex) {
      HandleException(ex);
    }
  }
  if (!done || terminated_) return;
  uint32_t wait = kWaitSlice;
  const uint32_t now = TimeGetTime();
  // The signed difference gives the time left even when the clock wraps: due 1030 at 1000 gives
  // 30, due 990 gives -10 and so 0, and due 5 at 0xFFFFFFF6 gives 15. A timer further off than the
  // slice leaves the wait at 50.
  for (const Timer& t : timers_) wait = std::min(wait, static_cast<uint32_t>(std::max<int32_t>(static_cast<int32_t>(t.due - now), 0)));
  InputEvent e;
  if (window_->WaitEvent(e, wait)) {
    Dispatch(e);
  } else if (window_->IsHeadless()) {
    // Nothing can arrive: with timers the clock is moved on to the next one, else the loop ends.
    if (timers_.empty()) stalled_ = true;
    else if (wait) Sleep(wait);
  }
}

// The first call comes one full interval from now. An interval of 0 is raised to 1, so the due
// time always moves forward.
int TApplication::SetTimer(uint32_t intervalMs, TNotifyEvent handler, TObject* sender) {
  const int id = nextTimer_++;
  timers_.push_back(Timer{id, std::max<uint32_t>(intervalMs, 1), TimeGetTime() + std::max<uint32_t>(intervalMs, 1), handler, sender});
  return id;
}

// An unknown id is ignored. A handler may stop its own or another timer, as RunTimers looks each
// id up again before use.
void TApplication::KillTimer(int id) {
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }), timers_.end());
}

void TApplication::RunTimers() {
  const uint32_t now = TimeGetTime();
  // Ids are collected first and looked up later, because a handler may add or remove timers and so
  // move the vector's elements.
  std::vector<int> due;
  for (const Timer& t : timers_)
    if (static_cast<int32_t>(now - t.due) >= 0) due.push_back(t.id);
  for (int id : due) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (it == timers_.end()) continue;
    // Counted from now, so missed ticks do not pile up: a 100 ms timer due at 1000 but reached at
    // 1350 fires once and is next due at 1450. Set before the call, so a nested pass does not find
    // it still due.
    it->due = now + it->interval;
    // Copied out because the handler may change timers_ and leave the iterator invalid.
    const TNotifyEvent h = it->handler;
    TObject* s = it->sender;
    try {
      if (h) h(s);
    } catch (const std::exception& ex) {
      HandleException(ex);
    }
  }
}

// Exceptions derived from std::exception stop here, so a failing handler ends its own event and
// not the loop.
void TApplication::Dispatch(const InputEvent& e) {
  using K = InputEvent::Kind;
  try {
    switch (e.kind) {
      case K::MouseMove:
      case K::MouseDown:
      case K::MouseUp:
      case K::Wheel:
      case K::PointerLeft:
        DispatchMouse(e);
        break;
      case K::KeyDown:
      case K::KeyUp:
        DispatchKey(e);
        break;
      case K::Text:
        DispatchText(e);
        break;
      case K::FocusGained:
        if (!active_) {
          active_ = true;
          if (OnActivate) OnActivate(this);
        }
        break;
      case K::FocusLost:
        // The button may be released over another window, and that release would not arrive here.
        capture_ = nullptr;
        if (active_) {
          active_ = false;
          if (OnDeactivate) OnDeactivate(this);
        }
        break;
      case K::CloseRequest:
        if (!modal_.empty()) modal_.back()->Close();
        else if (main_) main_->Close();
        else Terminate();
        break;
    }
  } catch (const std::exception& ex) {
    HandleException(ex);
  }
}

// forms_ runs from bottom to top. The top modal form comes first, then a showing main form even
// when others lie above it, then the topmost form; null if there is none.
TForm* TApplication::ActiveForm() const {
  if (!modal_.empty()) return modal_.back();
  return main_ && main_->Showing() ? main_ : (forms_.empty() ? nullptr : forms_.back());
}

namespace {

// The topmost child of c under the window point that takes the mouse, or c.
TControl* Descend(TControl* c, int x, int y) {
  // Windowed children lie above windowless ones; later children above earlier ones.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = c->ControlCount() - 1; i >= 0; --i) {
      TControl* k = c->Controls(i);
      // The first pass takes windowed children, the second windowless ones. A hidden or disabled
      // child is passed over, so the mouse reaches what lies beneath it.
      if (k->Windowed() != (pass == 0) || !k->Visible() || !k->Enabled()) continue;
      const TPoint kp = c->ClientToScreen({k->Left(), k->Top()});
      TRect r{kp.X, kp.Y, kp.X + k->Width(), kp.Y + k->Height()};
      // Cut by the parent's client area.
      const TPoint po = c->ClientToScreen({0, 0});
      // With a client area from x 100 to 150, a child spanning 140 to 170 can be hit only from 140
      // to 150.
      r = r.Intersect({po.X, po.Y, po.X + c->ClientWidth(), po.Y + c->ClientHeight()});
      if (r.Contains(x, y)) return Descend(k, x, y);
    }
  return c;
}

TRect OuterRect(const TForm* f) {
  // The main form fills the window, so its own Left and Top do not count.
  if (f == Application()->MainForm()) return {0, 0, f->Width(), f->Height()};
  return {f->Left(), f->Top(), f->Left() + f->Width(), f->Top() + f->Height()};
}

}  // namespace

TControl* TApplication::ControlAtPos(int x, int y) const {
  auto inForm = [&](TForm* f) -> TControl* {
    if (!f->Showing() || !f->Enabled() || !OuterRect(f).Contains(x, y)) return nullptr;
    const TPoint o = f->ClientToScreen({0, 0});
    if (!TRect{o.X, o.Y, o.X + f->ClientWidth(), o.Y + f->ClientHeight()}.Contains(x, y)) return nullptr;
    return Descend(f, x, y);
  };
  // A modal form shuts out the others: a point outside it finds no control.
  if (!modal_.empty()) return inForm(modal_.back());
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
    // The topmost showing form under the point decides alone. If it is disabled or the point is on
    // its frame, the result is null and the forms below are not tried.
    if (OuterRect(*it).Contains(x, y) && (*it)->Showing()) return inForm(*it);
  }
  return nullptr;
}

void TApplication::UpdateMouseControl() {
  if (capture_ && !capture_->Showing()) capture_ = nullptr;
  const int x = window_->CursorX(), y = window_->CursorY();
  // A negative cursor position or a form being dragged means that no control is hovered.
  TControl* now = (x < 0 || y < 0 || dragForm_) ? nullptr : ControlAtPos(x, y);
  if (now != hover_) {
    TControl* old = hover_;
    // Stored before the events, so a nested call does not repeat them. MouseLeave may destroy the
    // new control or change the hover, hence the checks before MouseEnter.
    hover_ = now;
    if (old && Alive(old)) old->MouseLeave();
    if (now && Alive(now) && hover_ == now) now->MouseEnter();
  }
  // A screen cursor other than the default wins; otherwise the first such cursor from the hovered
  // control up through its parents.
  int cursor = Screen().Cursor;
  for (TControl* c = hover_; c && cursor == crDefault; c = c->Parent()) cursor = c->Cursor;
  window_->SetCursor(cursor);
}

void TApplication::DispatchMouse(const InputEvent& e) {
  using K = InputEvent::Kind;
  if (capture_ && !capture_->Showing()) capture_ = nullptr;
  if (e.kind == K::PointerLeft) {
    UpdateMouseControl();
    return;
  }
  // A form dragged by its caption.
  if (dragForm_) {
    if (e.kind == K::MouseMove) {
      // The offsets hold the grab point within the form: pressed at x 130 with Left 100 gives 30,
      // so a move to 200 sets Left to 170.
      dragForm_->SetBounds(e.x - dragX_, e.y - dragY_, dragForm_->Width(), dragForm_->Height());
    } else if (e.kind == K::MouseUp && e.button == mbLeft) {
      dragForm_ = nullptr;
      UpdateMouseControl();
    }
    return;
  }
  if (e.kind == K::MouseDown && !capture_ && e.button == mbLeft) {
    // The frame of a dialog: its close box and caption bar.
    TForm* top = !modal_.empty() ? modal_.back() : (forms_.empty() ? nullptr : forms_.back());
    // With a modal form open the loop does not run, so only that form's frame can be used.
    for (auto it = forms_.rbegin(); modal_.empty() && it != forms_.rend(); ++it)
      if (OuterRect(*it).Contains(e.x, e.y)) {
        top = *it;
        break;
      }
    if (top && top != main_ && OuterRect(top).Contains(e.x, e.y)) {
      const int fx = e.x - top->Left(), fy = e.y - top->Top();
      if (top->CloseBoxRect().Contains(fx, fy)) {
        top->Close();
        return;
      }
      if (top->CaptionRect().Contains(fx, fy)) {
        dragForm_ = top;
        dragX_ = fx, dragY_ = fy;
        // Moving the form to the end of the list puts it on top for both painting and hit tests.
        forms_.erase(std::remove(forms_.begin(), forms_.end(), top), forms_.end());
        forms_.push_back(top);
        top->Invalidate();
        return;
      }
    }
  }
  TControl* target = capture_ ? capture_ : ControlAtPos(e.x, e.y);
  // The wheel goes to the focused control only when the pointer is over nothing or over the bare
  // form; a control under the pointer keeps it.
  if (e.kind == K::Wheel && focus_ && focus_ != main_ && Alive(focus_) && focus_->Showing() &&
      (!target || target == focus_->ParentForm()))
    target = focus_;
  if (!target) {
    UpdateMouseControl();
    return;
  }
  const TPoint p = target->ScreenToClient({e.x, e.y});
  switch (e.kind) {
    case K::MouseDown: {
      if (e.button == mbLeft && target->CaptureMouse) capture_ = target;
      if (e.button == mbLeft) {
        target->lButtonDown_ = true;
        // Remembered so that a release over another control can still clear this one's press
        // state.
        pressed_ = target;
      }
      // A click focuses the nearest control that takes the focus.
      for (TControl* c = target; c && !dynamic_cast<TForm*>(c); c = c->Parent())
        if (auto* w = dynamic_cast<TWinControl*>(c); w && w->TabStop && w->CanFocus()) {
          w->SetFocus();
          break;
        }
      // The focus change runs exit and enter handlers, which may have destroyed the target.
      if (!Alive(target)) break;
      if (e.button == mbLeft && target->ClickEvents) target->clicked_ = true;
      // The second press of a left double click, on a control that takes clicks.
      if (e.button == mbLeft && (e.shift & ssDouble) && target->ClickEvents) target->DblClick();
      if (Alive(target)) target->MouseDown(e.button, e.shift, p.X, p.Y);
      break;
    }
    case K::MouseMove:
      target->MouseMove(e.shift, p.X, p.Y);
      break;
    case K::MouseUp:
      if (e.button == mbLeft) {
        // A press whose control lost the mouse (hidden meanwhile) ends here too.
        if (pressed_ && pressed_ != target && Alive(pressed_)) pressed_->lButtonDown_ = pressed_->clicked_ = false;
        pressed_ = nullptr;
        target->lButtonDown_ = false;
        // Capture ends before Click, so a form opened by the handler gets the mouse.
        if (capture_ == target) capture_ = nullptr;
        if (target->clicked_) {
          target->clicked_ = false;
          // A release outside the client area cancels the click: at X 90 on a control 80 wide,
          // Click is not called.
          if (target->ClientRect().Contains(p.X, p.Y)) target->Click();
        }
      }
      if (Alive(target)) target->MouseUp(e.button, e.shift, p.X, p.Y);
      break;
    case K::Wheel:
      target->MouseWheel(e.shift, e.wheel, p.X, p.Y);
      break;
    default:
      break;
  }
  UpdateMouseControl();
}

void TApplication::DispatchKey(const InputEvent& e) {
  TForm* form = ActiveForm();
  if (!form) return;
  // Focus counts only inside the active form, so keys never reach a control behind a modal form.
  // Otherwise the form itself takes them.
  TWinControl* c = focus_ && Alive(focus_) && focus_->CanFocus() && focus_->ParentForm() == form ? focus_ : form;
  // A local copy that handlers may set to 0 to swallow the key; the later steps test for that.
  uint16_t key = e.key;
  if (e.kind == InputEvent::Kind::KeyUp) {
    if (form->KeyPreview && c != form) form->KeyUp(key, e.shift);
    if (key && Alive(c)) c->KeyUp(key, e.shift);
    return;
  }
  if (form->KeyPreview && c != form) {
    form->KeyDown(key, e.shift);
    if (!key) return;
  }
  c->KeyDown(key, e.shift);
  if (!key || !Alive(c)) return;
  // Dialog keys are tried only after the control's own KeyDown, and not if the control wants the
  // key for itself.
  if ((key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE) && !c->WantsKey(key))
    if (Alive(form) && form->DialogKey(key, e.shift)) return;
  // The characters of the keys that make one.
  char ch = 0;
  if (key == VK_BACK) ch = 8;
  else if (key == VK_RETURN) ch = 13;
  else if (key == VK_ESCAPE) ch = 27;
  else if (key == VK_TAB) ch = 9;
  if (!ch || !Alive(c)) return;
  if (form->KeyPreview && c != form) form->KeyPress(ch);
  if (ch && Alive(c)) c->KeyPress(ch);
  if (ch && Alive(c)) c->CharInput(std::string(1, ch));
}

void TApplication::DispatchText(const InputEvent& e) {
  TForm* form = ActiveForm();
  if (!form) return;
  TWinControl* c = focus_ && Alive(focus_) && focus_->CanFocus() && focus_->ParentForm() == form ? focus_ : form;
  const std::string& t = e.text;
  for (size_t i = 0; i < t.size();) {
    const size_t next = CharNext(t, i);
    std::string chars = t.substr(i, next - i);
    bool kept = true;
    // KeyPress is called per byte and CharInput once per whole character. A two-byte character
    // gives two KeyPress rounds, and if either byte is set to 0 the whole character is dropped.
    for (char& b : chars) {
      if (form->KeyPreview && c != form) form->KeyPress(b);
      if (b && Alive(c)) c->KeyPress(b);
      if (!b) kept = false;
    }
    if (kept && Alive(c)) c->CharInput(chars);
    i = next;
  }
}

void TApplication::SetFocusTo(TWinControl* c) {
  if (c == focus_) return;
  TWinControl* old = focus_;
  // Changed before DoExit, so a handler sees the new state. If it moves the focus again, the test
  // below fails and c gets no DoEnter.
  focus_ = c;
  if (old && Alive(old)) {
    old->DoExit();
    old->Invalidate();
  }
  if (c && Alive(c) && focus_ == c) {
    if (TForm* f = c->ParentForm(); f && f != c) f->active_ = c;
    c->DoEnter();
    c->Invalidate();
  }
  UpdateTextInput();
}

void TApplication::UpdateTextInput() { window_->SetTextInput(focus_ && Alive(focus_) && focus_->WantsText()); }

void TApplication::FormShown(TForm* f) {
  // Removed first, so showing a listed form again raises it without a duplicate entry.
  forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
  forms_.push_back(f);
  if (f == main_ && !window_->IsOpen()) window_->Open(f->Caption());
  if (f == main_) window_->InvalidateAll();
}

void TApplication::FormHidden(TForm* f) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
  if (focus_ && focus_->ParentForm() == f) {
    TWinControl* old = focus_;
    // Cleared before DoExit, so the handler no longer sees the hidden control as focused. No other
    // control is given the focus here.
    focus_ = nullptr;
    if (Alive(old)) old->DoExit();
    UpdateTextInput();
  }
  if (capture_ && capture_->ParentForm() == f) capture_ = nullptr;
}

void TApplication::Paint(uint32_t* pixels, int stride, const PresentRect& area) {
  if (painting_) return;  // a present from inside a paint shows the game's picture only
  painting_ = true;
  const TRect a{area.x, area.y, area.x + area.w, area.y + area.h};
  // Painted bottom to top from a copy, as paint handlers may change the list; Alive skips forms
  // destroyed meanwhile.
  for (TForm* f : std::vector<TForm*>(forms_))
    if (Alive(f) && f->Showing()) f->PaintTree(pixels, stride, window_->Width(), window_->Height(), a);
  painting_ = false;
}

int TApplication::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  // The box takes over the mouse, so the release of a held button may not arrive.
  capture_ = nullptr;
  ++messageBoxes_;
  const MessageAnswer a =
      ShowMessageBox(caption, text, (flags & MB_OKCANCEL) ? MessageButtons::OkCancel : MessageButtons::Ok);
  --messageBoxes_;
  // Any answer but Ok gives IDCANCEL, also for a box with only an Ok button.
  return a == MessageAnswer::Ok ? IDOK : IDCANCEL;
}

// A handler in OnException replaces the message box entirely.
void TApplication::HandleException(const std::exception& e) {
  if (OnException) {
    OnException(this, e);
    return;
  }
  MessageBox(e.what(), Title);
}

// ---- The screen ----

TScreen& Screen() {
  static TScreen s;
  return s;
}

int TScreen::Width() const {
  // The size reported when there is no application.
  int w = 640, h = 480;
  if (TApplication* app = Application()) app->GetWindow().ScreenSize(w, h);
  return w;
}

int TScreen::Height() const {
  int w = 640, h = 480;
  if (TApplication* app = Application()) app->GetWindow().ScreenSize(w, h);
  return h;
}

// Without an application the image is dropped, not kept for later.
void TScreen::SetCursorImage(int index, const uint32_t* argb, int width, int height, int hotX, int hotY) {
  if (TApplication* app = Application()) app->GetWindow().DefineCursor(index, argb, width, height, hotX, hotY);
}

int GetSystemMetrics(int index) {
  TApplication* app = Application();
  switch (index) {
    case SM_CXSCREEN: return Screen().Width();
    case SM_CYSCREEN: return Screen().Height();
    case SM_CXFULLSCREEN: return app ? app->GetWindow().Width() : 640;
    case SM_CYFULLSCREEN: return app ? app->GetWindow().Height() : 480;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    default: return 0;
  }
}

namespace {
std::atomic<int> g_beeps{0};
}  // namespace

// Makes no sound; it only counts, and the atomic counter allows calls from several threads.
void MessageBeep(unsigned) { ++g_beeps; }

// Reads and resets in one step, so a beep from another thread is not lost in between. After three
// beeps it returns 3, then 0.
int TakeMessageBeeps() { return g_beeps.exchange(0); }

TPoint GetCursorPos() {
  TApplication* app = Application();
  if (!app) return {};
  return {app->GetWindow().CursorX(), app->GetWindow().CursorY()};
}

}  // namespace platform::ui
