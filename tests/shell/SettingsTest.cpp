// The settings record and the settings page: the file read (defaults, short files, foreign
// ones, the bytes nobody reads), the values the page takes at start-up and clamps, each row's
// encoding both ways, the font arrows, and closing the page with a right click.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "FormKit.h"
#include "graphics/Dibbox.h"
#include "media/MediaTestKit.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Saveload.h"
#include "tools/BitmapWriter.h"
#include "tools/SaveFileWriter.h"

namespace {

// Both names are spelled as code page 932 bytes, the encoding in which the record holds its face
// name. That lets a test compare FontName byte for byte; the same text in UTF-8 would not match.
constexpr const char* kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
constexpr const char* kMincho = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";                   // ＭＳ 明朝

// Binary mode keeps each byte as it lies on disk, which the offset-by-offset comparison needs. A
// file that can't be opened gives an empty string, so callers check the size before they index.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A form on its own world, with a desktop large enough that the small-desktop rule leaves
// FullScreen alone. Order matters in the tests: PutFile first, then ReadSettingsFile, then Fill,
// because the page is filled from the SystemData that the read leaves behind.
struct Settings : ShellDesk {
  TMainForm& f = *form;
  Settings() {
    f.DesktopWidth = 1024;
    f.DesktopHeight = 768;
  }
  // Runs before the base destructor, so the form is torn down without pointers to borrowed
  // objects. Locals declared after the fixture are already destroyed by now, so these lines may
  // only overwrite the pointers, not follow them.
  ~Settings() {
    // What the tests lent the form is theirs.
    f.DIBBox = nullptr;
    f.Player = nullptr;
    f.Media = nullptr;
  }
  void PutFile(const tools::SettingsRecord& r) { world.Put("inst", "MorvanelX.SAV", tools::SettingsFileBytes(r)); }
  // With outline left at true, NoOutline stays as the file gave it, so a record with outlines off
  // still shows row index 1. Only a false argument forces the setting. The outline rows are set
  // before the page is filled.
  void Fill(bool outline = true) {
    if (!outline) f.SystemData.NoOutline = 1;
    f.SetOutlineRows(outline);
    f.FillSettingsPage();
  }
};

// The page's rows and sliders as the user sees them.
struct Shown {
  // Nine row indexes, then three slider positions. Show and the literal in the first-start test
  // both fill this by position, and all members are ints, so a changed order would still compile
  // and compare the wrong controls.
  int speed, outline, shadow, skip, bgm, se, voice, effect, mmx;
  int bgmVol, seVol, voiceVol;
  bool operator==(const Shown&) const = default;
};
Shown Show(TOptionFrame& p) {
  return {p.MsgSpeedRadioStrings->ItemIndex(), p.GlyphRadioStrings->ItemIndex(), p.MsgShadowRadioStrings->ItemIndex(),
          p.SkipRadioStrings->ItemIndex(),     p.BGMRadioStrings->ItemIndex(),   p.SERadioStrings->ItemIndex(),
          p.VoiceRadioStrings->ItemIndex(),    p.EffectRadioStrings->ItemIndex(), p.MMXRadioStrings->ItemIndex(),
          p.BGMSimpleTrackBar->Position(),     p.SESimpleTrackBar->Position(),   p.VoiceSimpleTrackBar->Position()};
}

}  // namespace

