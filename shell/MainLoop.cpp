// The frame loop on the application's idle event, the tick and its states, the start of a
// game and the answer to its end, and the main form's mouse and key handlers.
#include "graphics/Dibbox.h"
#include "media/Mediaplay.h"
#include "platform/Clock.h"
#include "platform/Window.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"
#include "shell/ScriptRun.h"

#include <vector>

namespace {

constexpr uint32_t kFrameMs = 33;
constexpr uint32_t kSkipSleepMs = 4;
constexpr int kMenuBarZone = 38;

// The rest of a frame: until the input that arrives first, or until ms have passed. What
// arrived stays queued for the loop, which dispatches it and comes back to rest on.
void RestFor(uint32_t ms) {
  ui::TApplication* app = ui::Application();
  if (!app) {
    platform::Sleep(ms);
    return;
  }
  platform::Window& w = app->GetWindow();
  platform::InputEvent e;
  if (w.WaitEvent(e, ms)) {
    // Everything that waits goes back in its order (a key's release stays after its press).
    std::vector<platform::InputEvent> waiting{e};
    while (w.PollEvent(e)) waiting.push_back(e);
    for (const auto& one : waiting) w.Inject(one);
    return;
  }
  // The headless window has nothing to wait for: the clock's own sleep stands in.
  if (w.IsHeadless()) platform::Sleep(ms);
}

}  // namespace

void TMainForm::ApplicationEvents1Idle(ui::TObject*, bool& Done) {
  // 1. Nothing runs before the form is shown.
  if (NotShown) {
    Done = true;
    return;
  }
  Done = false;
  // The frame is still being slept out; input that came meanwhile has been dispatched.
  if (Resting) {
    FrameStart = platform::TimeGetTime();
    if (FrameStart + 1 < FrameDeadline) {
      RestFor(FrameDeadline - FrameStart);
      return;
    }
    Resting = false;
  }
  // 2.-5.
  FrameStart = platform::TimeGetTime();
  if (Script) Script->Frame(*this);
  Tick();
  if (Media) Media->Interval();
  if (DIBBox) DIBBox->ShowMovieFrame();
  // 6., 7.
  FrameDeadline = FrameStart + kFrameMs;
  FrameStart = platform::TimeGetTime();
  // 8. While the player skips, the rest of the frame goes to further steps.
  if (Player && (Player->SkipActive || (Player->SkipRead && Player->TextRead))) {
    while (FrameStart + 1 < FrameDeadline) {
      Player->Step(false);
      platform::Sleep(kSkipSleepMs);
      FrameStart = platform::TimeGetTime();
    }
  } else if (FrameStart + 1 < FrameDeadline) {
    // 9. Otherwise the rest of the frame is slept out, input handled as it comes.
    Resting = true;
    RestFor(FrameDeadline - FrameStart);
  }
  // 10. Done stays clear: the loop calls again as soon as no input waits.
}

void TMainForm::Tick() {
  InTick = 1;
  // The menu bar or the settings page pauses the player.
  if ((OptionFrame1 && OptionFrame1->Visible()) || (MenuBarFrame1 && MenuBarFrame1->Visible())) {
    InTick = 0;
    return;
  }
  // The grab cursor's click feedback: GRAB2 for the count, then the arrow and no grab.
  if (ClickFeedback) {
    const int left = FeedbackCount--;
    if (left < 0) {
      ClickFeedback = 0;
      ShowCursor(-2);
      GrabMode = 0;
    } else {
      ShowCursor(4);
    }
  }
  if (TickState == 9) StartGame();
  else if (TickState != 0 && Player) Player->Step(true);
  InTick = 0;
}

void TMainForm::StartGame() {
  FullScreenMode = 0;
  if (SystemData.FullScreen == 1) EnterFullScreen();
  // Nothing to show it in yet: the next tick tries again.
  if (!WindowDC || !Player) return;
  StartScript(kStartChapter);
  TickState = 6;
}

void TMainForm::StartScript(const std::string& label) {
  if (!Player) return;
  Player->OnScriptEnd = Bind<&TMainForm::ScriptEnded>(this);
  Player->NewGame(label);
}

void TMainForm::ScriptEnded(TSceanePlayer*) {
  if (!Player) return;
  // Unset first: the Stop below raises it again otherwise.
  Player->OnScriptEnd.Clear();
  Player->Stop();
}

void TMainForm::FormMouseMove(ui::TObject*, ui::TShiftState Shift, int X, int Y) {
  if (!Player || Player->HistoryOpen) return;
  if (MenuBarFrame1) {
    if (Y < kMenuBarZone) {
      if (!MenuBarFrame1->Visible() && !(DIBBox && DIBBox->MoviePlaying)) {
        MenuBarFrame1->Show();
        MenuBarFrame1->SetTop(0);
      }
    } else if (MenuBarFrame1->Visible()) {
      MenuBarFrame1->Hide();
    }
  }
  Player->MouseMove(Shift, X, Y);
}

void TMainForm::FormMouseDown(ui::TObject*, ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) {
  if (InTick || NotShown) return;
  if (Button == ui::mbLeft && GrabMode && Cursor == 3) {
    ShowCursor(4);
    ClickFeedback = 1;
    FeedbackCount = 10;
  }
  if (Player) Player->MouseDown(Button, Shift, X, Y);
}

void TMainForm::FormMouseUp(ui::TObject*, ui::TMouseButton, ui::TShiftState, int, int) {
  if (!ApplySkipOnMouseUp) return;
  const bool wanted = SystemData.NoSkip == 0;
  if (Player && wanted != Player->SkipRead) Player->SetSkipMode(wanted);
  ApplySkipOnMouseUp = 0;
}

void TMainForm::FormKeyDown(ui::TObject*, uint16_t& Key, ui::TShiftState Shift) {
  if (Player) Player->KeyDown(Key, Shift);
}

void TMainForm::FormKeyUp(ui::TObject*, uint16_t& Key, ui::TShiftState Shift) {
  if (Player) Player->KeyUp(Key, Shift);
}

void TMainForm::FormPaint(ui::TObject*) {
  if (DIBBox && WindowDC) DIBBox->Draw(WindowDC, nullptr);
}

void TMainForm::ShowCursor(int index) { Cursor = index; }
