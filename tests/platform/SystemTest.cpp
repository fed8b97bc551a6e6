// Registry, instance lock, clock, threads, memory and the processor test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>

#include "common/TempDir.h"
#include "platform/Clock.h"
#include "platform/Cpu.h"
#include "platform/InstanceLock.h"
#include "platform/Memory.h"
#include "platform/Registry.h"
#include "platform/Threads.h"

using namespace platform;

TEST(Registry, MissingKeyIsCreatedAndValuesCompareWithoutCase) {
  TempDir dir;
  // The folder cfg does not exist yet; opening the key has to make it.
  SetRegistryFolder(dir.path + "/cfg");
  {
    // The inner scope ends this object before the file is read back as text below.
    RegIniFile reg("Software\\Varn");
    ASSERT_TRUE(reg.Ok());
    EXPECT_EQ(reg.ReadString("Morvanel", "InstPath", "def"), "def");
    EXPECT_TRUE(reg.WriteString("Morvanel", "InstPath", "/games/\x96\xB6"));  // 霧 is 96 B6
  }
  std::ifstream in(RegistryFilePath());
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("[Software\\Varn]"), std::string::npos);
  EXPECT_NE(all.find("InstPath=/games/霧"), std::string::npos);  // the file is UTF-8
  // A second object reads what the first one stored, with key, section and name all in another
  // case. The value comes back in the CP932 bytes it was given in, although the file holds UTF-8.
  RegIniFile again("SOFTWARE\\VARN");
  EXPECT_EQ(again.ReadString("MORVANEL", "instpath", "def"), "/games/\x96\xB6");
  EXPECT_EQ(again.ReadString("Morvanel", "Other", "d2"), "d2");
  SetRegistryFolder("");
}

TEST(Registry, HandWrittenFileIsRead) {
  // The file a user writes by hand, with blanks, a comment, other sections and CR LF.
  TempDir dir;
  SetRegistryFolder(dir.path);
  // The stream is a temporary and closes at the end of the statement, so the file is complete when
  // RegIniFile reads it. The key and the section are joined into one heading,
  // software\varn\morvanel. Blanks around the heading, the name and the value are dropped, but the
  // one inside the value stays.
  std::ofstream(RegistryFilePath()) << "; set by hand\r\n[Software\\Other]\r\nInstPath=/wrong\r\n"
                                    << "  [ software\\varn\\morvanel ]  \r\n"
                                    << "  InstPath =  /games/\xE9\x9C\xA7 dir  \r\n";
  RegIniFile reg("Software\\Varn");
  EXPECT_EQ(reg.ReadString("MORVANEL", "InstPath", "def"), "/games/\x96\xB6 dir");
  SetRegistryFolder("");
}

TEST(Registry, UnwritableFolderIsReportedNotOk) {
  // Folders cannot be made under /proc, not even by root, so this fails on any Linux account.
  // Reads must still give the default.
  SetRegistryFolder("/proc/no/such/place");
  RegIniFile reg("Software\\Varn");
  EXPECT_FALSE(reg.Ok());
  EXPECT_EQ(reg.ReadString("Morvanel", "InstPath", "d"), "d");
  SetRegistryFolder("");
}

TEST(InstanceLock, ThreeResults) {
  TempDir dir;
  SetLockFolder(dir.path);
  InstanceLock a, b;
  EXPECT_EQ(a.Create("Morvanel-Drovik-Game"), LockResult::Created);
  // A second object in the same process is refused as well, so the lock must tell holders apart by
  // object and not by process.
  EXPECT_EQ(b.Create("Morvanel-Drovik-Game"), LockResult::AlreadyHeld);
  EXPECT_FALSE(b.Held());
  // Another process sees it held too.
  pid_t pid = fork();
  if (pid == 0) {
    InstanceLock c;
    // The child reports through its exit status. _exit skips destructors and exit handlers, so the
    // child's copy of a does not release the lock and gtest does not finish its run twice.
    _exit(c.Create("Morvanel-Drovik-Game") == LockResult::AlreadyHeld ? 0 : 1);
  }
  int status = 0;
  // The parent waits before it releases a; otherwise the child could find the lock free.
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  a.Release();
  EXPECT_EQ(b.Create("Morvanel-Drovik-Game"), LockResult::Created);
  SetLockFolder(dir.path + "/missing/folder");
  InstanceLock d;
  // A folder that is not there is a failure of its own, not to be mixed up with a lock that
  // someone holds.
  EXPECT_EQ(d.Create("x"), LockResult::Failed);
  // A lock file planted as a link is not followed: nothing is created where it points.
  SetLockFolder(dir.path);
  // The lock file is the name plus .lock, so the link stands exactly where Create("planted") would
  // put its file.
  ASSERT_EQ(::symlink((dir.path + "/elsewhere").c_str(), (dir.path + "/planted.lock").c_str()), 0);
  InstanceLock e;
  EXPECT_EQ(e.Create("planted"), LockResult::Failed);
  EXPECT_NE(::access((dir.path + "/elsewhere").c_str(), F_OK), 0);
  SetLockFolder("");
}

TEST(Clock, TestClockDrivesTimeAndSleepAndWraps) {
  // Starts 16 ms before the 32-bit counter wraps: after 33 ms it reads 17, and 17 - 0xFFFFFFF0 is
  // 33 in unsigned arithmetic.
  TestClock clock(0xFFFFFFF0u);
  ScopedClock use(&clock);
  uint32_t t0 = TimeGetTime();
  Sleep(33);
  uint32_t t1 = TimeGetTime();
  EXPECT_LT(t1, t0);                   // wrapped
  EXPECT_EQ(uint32_t(t1 - t0), 33u);   // differences stay right across the wrap
  EXPECT_EQ(clock.Slept(), 33u);
}