// Two outcomes are kept apart here: a file without the right magic is dropped whole in favour of
// the defaults, while a file that has it is taken as it is, however short, and is not topped up
// with defaults.
TEST(ShellSettings, MissingForeignAndUnreadableFilesGiveTheDefaultsAndAShortOneKeepsItsBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool present;
    bool defaults;
  } cases[] = {
      {"no file", {}, false, true},
      {"a foreign magic", tools::SettingsFileBytes({.Magic = "MOR1", .MsgSpeed = 3}), true, true},
      {"an empty file", {}, true, true},
      {"ten bytes with the magic", tools::SettingsFileBytes({.MsgSpeed = 3, .Length = 10}), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    // The name is in lower case on purpose: the ten-byte case expects speed 3 from this file, so
    // the read has to find it whatever the case of its letters.
    if (c.present) s.world.Put("inst", "morvanelx.sav", c.bytes);
    s.f.ReadSettingsFile();
    const tagSYSTEMDATA& d = s.f.SystemData;
    if (c.defaults) {
      EXPECT_EQ(std::memcmp(d.Magic, "MOR0", 4), 0);
      EXPECT_EQ(d.MsgSpeed, 1);
      EXPECT_EQ(d.Unused9, 1);
      EXPECT_EQ(d.AutoSpeed, 4);
      EXPECT_STREQ(d.FontName, kGothic);
      EXPECT_EQ(d.BGMVolume, 90);
      EXPECT_EQ(d.SEVolume, 100);
      EXPECT_EQ(d.VoiceVolume, 100);
      EXPECT_EQ(d.NoSkip, 1);
      // One sum covers seven settings whose default is zero; a failure tells that one of them is
      // off, not which.
      EXPECT_EQ(d.FullScreen + d.EffectLevel + d.NoShadow + d.SoundOff + d.NoOutline + d.MMX + d.GlobalFocus, 0);
    } else {
      // Ten bytes are offsets 0 to 9, so the speed at 8 and the byte at 9 come from the file,
      // while the music volume at 80 and the skip setting at 93 lie beyond its end.
      EXPECT_EQ(d.MsgSpeed, 3);
      EXPECT_EQ(d.Unused9, 1);
      // Beyond the file's ten bytes the record is zero: no font, no volume, skipping allowed.
      EXPECT_EQ(d.FontName[0], 0);
      EXPECT_EQ(d.BGMVolume, 0);
      // The default is 1, so a zero here shows that the defaults were not merged into the short
      // record.
      EXPECT_EQ(d.NoSkip, 0);
    }
  }
}

TEST(ShellSettings, TheBytesNobodyReadsSurviveAReadAndTheQuitsWriteExceptTheOneZeroedAtStart) {
  Settings s;
  // The effect level and the volume lie within the ranges the form accepts (at most 2 and 100), so
  // clamping can't account for a difference between the two files.
  tools::SettingsRecord r{.MsgSpeed = 2, .EffectLevel = 1, .SoundOff = 6, .BGMVolume = 55, .Unread = 0xA5};
  // The three tables take 1024, 512 and 1024 bytes, which with the first 512 make 3072. Each has
  // its own fill byte, so a table written at another's place would show.
  r.CGSeen.assign(1024, 0x11);
  r.ChapterSeen.assign(512, 0x22);
  r.ReadMarks.assign(1024, 0x33);
  const std::vector<uint8_t> before = tools::SettingsFileBytes(r);
  s.PutFile(r);
  s.f.ReadSettingsFile();
  // Set by hand before the write: WriteSettingsFile returns false after a start that was broken
  // off, and this test wants the write to happen.
  s.f.StartupFinished = true;
  ASSERT_TRUE(s.f.WriteSettingsFile());
  const std::string after = Read(s.world.Path("inst", "MorvanelX.SAV"));
  ASSERT_EQ(after.size(), 3072u);
  for (size_t o = 0; o < 3072; ++o) {
    // Offset 95 holds a non-zero byte in neither outcome by chance: it is the one place where the
    // written file must be zero whatever was read. The cast below keeps bytes such as 0xA5 from
    // turning negative where char is signed.
    const uint8_t want = o == 95 ? 0 : before[o];
    EXPECT_EQ(static_cast<uint8_t>(after[o]), want) << "offset " << o;
  }
}

// Either side is enough: a width up to 640 or a height up to 480 turns full screen on. 640x768 and
// 1024x480 each fail on one side, and 641x481 is the smallest desktop that leaves the record's
// choice standing.
TEST(ShellSettings, ADesktopNoLargerThanTheGameAlwaysStartsFullScreen) {
  struct Case {
    int w, h;
    uint8_t fullScreen;
  } cases[] = {{1024, 768, 0}, {640, 768, 1}, {1024, 480, 1}, {641, 481, 0}};
  for (const auto& c : cases) {
    Settings s;
    s.PutFile({});
    // The size has to be in place before the read, since ReadSettingsFile is what applies the rule
    // to the record.
    s.f.DesktopWidth = c.w;
    s.f.DesktopHeight = c.h;
    s.f.ReadSettingsFile();
    EXPECT_EQ(s.f.SystemData.FullScreen, c.fullScreen) << c.w << "x" << c.h;
  }
}

