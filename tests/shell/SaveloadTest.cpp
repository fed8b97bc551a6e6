// The save/load dialog: the 50 lines of good, damaged and empty slots, the newest slot
// selected, titles and comments read within their fields, the thumbnail turned the right way up
// and black where a file has none, the load button of each kind of slot, and what saving and
// loading leave behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "FormKit.h"
#include "graphics/Dibbox.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Saveload.h"
#include "tools/SaveFileWriter.h"

namespace {

// 3 April 2001, 14:07:10 UTC.
constexpr int64_t kApril2001 = 986306830;

struct Dialog : ShellDesk {
  TSaveLoadForm* dialog;
  Dialog() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    dialog = app.CreateForm<TSaveLoadForm>(form);
  }
  std::string Slot(int n) { return platform::HostPathToName(world.Path("inst", "MORVANEL" + std::to_string(n) + ".Sav")); }
  void Put(int n, const tools::SlotFile& f, int64_t time = kApril2001) {
    ASSERT_TRUE(tools::WriteSlotFile(Slot(n), f, time));
  }
  std::string Line(int n) { return dialog->FileListBox->Items()[n]; }
  // The engine and a player that can save, owned by the form from now on.
};

std::string Lines(int from, int to, const char* text) {
  std::string s;
  for (int n = from; n <= to; ++n) {
    char b[8];
    std::snprintf(b, sizeof b, "%2d:", n);
    s += std::string(b) + text + "\n";
  }
  return s;
}

}  // namespace

TEST(ShellSaveLoad, WithoutSlotFilesEveryLineIsEmptyAndSlotZeroIsSelectedInBlack) {
  Dialog d;
  d.dialog->Mode = 0;
  d.dialog->RefreshList();
  std::string all;
  for (int n = 0; n < 50; ++n) all += d.Line(n) + "\n";
  EXPECT_EQ(all, Lines(0, 49, "--/--/-- --:-- "));
  EXPECT_EQ(d.dialog->FileListBox->Items().Count(), 50);
  EXPECT_EQ(d.dialog->FileListBox->ItemIndex(), 0);
  EXPECT_EQ(d.dialog->ThumbImage->Picture().Pixel(80, 60), 0u);
  EXPECT_EQ(d.dialog->CommentMemo->Text(), "");
  EXPECT_FALSE(d.dialog->LoadSaveButton->Enabled());
  EXPECT_FALSE(d.dialog->SaveFileExists());
}

TEST(ShellSaveLoad, GoodDamagedAndEmptySlotsAreListedAndEachWithAWholeHeaderIsOfferedForLoading) {
  Dialog d;
  struct Case {
    const char* what;
    int slot;
    tools::SlotFile file;
    const char* line;
    bool loadable;
  } cases[] = {
      {"a good slot", 5, {.Chapter = "X", .Comment = "note"}, " 5:01/04/03 14:07 X", true},
      {"a header cut short", 6, {.Chapter = "X", .Length = 323}, " 6:----/--/-- --:--:-- ", false},
      // The player refuses it when asked, and the game goes on.
      {"a foreign magic", 7, {.Magic = "XXXX", .Chapter = "X"}, " 7:----/--/-- --:--:-- ", true},
      {"an empty file", 8, {.Length = 0}, " 8:----/--/-- --:--:-- ", false},
      {"a header without thumbnail", 9, {.Chapter = "Y", .Length = 324}, " 9:01/04/03 14:07 Y", true},
      {"no file", 10, {}, "10:--/--/-- --:-- ", false},
  };
  for (const auto& c : cases)
    if (c.slot != 10) d.Put(c.slot, c.file);
  d.dialog->Mode = 0;
  d.dialog->RefreshList();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(d.Line(c.slot), c.line);
    d.dialog->SelectSlot(c.slot);
    EXPECT_EQ(d.dialog->FileListBox->ItemIndex(), c.slot);
    EXPECT_EQ(d.dialog->LoadSaveButton->Enabled(), c.loadable);
  }
  EXPECT_EQ(d.Line(0), " 0:--/--/-- --:-- ");
  EXPECT_TRUE(d.dialog->SaveFileExists());
  // In save mode every slot can be written.
  d.dialog->Mode = 1;
  d.dialog->LoadSaveButton->SetEnabled(true);
  d.dialog->SelectSlot(7);
  EXPECT_TRUE(d.dialog->LoadSaveButton->Enabled());
}

TEST(ShellSaveLoad, TheNewestFileIsSelectedAndATieGoesToTheLowerSlot) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int64_t>> files;
    int selected;
  } cases[] = {
      {"slot 7 later than slot 3", {{3, kApril2001}, {7, kApril2001 + 60}}, 7},
      {"within one two-second step", {{3, kApril2001 + 1}, {7, kApril2001}}, 3},
      {"a damaged file counts too", {{3, kApril2001}, {12, kApril2001 + 4}}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dialog d;
    for (auto [slot, time] : c.files) d.Put(slot, {.Magic = slot == 12 ? "BAD!" : "MOR0", .Chapter = "C"}, time);
    d.dialog->RefreshList();
    EXPECT_EQ(d.dialog->FileListBox->ItemIndex(), c.selected);
    EXPECT_EQ(d.dialog->Slot, c.selected);
  }
}

