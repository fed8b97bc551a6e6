// The system message box: the headless log and scripted answers, and the answer when no
// box can be shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Headless.h"
#include "platform/MessageBox.h"

using namespace platform;

namespace {

TEST(MessageBox, HeadlessLogsEveryBoxAndAnswersConfirmationsFromTheQueue) {
  ScopedHeadless headless(true);
  TakeMessageBoxLog();
  QueueMessageBoxAnswer(MessageAnswer::Cancel);
  const char* kText = "\x96\xb6\x8c\x8e\x8a\xd9\n2";  // 霧月館 and a second line
  EXPECT_EQ(ShowMessageBox("t", kText), MessageAnswer::Ok);  // an OK box takes no answer
  EXPECT_EQ(ShowMessageBox("c", "q1", MessageButtons::OkCancel), MessageAnswer::Cancel);
  EXPECT_EQ(ShowMessageBox("c", "q2", MessageButtons::OkCancel), MessageAnswer::Ok);  // queue empty
  auto log = TakeMessageBoxLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Caption, "t");
  EXPECT_EQ(log[0].Text, kText);  // kept as it came, CP932
  EXPECT_EQ(log[0].Buttons, MessageButtons::Ok);
  EXPECT_EQ(log[1].Buttons, MessageButtons::OkCancel);
  EXPECT_EQ(log[1].Answer, MessageAnswer::Cancel);
  EXPECT_EQ(log[2].Answer, MessageAnswer::Ok);

  QueueMessageBoxAnswer(MessageAnswer::Cancel);
  TakeMessageBoxLog();  // also drops answers left over
  EXPECT_EQ(ShowMessageBox("c", "q3", MessageButtons::OkCancel), MessageAnswer::Ok);
  TakeMessageBoxLog();
}

TEST(MessageBox, WithoutADisplayAConfirmationCountsAsCancel) {
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "a display is there";
  ScopedHeadless real(false);
  EXPECT_EQ(ShowMessageBox("c", "q", MessageButtons::OkCancel), MessageAnswer::Cancel);
}

}  // namespace