// Only bit 0 decides: 2 is binary 10 and counts as 0, 3 is binary 11 and counts as 1. A plain
// non-zero test would take the 2s for set, and the page would disagree with the settings in force.
TEST(ShellSettings, OneBitSettingsCountByTheirLowestBitSoThePageShowsWhatIsInForce) {
  Settings s;
  s.PutFile({.NoShadow = 2, .NoOutline = 3, .NoSkip = 2, .MMX = 2});
  s.f.ReadSettingsFile();
  s.Fill();
  const tagSYSTEMDATA& d = s.f.SystemData;
  EXPECT_EQ(d.NoShadow, 0);
  EXPECT_EQ(d.NoOutline, 1);
  EXPECT_EQ(d.NoSkip, 0);
  EXPECT_EQ(d.MMX, 0);
  // Index 0 means ON in these rows. Shadow, outline and skip are stored as negatives, so a stored
  // 0 selects index 0; MMX is stored as a positive, so its 0 selects index 1.
  EXPECT_EQ(s.Page().MsgShadowRadioStrings->ItemIndex(), 0);
  EXPECT_EQ(s.Page().GlyphRadioStrings->ItemIndex(), 1);
  EXPECT_EQ(s.Page().SkipRadioStrings->ItemIndex(), 0);
  EXPECT_EQ(s.Page().MMXRadioStrings->ItemIndex(), 1);  // OFF, as in force
}

// The name field runs from offset 14 for 64 bytes, and NoShadow follows at 78. Setting NoShadow to
// 1 puts a non-zero byte right behind the unterminated name, so a read that looked for a NUL would
// return a longer string.
TEST(ShellSettings, AFaceNameFillingItsWholeFieldIsReadNoFurther) {
  Settings s;
  s.PutFile({.FontName = "", .FontNameTerminated = false, .NoShadow = 1});
  s.f.ReadSettingsFile();
  // The list must carry the 64-letter name, because ChooseMessageFont falls back to another face
  // when it finds no match. Finding it at index 1 proves that exactly 64 bytes were compared.
  s.f.FontList->Assign(std::vector<std::string>{kGothic, std::string(64, 'X')});
  s.f.ChooseMessageFont();
  EXPECT_EQ(s.f.MessageFont, std::string(64, 'X'));
  EXPECT_EQ(s.f.FontIndex, 1);
}

TEST(ShellSettings, AFirstStartShowsTheDefaults) {
  Settings s;
  TDIBBox box;
  TSceanePlayer player;
  // Both are lent before the fill so that the test can see the settings arrive in them as well as
  // on the page.
  s.f.DIBBox = &box;
  s.f.Player = &player;
  s.f.ReadSettingsFile();
  s.Fill();
  // 速い, outline ON, shadow ON, skip OFF, sound ON at 90/100/100, 通常, MMX OFF.
  EXPECT_EQ(Show(s.Page()), (Shown{2, 0, 0, 1, 0, 0, 0, 2, 1, 90, 100, 100}));
  EXPECT_EQ(s.Page().FontNameGlyphLabel->Caption(), kGothic);
  EXPECT_EQ(box.GlyphOutline, 1);
  EXPECT_EQ(box.TextShadow, 1);
  EXPECT_FALSE(player.SkipRead);
  EXPECT_EQ(player.MessageSpeed, 1);
  s.f.DIBBox = nullptr;
  s.f.Player = nullptr;
}

TEST(ShellSettings, EveryCaptionOfThePageShowsWholeAtItsPlace) {
  Settings s;
  TOptionFrame& p = s.Page();
  int labels = 0;
  for (int i = 0; i < p.ControlCount(); ++i) {
    auto* l = dynamic_cast<TGlyphLabel*>(p.Controls(i));
    // The font label is left out: its caption is a face name that changes with the chosen font,
    // not a fixed text of the page.
    if (!l || l == p.FontNameGlyphLabel) continue;
    ++labels;
    // The caption's second copy lies a pixel to the right, and the last column is clipped.
    EXPECT_LE(l->Canvas().TextExtent(l->Caption()).cx + 2, l->Width()) << l->Caption();
    EXPECT_GE(l->Width(), l == p.MMXGlyphLabel ? 114 : 28) << l->Caption();
  }
  // The exact count keeps the loop from passing because it found no labels, and makes a label
  // added to the page show up here.
  EXPECT_EQ(labels, 13);
  EXPECT_EQ(p.MMXGlyphLabel->Left(), 40);
  EXPECT_EQ(p.MMXGlyphLabel->Top(), 397);
  EXPECT_EQ(p.MMXGlyphLabel->Height(), 25);
}