TEST(ShellSaveLoad, TitlesAndCommentsAreReadWithinTheirFieldsAndACutCharacterIsDropped) {
  Dialog d;
  const std::string title64(64, 'T');
  const std::string comment256(256, 'c');
  d.Put(1, {.Chapter = title64, .Comment = comment256});
  // A comment cut after the first byte of あ.
  d.Put(2, {.Chapter = "\x8f\xcd", .Comment = std::string("ab\x82\xa0\x82")});
  d.dialog->RefreshList();
  EXPECT_EQ(d.Line(1), " 1:01/04/03 14:07 " + title64);
  d.dialog->SelectSlot(1);
  EXPECT_EQ(d.dialog->CommentMemo->Text(), comment256);
  d.dialog->SelectSlot(2);
  EXPECT_EQ(d.dialog->CommentMemo->Text(), "ab\x82\xa0");
  EXPECT_EQ(d.Line(2), " 2:01/04/03 14:07 \x8f\xcd");
}

TEST(ShellSaveLoad, TheThumbnailIsTurnedUprightAndIsBlackWhereAShortFileHasNoData) {
  Dialog d;
  auto rows = [](int, int y) { return static_cast<uint32_t>(y * 0x020101 + 0x101010); };
  d.Put(1, {.Thumb = rows});
  d.Put(2, {.Thumb = [](int, int) { return 0xFFFFFFu; }, .Length = 324 + 480 * 100});
  d.dialog->RefreshList();
  d.dialog->SelectSlot(1);
  ui::TBitmap& shown = d.dialog->ThumbImage->Picture();
  ASSERT_EQ(shown.Width(), 160);
  ASSERT_EQ(shown.Height(), 120);
  for (int y : {0, 1, 59, 119}) EXPECT_EQ(shown.Pixel(17, y), rows(17, y)) << "row " << y;
  // Slot 2 holds the 100 rows stored first, which are the picture's lowest.
  d.dialog->SelectSlot(2);
  EXPECT_EQ(d.dialog->ThumbImage->Picture().Pixel(5, 119), 0xFFFFFFu);
  EXPECT_EQ(d.dialog->ThumbImage->Picture().Pixel(5, 20), 0xFFFFFFu);
  EXPECT_EQ(d.dialog->ThumbImage->Picture().Pixel(5, 19), 0u);
  EXPECT_EQ(d.dialog->ThumbImage->Picture().Pixel(5, 0), 0u);
}

TEST(ShellSaveLoad, ASaveKeepsTheDialogOpenOnTheSlotJustWrittenWhateverTheOtherFilesTimes) {
  Dialog d;
  TSceanePlayer& p = d.Player();
  p.ChapterName = "Ch";
  // Slot 9 claims a time far in the future: the newest for ever.
  d.Put(9, {.Chapter = "Future"}, 4102444800);
  bool saved = false;
  d.Modal({[&] { d.dialog->SelectSlot(4); },
           [&] { d.dialog->CommentMemo->SetText("my note"); },
           [&] { d.ClickOn(d.dialog->LoadSaveButton); },
           [&] {
             EXPECT_TRUE(d.dialog->Visible());
             EXPECT_EQ(d.dialog->FileListBox->ItemIndex(), 4);
             EXPECT_EQ(d.dialog->CommentMemo->Text(), "my note");
           },
           // A second press writes the same slot again.
           [&] { d.ClickOn(d.dialog->LoadSaveButton); },
           [&] { EXPECT_EQ(d.dialog->FileListBox->ItemIndex(), 4); },
           [&] { d.ClickOn(d.dialog->CloseButton); }},
          [&] { saved = d.dialog->ExecuteSave(); });
  EXPECT_TRUE(saved);
  EXPECT_FALSE(d.dialog->Visible());
  EXPECT_TRUE(platform::FileExists(d.Slot(4)));
  EXPECT_EQ(d.Line(4).substr(0, 3), " 4:");
  EXPECT_EQ(d.Line(4).substr(d.Line(4).size() - 2), "Ch");
  EXPECT_EQ(d.Line(9), " 9:00/01/01 00:00 Future");
  // Nothing saved: false.
  d.Modal({[&] { d.ClickOn(d.dialog->CloseButton); }}, [&] { saved = d.dialog->ExecuteSave(); });
  EXPECT_FALSE(saved);
}

TEST(ShellSaveLoad, ALoadThatFailsSaysSoAndLeavesTheGameAndTheDialogAsTheyWere) {
  Dialog d;
  TSceanePlayer& p = d.Player();
  // A whole header with the magic over a body that is no game of this scenario, and a whole
  // header with a foreign magic.
  d.Put(3, {.Chapter = "X"});
  d.Put(4, {.Magic = "XXXX", .Chapter = "X"});
  for (int slot : {3, 4}) {
    SCOPED_TRACE(slot);
    p.OnScriptEnd.Clear();
    ui::TakeShowMessageLog();
    bool loaded = true;
    d.Modal({[&] { d.dialog->SelectSlot(slot); },
             [&] {
               EXPECT_TRUE(d.dialog->LoadSaveButton->Enabled());
               d.ClickOn(d.dialog->LoadSaveButton);
             },
             [&] { EXPECT_TRUE(d.dialog->Visible()); }},
            [&] { loaded = d.dialog->ExecuteLoad(); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(ui::TakeShowMessageLog().size(), 1u);
    EXPECT_FALSE(p.OnScriptEnd);
  }
}

TEST(ShellSaveLoad, AClickBesideEveryLineSelectsNothingNew) {
  Dialog d;
  d.Put(2, {.Chapter = "X"});
  d.dialog->RefreshList();
  d.dialog->FileListBox->SetItemIndex(-1);
  d.dialog->FileListBoxClick(nullptr);
  EXPECT_EQ(d.dialog->Slot, 2);
  EXPECT_EQ(d.dialog->FileName, d.dialog->SlotFileName(2));
}
