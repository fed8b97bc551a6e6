// A request from outside to end the program: the signals noted, a second one or one that comes
// while a system message box is up ending the process, and the loop closing the main form
// (also from inside a modal form) and ending, whatever the form answers.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/UiDesk.h"
#include "platform/EndRequest.h"
#include "platform/Ui.h"

using namespace platform;
using namespace platform::ui;

TEST(EndRequestDeathTest, TheFirstSignalIsNotedASecondOrOneDuringASystemBoxEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          CatchEndSignals();
          std::raise(sig);
          std::_Exit(EndRequested() ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
          CatchEndSignals();
          std::raise(sig);
          std::raise(sig);
          std::_Exit(0);
        },
        testing::KilledBySignal(sig), "");
    EXPECT_EXIT(
        {
          CatchEndSignals();
          NoteBlockingBox(true);
          std::raise(sig);
          std::_Exit(0);
        },
        testing::KilledBySignal(sig), "");
  }
}

TEST(EndRequest, TheLoopClosesTheMainFormFromInsideAModalFormAndEnds) {
  UiDesk d;
  std::vector<std::string> log;
  struct Closer {
    std::vector<std::string>* log;
    void operator()(TObject*, TCloseAction& action) {
      log->push_back(std::string("close ") + (EndRequested() ? "asked from outside" : "by the user"));
      action = caNone;  // the form would rather stay: the program ends all the same
    }
  } closer{&log};
  d.main->OnClose = TCloseEvent::Functor(&closer);
  TForm dlg(&d.app);
  int passes = 0;
  auto idle = [&](TObject*, bool& done) {
    done = false;
    if (++passes == 3) RequestEnd();
    if (passes > 100) dlg.ModalResult = mrOk;  // never answered
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(log, std::vector<std::string>{"close asked from outside"});
  EXPECT_TRUE(d.app.Terminated());
  // Answered once.
  d.app.HandleMessage();
  EXPECT_EQ(log.size(), 1u);
  d.app.OnIdle.Clear();
  ClearEndRequest();
}