// Volumes stop at 100 and the effect level at 2, and the clamped values go back into the record.
// The message speed is treated differently: it keeps its value and only the row ignores it.
TEST(ShellSettings, StartUpClampsWhatTheControlsRefuse) {
  Settings s;
  TSceanePlayer player;
  s.f.Player = &player;
  s.PutFile({.MsgSpeed = 9, .EffectLevel = 7, .BGMVolume = 150, .SEVolume = 101, .VoiceVolume = 1000});
  s.f.ReadSettingsFile();
  // The player gets the raw 9 before the page is filled, so the check at the end shows that the
  // refused row did not push its own speed over it.
  player.SetMessageSpeed(s.f.SystemData.MsgSpeed);
  s.Fill();
  const tagSYSTEMDATA& d = s.f.SystemData;
  EXPECT_EQ(d.BGMVolume, 100);
  EXPECT_EQ(d.SEVolume, 100);
  EXPECT_EQ(d.VoiceVolume, 100);
  EXPECT_EQ(d.EffectLevel, 2);
  EXPECT_EQ(s.Page().EffectRadioStrings->ItemIndex(), 0);  // 省略
  // The speed row refuses 3 - 9 and keeps its design index; the record and the player keep 9.
  EXPECT_EQ(d.MsgSpeed, 9);
  EXPECT_EQ(s.Page().MsgSpeedRadioStrings->ItemIndex(), 2);
  EXPECT_EQ(player.MessageSpeed, 9);
  s.f.Player = nullptr;
}

// Speed is stored as 3 - index and effect level as 2 - index, so index 0 gives 3 and 2. Offset 79
// holds three bits: 1 for music, 2 for voices, 4 for effects. Each case starts from the defaults,
// sets one row and checks one byte, then feeds that byte to a second form.
TEST(ShellSettings, EachRowEncodesItsSettingBothWays) {
  struct Case {
    const char* what;
    // A pointer to member, since the same row is needed on two pages: the one that writes the
    // setting and the one that reads it back.
    TRadioStrings* TOptionFrame::*row;
    int index;
    size_t offset;  // the record byte
    uint8_t before, after;
  } cases[] = {
      {"最速", &TOptionFrame::MsgSpeedRadioStrings, 3, 8, 1, 0},
      {"遅い", &TOptionFrame::MsgSpeedRadioStrings, 0, 8, 1, 3},
      {"outline OFF", &TOptionFrame::GlyphRadioStrings, 1, 92, 0, 1},
      {"shadow OFF", &TOptionFrame::MsgShadowRadioStrings, 1, 78, 0, 1},
      {"skip ON", &TOptionFrame::SkipRadioStrings, 0, 93, 1, 0},
      {"music OFF", &TOptionFrame::BGMRadioStrings, 1, 79, 0, 1},
      {"voices OFF", &TOptionFrame::VoiceRadioStrings, 1, 79, 0, 2},
      {"effects OFF", &TOptionFrame::SERadioStrings, 1, 79, 0, 4},
      {"省略", &TOptionFrame::EffectRadioStrings, 0, 12, 0, 2},
      {"高速", &TOptionFrame::EffectRadioStrings, 1, 12, 0, 1},
      {"MMX ON", &TOptionFrame::MMXRadioStrings, 0, 98, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    MediaRig rig;
    auto media = rig.Media();
    // Lent before any row is set: without a media player the three sound rows would leave byte 79
    // as it was.
    s.f.Media = media.get();
    s.f.ReadSettingsFile();
    s.Fill();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&s.f.SystemData);
    EXPECT_EQ(bytes[c.offset], c.before);
    (s.Page().*c.row)->SetItemIndex(c.index);
    EXPECT_EQ(bytes[c.offset], c.after);
    // And back: a record with that value fills the row with that index.
    Settings t;
    tools::SettingsRecord r;
    auto file = tools::SettingsFileBytes(r);
    // The byte is patched by offset in an otherwise default file, so the reading side is held to
    // the same place in the record as the writing side.
    file[c.offset] = c.after;
    t.world.Put("inst", "MorvanelX.SAV", file);
    t.f.ReadSettingsFile();
    t.Fill();
    EXPECT_EQ((t.Page().*c.row)->ItemIndex(), c.index);
    s.f.Media = nullptr;
  }
}