TEST(Clock, RealClockAdvances) {
  uint32_t a = TimeGetTime();
  Sleep(5);
  EXPECT_GE(uint32_t(TimeGetTime() - a), 5u);
}

TEST(Threads, AutoResetReleasesOneWaitAndManualStays) {
  // The first argument asks for manual reset, the second for the event to start set. The first
  // Wait uses up the automatic one, while the manual one stays set until Reset.
  Event autoEv(false, true), manualEv(true, true);
  EXPECT_TRUE(autoEv.Wait(0));
  EXPECT_FALSE(autoEv.Wait(0));
  EXPECT_TRUE(manualEv.Wait(0));
  EXPECT_TRUE(manualEv.Wait(0));
  manualEv.Reset();
  EXPECT_FALSE(manualEv.Wait(10));
}

TEST(Threads, AutoResetSetReleasesOneOfSeveralWaiters) {
  Event ev;
  std::atomic<int> woken{0};
  Thread a([&](Thread&) { if (ev.Wait(5000)) ++woken; });
  Thread b([&](Thread&) { if (ev.Wait(5000)) ++woken; });
  a.Start();
  b.Start();
  Sleep(20);  // both are waiting
  ev.Set();
  while (woken.load() == 0) Sleep(1);
  // Gives the second thread time to wake if one Set wrongly released both.
  Sleep(50);
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(ev.IsSet());  // the one release consumed the signal
  // The other thread is still waiting; without this Set it would time out uncounted and the final
  // count would be 1.
  ev.Set();
  EXPECT_TRUE(a.WaitFor(5000));
  EXPECT_TRUE(b.WaitFor(5000));
  EXPECT_EQ(woken.load(), 2);
}

TEST(Threads, WaitForSeveralGivesLowestSignalledIndex) {
  Event e0, e1, e2;
  Event* all[] = {&e0, &e1, &e2};
  EXPECT_EQ(WaitForEvents(all, 3, false, 0), kWaitTimeout);
  e2.Set();
  e1.Set();
  // With the third argument false, one set event is enough. The lowest index wins, whatever the
  // order of the Set calls, and just that event is reset.
  EXPECT_EQ(WaitForEvents(all, 3, false, 0), 1);
  EXPECT_EQ(WaitForEvents(all, 3, false, 0), 2);  // only index 1 was consumed
  e0.Set();
  e1.Set();
  // A wait for all that fails must consume nothing: e0 and e1 are not set again, yet the next wait
  // for all succeeds once e2 is set.
  EXPECT_EQ(WaitForEvents(all, 3, true, 0), kWaitTimeout);  // e2 is not set
  e2.Set();
  EXPECT_EQ(WaitForEvents(all, 3, true, 0), 0);
  EXPECT_FALSE(e0.IsSet());
}

TEST(Threads, ThreadBodyWakesOnEventAndEndsOnTerminate) {
  Event wake;
  std::atomic<int> passes{0};
  Thread t([&](Thread& self) {
    while (!self.Terminated()) {
      if (wake.Wait(1000)) ++passes;
    }
  }, ThreadPriority::Highest);
  t.Start();
  wake.Set();
  while (passes.load() == 0) Sleep(1);
  EXPECT_FALSE(t.Finished());
  // Terminate comes before Set. The other way round, the body could wake, find no request to end
  // and go back to waiting for up to a second.
  t.Terminate();
  wake.Set();
  EXPECT_TRUE(t.WaitFor(5000));
  EXPECT_TRUE(t.Finished());
}

TEST(Threads, WaitForTimesOutWhileBodyRuns) {
  Event go;
  Thread t([&](Thread&) { go.Wait(); });
  t.Start();
  EXPECT_FALSE(t.WaitFor(20));
  // The body waits without a limit, so this Set must come before the WaitFor that has none either.
  go.Set();
  EXPECT_TRUE(t.WaitFor());
}

TEST(Memory, BlocksAreZeroedAndCountLocks) {
  HGLOBAL h = GlobalAlloc(kGmemMoveable, 64);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 64u);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(GlobalLock(h), p);  // never moves
  EXPECT_EQ(GlobalLockCount(h), 2);
  // Unlock tells whether the block is still locked: two locks, so the first call gives true with
  // one left and the second gives false at zero.
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));  // not locked any more
  EXPECT_EQ(GlobalFree(h), nullptr);
  HGLOBAL empty = GlobalAlloc(kGmemMoveable, 0);
  // A block of no bytes is still a block: it locks to a real address and is freed like others.
  EXPECT_NE(GlobalLock(empty), nullptr);
  GlobalFree(empty);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_EQ(GlobalAlloc(kGmemMoveable, SIZE_MAX), nullptr);  // a size no block can have
  EXPECT_EQ(GlobalSize(nullptr), 0u);
  EXPECT_FALSE(GlobalUnlock(nullptr));
}

TEST(Cpu, ForcedAnswerWins) {
  ForceMMX(0);
  EXPECT_EQ(CheckMMX(), 0);
  ForceMMX(1);
  EXPECT_EQ(CheckMMX(), 1);
  // -1 ends the forcing, so CheckMMX asks the processor again. Each x86-64 processor has MMX,
  // hence the check below on that platform alone.
  ForceMMX(-1);
#if defined(__x86_64__)
  EXPECT_EQ(CheckMMX(), 1);
#endif
}