// SoundOff starts at 2, voices off, and must stay 2 both through the fill and through a row change
// while no media player exists. Once there is one, the same rows change the record and the player
// together.
TEST(ShellSettings, SoundRowsAndSlidersReachTheMediaPlayerOnlyWhenItExists) {
  Settings s;
  s.PutFile({.SoundOff = 2, .SEVolume = 40});
  s.f.ReadSettingsFile();
  // Start-up fills the page before the media player is made: the sound rows store nothing.
  s.Fill();
  EXPECT_EQ(s.f.SystemData.SoundOff, 2);
  EXPECT_EQ(s.Page().VoiceRadioStrings->ItemIndex(), 1);
  EXPECT_EQ(s.Page().SERadioStrings->ItemIndex(), 0);
  s.Page().VoiceRadioStrings->SetItemIndex(0);
  EXPECT_EQ(s.f.SystemData.SoundOff, 2);
  MediaRig rig;
  auto media = rig.Media();
  s.f.Media = media.get();
  // The row was left at index 0 by the earlier step, so this is a real change and not a repeat of
  // its position.
  s.Page().VoiceRadioStrings->SetItemIndex(1);
  EXPECT_FALSE(media->VoiceEnabled);
  EXPECT_TRUE(media->WaveEnabled);
  s.Page().SERadioStrings->SetItemIndex(1);
  EXPECT_FALSE(media->WaveEnabled);
  // Voices (2) and effects (4) are both off now: 2 + 4 = 6. The second row adds its bit and keeps
  // the first.
  EXPECT_EQ(s.f.SystemData.SoundOff, 6);
  s.Page().SESimpleTrackBar->SetPosition(35);
  EXPECT_EQ(s.f.SystemData.SEVolume, 35);
  EXPECT_EQ(media->WaveVolume, 35);
  s.f.Media = nullptr;
}

// With three faces, a left step from 0 lands on 2 and a right step from 2 on 0. Each step must
// reach the form, the label, the layout's font, the box's font and the record, and throw away
// glyphs drawn in the old face.
TEST(ShellSettings, TheFontArrowsWrapAtBothEndsAndEachStepEmptiesTheGlyphCache) {
  Settings s;
  TDIBBox box;
  box.CreateFontCash(16);
  // A layout made before the first step, to show that existing layouts follow the font too.
  tagTXTLAYOUT* layout = box.NewTxtLayout();
  s.f.DIBBox = &box;
  s.f.FontList->Assign(std::vector<std::string>{kGothic, kMincho, "Face"});
  s.f.ReadSettingsFile();
  s.f.SystemData.FontName[63] = 'Z';  // the field's last byte is left alone
  s.f.MessageFont = kGothic;
  s.f.FontIndex = 0;
  struct Step {
    bool right;
    int index;
  } steps[] = {{false, 2}, {false, 1}, {false, 0}, {true, 1}, {true, 2}, {true, 0}};
  for (const auto& st : steps) {
    platform::TextDC dc;
    platform::GlyphMetrics m;
    box.FontCash->GetGlyph(0x82A0, &dc, m);  // あ, now in the cache
    // The slot is the character code less 0x8000. It must be filled before each click, or finding
    // it empty afterwards would prove nothing.
    ASSERT_NE(box.FontCash->Index[0x02A0], nullptr);
    (st.right ? s.Page().FontRBitmapButton : s.Page().FontLBitmapButton)->OnClick(nullptr);
    EXPECT_EQ(s.f.FontIndex, st.index);
    const std::string& face = (*s.f.FontList)[st.index];
    EXPECT_EQ(s.f.MessageFont, face);
    EXPECT_EQ(s.Page().FontNameGlyphLabel->Caption(), face);
    EXPECT_EQ(s.Page().FontNameGlyphLabel->Font().Name(), face);
    EXPECT_EQ(layout->Font->Name, face);
    EXPECT_EQ(box.Font->Name, face);
    EXPECT_EQ(box.FontCash->Index[0x02A0], nullptr);
    // The name and NULs up to byte 62 of the field, byte 63 untouched.
    EXPECT_EQ(std::string(s.f.SystemData.FontName), face);
    // The first step replaces a 13-byte name with the four letters of "Face", so bytes 4 to 12
    // would keep the old tail if the rest of the field were not cleared.
    for (size_t i = face.size(); i < 63; ++i) EXPECT_EQ(s.f.SystemData.FontName[i], 0);
    EXPECT_EQ(s.f.SystemData.FontName[63], 'Z');
  }
  s.f.DIBBox = nullptr;
}

TEST(ShellSettings, ARightPressOnAnyControlClosesThePageAndAsksForTheSkipAtTheRelease) {
  Settings s;
  s.f.ReadSettingsFile();
  s.Fill();
  struct Case {
    const char* what;
    int x, y;
  } cases[] = {{"a label", 60, 20}, {"a radio row", 450, 125}, {"a slider", 450, 195}, {"the background", 300, 470}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case closed the page and left the flag at 1, so both are put back before each
    // round.
    s.Page().Show();
    s.f.ApplySkipOnMouseUp = 0;
    // A left click at the same spot comes first and must leave the page open, which ties the
    // closing to the right button and not to the place.
    s.Mouse(ShellDesk::K::MouseDown, c.x, c.y, platform::mbLeft);
    s.Mouse(ShellDesk::K::MouseUp, c.x, c.y, platform::mbLeft);
    EXPECT_TRUE(s.Page().Visible());
    EXPECT_EQ(s.f.ApplySkipOnMouseUp, 0);
    s.Mouse(ShellDesk::K::MouseDown, c.x, c.y, platform::mbRight);
    EXPECT_FALSE(s.Page().Visible());
    EXPECT_EQ(s.f.ApplySkipOnMouseUp, 1);
    // The release reaches the form behind the page.
    bool released = false;
    auto up = [&](ui::TObject*, ui::TMouseButton, ui::TShiftState, int, int) { released = true; };
    const ui::TMouseEvent saved = s.f.OnMouseUp;
    // The functor is given the address of the local lambda, so the saved handler has to be back
    // before this round ends. While it is replaced, the form's own release handler does not run.
    s.f.OnMouseUp = ui::TMouseEvent::Functor(&up);
    s.Mouse(ShellDesk::K::MouseUp, c.x, c.y, platform::mbRight);
    EXPECT_TRUE(released);
    s.f.OnMouseUp = saved;
  }
}

// The data folder and the read-only mark must be set before ReadSettingsFile, which chooses
// SaveFolder. The settings write and the slot names then follow that choice.
TEST(ShellSettings, AnInstallFolderThatCannotBeWrittenKeepsSettingsAndSavesInTheUsersDataFolder) {
  Settings s;
  const std::string data = s.world.dir.path + "/data/morvanel";
  platform::SetUserDataFolder(data);
  platform::SetHeadlessReadOnlyFolder(s.world.inst);
  // A settings file already there is the one read.
  ::mkdir((s.world.dir.path + "/data").c_str(), 0755);
  ::mkdir(data.c_str(), 0755);
  ASSERT_TRUE(tools::WriteFileBytes(platform::HostPathToName(data + "/MorvanelX.SAV"),
                                    tools::SettingsFileBytes({.MsgSpeed = 3})));
  s.f.ReadSettingsFile();
  // The folder ends in a slash, so a file name can be appended directly, as the name for slot 7
  // shows below.
  EXPECT_EQ(s.f.SaveFolder, platform::HostPathToName(data + "/"));
  EXPECT_EQ(s.f.SystemData.MsgSpeed, 3);
  s.f.StartupFinished = true;
  ASSERT_TRUE(s.f.WriteSettingsFile());
  EXPECT_FALSE(platform::FileExists(platform::HostPathToName(s.world.Path("inst", "MorvanelX.SAV"))));
  TSaveLoadForm dialog(&s.app, s.form);
  EXPECT_EQ(dialog.SlotFileName(7), platform::HostPathToName(data + "/MORVANEL7.Sav"));
  // A writable install folder keeps them itself.
  platform::SetHeadlessReadOnlyFolder("");
  // The data folder still holds a record with speed 3, but the install folder has none. Getting
  // the default 1 shows that the choice is made afresh on each read and that the other folder is
  // not searched.
  s.f.ReadSettingsFile();
  EXPECT_EQ(s.f.SaveFolder, "");
  EXPECT_EQ(s.f.SystemData.MsgSpeed, 1);
  platform::SetUserDataFolder("");
}
