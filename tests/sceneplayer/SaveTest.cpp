// Save images: the written file at the byte, round trips of every kind of thing the player
// shows (saved, played on, loaded: the same frame and the same saved state), damaged files
// refused with the running game untouched, saves that fail keeping the old slot, and the
// effects, waits and tables that a load finishes or keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "SceneFixture.h"
#include "ScreenFixture.h"
#include "common/FileFailures.h"
#include "graphics/Bal.h"
#include "platform/Clock.h"
#include "sceneplayer/Tmenuman.h"
#include "tools/BalWriter.h"
#include "tools/MbfWriter.h"

namespace {

using L = tools::CommandBarLayout;

// Copies the whole file through stream iterators. A file that can't be opened gives an empty
// vector rather than an error, so callers follow up with a size or content check.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  // ASSERT returns from this helper alone. The calling test records the failure but carries on
  // with its next statement.
  ASSERT_TRUE(tools::WriteFileBytes(path, bytes));
}
// Reads four bytes, lowest first: 0A 00 00 00 gives 10. The top byte is cast before its shift
// because a byte of 0x80 or more shifted by 24 would not fit a signed int. There is no bounds
// check, so the caller must know that at + 3 lies inside the vector.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The cast gives the two bytes their sign back: FE FF is read as 0xFFFE and returned as -2.
int16_t I16At(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] | b[at + 1] << 8); }
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Shifts out 0, 8, 16 and 24 bits in turn, so the order matches U32At. 0x7FFFFFFF is stored as
  // FF FF FF 7F, and -1 is passed as 0xFFFFFFFF.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Stops at the first zero or at the end of the field. A text that fills its field with no
// terminator is thus returned whole without reading into the next field.
std::string StringAt(const std::vector<uint8_t>& b, size_t at, size_t field) {
  const char* p = reinterpret_cast<const char*>(b.data() + at);
  return std::string(p, strnlen(p, field));
}
// The range is half open, from <= i < to, so offsets of neighbouring fields can be passed as they
// are.
bool ZerosAt(const std::vector<uint8_t>& b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (b[i] != 0) return false;
  return true;
}

// Offsets of a file with the game's 160 x 120 thumbnail.
constexpr size_t kState = 57924, kFlags = 93832, kRegisters = 94088, kPosition = 94344, kCalls = 94476;
// The block begins with 36 bytes of counts, followed by 16 picture records of 36 bytes, which ends
// at 36 + 576 = 612. Eight windows of 2156 bytes take it to 17860. The overlays are 25 records of
// 70 bytes, ending at 19610, and 42 bytes of padding come before the buttons at 19652.
constexpr size_t kWindow0 = kState + 612, kParts0 = kState + 17860, kButtons0 = kState + 19652;
// Size with no call in progress: the calls' offset 94476, plus 76 bytes for the menu and a tail of
// 4096. Every call on the stack adds a 132-byte entry between the position and the menu.
constexpr size_t kBaseSize = 98648;

// The state is compared in its written form, so two games are equal here when their files would
// hold the same block. The buffer starts as zeros, which gives any byte the writer skips a fixed
// value.
std::vector<uint8_t> Block(const TSceanePlayer& p) {
  std::vector<uint8_t> b(kSceneStateSize);
  WriteSceneState(p.SceneState, b.data());
  return b;
}

// Works on its own copy of the image, so the offset is set without touching the picture the caller
// holds.
tools::BitmapImage Offset(tools::BitmapImage im, int x, int y) {
  im.offsetX = x;
  im.offsetY = y;
  return im;
}

// A sprite set: one 32-bit part, cel "c", sequences "talk" and "wave" cycling the part.
tools::BalSet Sprites() {
  tools::BitmapImage im = tools::MakeImage(12, 10, 32);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) im.Set(x, y, 20, 200, 240, 255);
  tools::BalSet s;
  tools::BalPart part;
  part.DX = 300;
  part.DY = 200;
  part.Flags = 0x30;
  part.Record = tools::BitmapRecord(im);
  s.Parts = {part};
  s.Cels = {{"c", {{0, 100, 5}}}};
  const std::vector<tools::BalCommand> cycle = {{1, 0, 1, {4096, 4096, 0, 0, 0}}, {3, 0, 0, {4096, 4096, 0, 0, 0}}};
  s.Sequences = {{"talk", cycle}, {"wave", cycle}};
  return s;
}

// The game's screen and windows with the command bar, pictures of the image archive,
// members of the archive (packs, sprite sets, menus) in the same folder, which is also the
// current folder where quick saves go.
struct SaveScene : ScreenFixture {
  CGArchive cg;
  MemberFiles files;
  CurrentDirGuard cwd;
  tools::BitmapImage hall = tools::MakePhotoImage(640, 480, 24, 11);
  tools::BitmapImage night = tools::MakePhotoImage(640, 480, 24, 12);

  // The game's screen and layouts, or a smaller screen with layouts that fit it.
  explicit SaveScene(int w = 640, int h = 480, std::vector<LayoutSpec> layouts = {})
      : ScreenFixture(true, w, h, std::move(layouts)) {
    cg.dir = files.dir = Dir.path;
    // The player's open events are bound to the addresses of these members, so the scene has to
    // stay where it was built.
    P.OnOpenCG = TOpenCGEvent::Functor(&cg);
    P.OnOpenFile = TOpenFileEvent::Functor(&files);
    // These checks are EXPECT because gtest's ASSERT macros return from the function and can't be
    // used in a constructor. A failed setup step is reported and the rest still runs.
    EXPECT_TRUE(platform::SetCurrentDir(Dir.path));
    AddPicture("hall", hall, 1);
    AddPicture("night", night, 2);
    // The picture carries an offset of its own, which is added to the position in the script:
    // drawn at 10,20 it is recorded at 40,60.
    AddPicture("lamp", Offset(tools::MakePhotoImage(160, 120, 24, 13), 30, 40), 3);
    AddPicture("vase", Offset(tools::MakePhotoImage(90, 200, 24, 14), 400, 60), 4);
    // Larger than the 640 x 480 screen by 80 and 60 pixels, which leaves the scroll tests exactly
    // that much room to move.
    AddPicture("big", tools::MakePhotoImage(720, 540, 24, 15), 5);
    EXPECT_TRUE(tools::SaveMbf(Dir.path + "/ov.mbf", {tools::SolidEntry("star", 50, 40, 500, 60, 0x10E0F0),
                                                      tools::SolidEntry("moon", 30, 30, 560, 120, 0xF0F010, 32, 128)}));
    EXPECT_TRUE(tools::SaveMbf(Dir.path + "/FACES.mbf", {tools::SolidEntry("f1", 60, 60, 500, 280, 0x804020)}));
    EXPECT_TRUE(tools::SaveMbf(Dir.path + "/NAMES.mbf", {tools::SolidEntry(Sj("【ミカ】"), 100, 24, 20, 320, 0x2040C0)}));
    EXPECT_TRUE(tools::SaveMbf(Dir.path + "/pair.mbf", {tools::SolidEntry("hover", 70, 30, 0, 0, 0xFF8000),
                                                        tools::SolidEntry("normal", 70, 30, 0, 0, 0x0080FF)}));
    EXPECT_TRUE(tools::SaveBal(Dir.path + "/mouth.bal", Sprites()));
    std::vector<tools::MbfEntry> items;
    for (int i = 0; i < 2; ++i) {
      // Item "one" covers x from 100 and "two" x from 200, both 80 wide and 30 high at y 100. The
      // point 205,110 used by several tests therefore lies on "two".
      const std::string key = i ? "two" : "one";
      items.push_back(tools::SolidEntry("N_" + key, 80, 30, 100 + 100 * i, 100, 0x00C000));
      items.push_back(tools::SolidEntry("F_" + key, 80, 30, 100 + 100 * i, 100, 0x00FFFF));
    }
    EXPECT_TRUE(tools::SaveMbf(Dir.path + "/plain.mbf", items));
    // The same items are written twice: plain.mbf has no base picture and shows the scene behind
    // them, while sel.mbf brings a full-screen one. The two menu cases of the round trip depend on
    // this difference.
    tools::MbfOptions withBase;
    withBase.Base = tools::SolidRecord(640, 480, 0, 0, 0x402010);
    EXPECT_TRUE(tools::SaveMbf(Dir.path + "/sel.mbf", items, withBase));
    EXPECT_TRUE(tools::SaveMbf(Dir.path + "/Command.mbf", tools::CommandBarEntries()));
    // The bar is read from the file written just before, so this has to follow the SaveMbf of
    // Command.mbf.
    P.CreateCommandBar(platform::FileOpen(Dir.path + "/Command.mbf"));
  }
  // The recorder goes before the player: a menu left open would report its close to it.
  ~SaveScene() {
    P.DeleteSelectMenu();
    P.DeleteSubMenu();
  }
  // The name serves both as the file stem and as the key in cg.numbers. Taking the key out again
  // makes the picture unknown to the archive, which one of the tests does after saving.
  void AddPicture(const std::string& name, const tools::BitmapImage& image, int number) {
    ASSERT_TRUE(tools::WriteFileBytes(Dir.path + "/" + name + ".bmp", tools::BitmapRecord(image)));
    cg.numbers[name] = number;
  }
  // A set registered with the engine under a name (the game registers none; cels need one).
  void Register(const std::string& name) {
    // The set goes into the engine's list only once it has loaded. Scripts that draw the cel spr.c
    // need this call before Start.
    auto* set = new TBal;
    ASSERT_TRUE(set->Load(platform::FileOpen(Dir.path + "/mouth.bal")));
    set->Name = name;
    Box.Bals.Items.push_back(set);
  }
  // The scenario of a test, with the chapter every round trip plays on to before its load.
  void Start(const std::string& chapters, const std::string& first = "m") {
    // The extra chapter differs from the tests' scenes in picture, music, text, button and
    // overlay, and also changes flag 1 and register 2. A value that a load fails to put back then
    // shows up in the comparison.
    ASSERT_TRUE(Load(chapters + "\n~chapter x\nF[1]+\nR[2]=77\nWM#7\nG night,quick\nLサブ\n\t別の場面。\n"
                                "?別の道,z\nPM ov.moon\n.sleep\n~chapter y\n.exit\n"));
    P.NewGame(first);
    Play();
  }
  // Plays on elsewhere, as a click on a button does: everything shown changes.
  void PlayOn() {
    // Jump chooses where the script goes on. The state is then set to a click wait so that
    // Advance, which answers a click, sets the script running from there; Play carries it to its
    // next stop.
    P.ClearButtons();
    P.Jump("@x");
    P.State = psClickWait;
    P.Advance();
    Play();
  }
  std::string Slot(int n = 1) const { return Dir.path + "/MORVANEL" + std::to_string(n) + ".Sav"; }
  // Gives the offset in a chapter's block after the given number of records. The first byte of a
  // record is its length and the records start at 4, so lengths of 5 and 3 give 4 + 5 + 3 = 12 for
  // two records. An unknown chapter gives 0, which can't be mistaken for a position because real
  // ones start at 4.
  size_t BlockOf(const std::string& chapter, size_t records) const {
    for (const auto& c : W->Chapters)
      if (c.Name == chapter) {
        size_t at = 0;
        for (size_t i = 0; i < records; ++i) at += c.Records[at];
        return 4 + at;
      }
    return 0;
  }
  // Made anew for each scenario: its compiler's events are bound to the writer itself.
  std::unique_ptr<TScenarioWriter> W;
  // Compiles, builds and loads a scenario. A compile error returns false before the file is
  // written or the player touched. W is replaced each time, so BlockOf describes the scenario
  // compiled last.
  bool Load(const std::string& source) {
    R.BindScript(P);
    W = std::make_unique<TScenarioWriter>();
    if (!W->Compile(source)) return false;
    Bytes = W->Build();
    return P.LoadScenario(WriteBytes(Dir, Bytes));
  }
};

// What a round trip compares: the frame, the saved state block and the tables of a save.
struct Snapshot {
  std::vector<uint8_t> screen, block;
  // Limited to the 256 flags and 128 registers that a save holds. Higher ones stay as the session
  // left them and would differ after a correct load.
  std::vector<uint8_t> flags;
  std::vector<int16_t> registers;
  int state = 0;
  size_t cursor = 0, calls = 0;
  std::string chapter, animations, buttons, menu;
  // Takes copies and texts and keeps no pointer into the player, so a snapshot stays valid after
  // the game has played on and replaced its buttons, menu and animations.
  explicit Snapshot(const SaveScene& s)
      : screen(s.Screen()),
        block(Block(s.P)),
        flags(s.P.Flags, s.P.Flags + 256),
        registers(s.P.Registers, s.P.Registers + 128),
        state(s.P.State),
        cursor(s.P.Cursor),
        calls(s.P.CallStack.size()),
        chapter(s.P.ChapterName) {
    for (const SOANM* a : s.P.Animations) animations += a->OwnerName + "." + a->SeqName + " ";
    // With no menu the text stays empty, which tells a missing menu from an inactive one. The
    // focus is included because it depends on where the mouse is.
    if (const TMenuMan* m = s.P.SelectMenu)
      menu = m->Name + (m->Active ? " active" : " inactive") + " focus " + std::to_string(m->Focus);
    for (const tagSBUTTON* b : s.P.Buttons)
      buttons += b->Name + "/" + b->Label + "/" + b->Target + "@" + std::to_string(b->Left) + "," +
                 std::to_string(b->Top) + "," + std::to_string(b->Right) + "," + std::to_string(b->Bottom) + " ";
  }
};

// What differs between a snapshot and the game now, "" when nothing does.
std::string Changes(const Snapshot& was, const SaveScene& s) {
  const Snapshot now(s);
  std::string out;
  auto note = [&out](bool same, const std::string& what) {
    if (!same) out += (out.empty() ? "" : ", ") + what;
  };
  note(now.screen == was.screen, "the frame");
  note(now.block == was.block, "the saved state");
  note(now.flags == was.flags, "the flags");
  note(now.registers == was.registers, "the registers");
  note(now.state == was.state, "the state");
  note(now.cursor == was.cursor, "the cursor");
  note(now.calls == was.calls, "the call stack");
  note(now.chapter == was.chapter, "the chapter");
  note(now.animations == was.animations, "the animations: " + now.animations);
  note(now.buttons == was.buttons, "the buttons: " + now.buttons);
  note(now.menu == was.menu, "the menu: " + now.menu);
  return out;
}

void ExpectSame(const Snapshot& was, const SaveScene& s, const std::string& what) {
  // Not fatal, so a table of cases runs on to its end and reports every case that differs.
  EXPECT_EQ(Changes(was, s), "") << what;
}

}  // namespace

// Each case gets a new scene and goes through the same steps: save, play on elsewhere, load,
// compare with the snapshot, then save again to a second slot. The second save catches values that
// are shown correctly but would be written differently.
TEST(Save, RoundTripOfEachThingShown) {
  struct Case {
    const char* what;
    const char* chapter;
  } cases[] = {
      {"windows and typed text",
       "~chapter m\nG hall,quick\nLメイン\n%ミカ\n\t一行目の台詞です。\n\t二行目、[Lリンク]もある。\nLサブ\n\t上の窓の文。\n.sleep"},
      {"pictures stacked on a full-screen one", "~chapter m\nG hall,quick\nG lamp,quick\nG vase,quick,-20,10\n.sleep"},
      {"overlays", "~chapter m\n.load ov.mbf\nG hall,quick\nPM ov.star\nPM ov.moon\nPO spr.c\nPA mouth.talk\n.sleep"},
      {"buttons and choices",
       "~chapter m\nG hall,quick\n$[10,0,0,60]\n$はい,yes,サブ\n$絵,pic,Mpair.mbf,300,160\n?一つ目,one\n?二つ目,two\n.sleep"},
      {"the selection menu over its own picture", "~chapter m\nG hall,quick\n.selopen sel.mbf\n.sleep"},
      {"the selection menu over the scene", "~chapter m\nG hall,quick\n.selopen plain.mbf\n.sleep"},
      {"an inactive selection menu", "~chapter m\nG hall,quick\n.selopen plain.mbf\n.selclose\n.sleep"},
      {"music and a call in progress", "~chapter m\nWM#5\nG lamp,quick\n!!@n\n~chapter n\n.mode 3\n.sleep"},
  };
  for (const Case& c : cases) {
    SaveScene s;
    s.Register("spr");
    // Set before the scenario starts, so the menu opens with the pointer already over an item and
    // the focus in the snapshot belongs to that item.
    s.P.MouseX = 205;  // over the second item of the menus
    s.P.MouseY = 110;
    s.Start(c.chapter);
    ASSERT_EQ(s.P.State, psIdle) << c.what;
    // A load starts animations from their first command: compared before they have drawn.
    for (SOANM* a : s.P.Animations) s.Box.EraseSOANM(a);
    ASSERT_TRUE(s.P.SaveGame(s.Slot(), "x")) << c.what;
    // SaveGame leaves the player suspended for its caller to release. The flag is cleared here as
    // a caller would do it, before the snapshot and before playing on.
    s.P.Suspended = false;
    const Snapshot saved(s);
    const std::vector<uint8_t> file = ReadAll(s.Slot());
    s.PlayOn();
    // Without this a load that did nothing could pass, because the frame would still be the saved
    // one.
    ASSERT_NE(s.Screen(), saved.screen) << c.what;
    s.R.Log.clear();
    ASSERT_TRUE(s.P.LoadGame(s.Slot())) << c.what;
    ExpectSame(saved, s, c.what);
    EXPECT_TRUE(s.P.Running && !s.P.Suspended) << c.what;
    // Saving the loaded game writes the same file.
    ASSERT_TRUE(s.P.SaveGame(s.Slot(2), "x")) << c.what;
    // Compared inside EXPECT_TRUE so that a failure doesn't print two files of nearly 100,000
    // bytes. Both saves use the comment "x", and the thumbnail takes part in the comparison too.
    EXPECT_TRUE(ReadAll(s.Slot(2)) == file) << c.what;
  }
}

TEST(Save, FileLayoutAtTheByte) {
  SaveScene s;
  // Seventy characters are too long for the 64-byte name in the header but fit the 128-byte name
  // of the position. One save thus shows the cut form and the whole one.
  const std::string longName(70, 'c');
  s.P.MouseX = 123;
  s.P.MouseY = 45;
  // Flag 256 lies just past the 256 that a file holds and must leave no trace in it. Register 0
  // gets 4660, which is 0x1234, so swapped bytes would be noticed. The chain s0, sub1, long name
  // leaves two calls on the stack.
  s.Start("~chapter s0\n.mode 5\nF[0]+\nF[255]+\nF[256]+\nR[0]=4660\nR[126]=-2\nWM#9\n!!@sub1\n"
          "~chapter sub1\n!!@" + longName + "\n~chapter " + longName +
              "\n.load ov.mbf\n.selopen plain.mbf\nG lamp,quick,10,20\nPM ov.star\nLメイン\n\tあい\n?はい,yes\n.sleep",
          "s0");
  ASSERT_EQ(s.P.State, psIdle);
  ASSERT_TRUE(s.P.SaveGame(s.Slot(), "comment"));
  const std::vector<uint8_t> b = ReadAll(s.Slot());
  // Two calls of 132 bytes on top of the base: 98648 + 264 = 98912.
  ASSERT_EQ(b.size(), kBaseSize + 2 * 132);
  EXPECT_EQ(s.P.SaveSize, static_cast<int>(b.size()));
  EXPECT_EQ(std::memcmp(s.P.SaveImage, b.data(), b.size()), 0) << "the image kept is the file";
  EXPECT_TRUE(s.P.Suspended) << "left for the caller";

  // Header: the magic, the chapter cut to its field, the comment.
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MOR0");
  // Sixty-three characters and a terminating zero fill the 64-byte field.
  EXPECT_EQ(StringAt(b, 4, 64), longName.substr(0, 63));
  EXPECT_EQ(b[67], 0);
  EXPECT_EQ(StringAt(b, 68, 256), "comment");
  EXPECT_TRUE(ZerosAt(b, 75, 324));

  // The saved state block.
  EXPECT_EQ(U32At(b, kState + 0), 0u);   // current window
  EXPECT_EQ(U32At(b, kState + 4), 10u);  // state: idle
  EXPECT_EQ(U32At(b, kState + 8), 1u);   // pictures
  EXPECT_EQ(U32At(b, kState + 12), 1u);  // windows
  EXPECT_EQ(U32At(b, kState + 16), 1u);  // overlays
  EXPECT_EQ(U32At(b, kState + 20), 0u);  // reserved
  EXPECT_EQ(U32At(b, kState + 24), 1u);  // buttons
  // The stored depth is the number of calls plus one, so a game outside any call writes 1 and a
  // valid file never holds 0.
  EXPECT_EQ(U32At(b, kState + 28), 3u);  // call depth: two calls
  EXPECT_EQ(U32At(b, kState + 32), 5u);  // mode
  EXPECT_EQ(StringAt(b, kState + 36, 32), "lamp");
  EXPECT_EQ(I16At(b, kState + 36 + 32), 40);  // 10 and the picture's own offset
  EXPECT_EQ(I16At(b, kState + 36 + 34), 60);
  EXPECT_EQ(U32At(b, kWindow0), 0u);  // layout 0, メイン
  EXPECT_TRUE(ZerosAt(b, kWindow0 + 4, kWindow0 + 36));
  // The number of entries on the page. The entries themselves start at 104 and have 2048 bytes, up
  // to the write position at 2152.
  EXPECT_EQ(U32At(b, kWindow0 + 36), 2u);
  EXPECT_TRUE(ZerosAt(b, kWindow0 + 40, kWindow0 + 104));
  // Two entries, each led by its length, which counts the length byte itself: 3, 9, 0 and then 7,
  // 9, the four Shift_JIS bytes of the text and a zero.
  const std::vector<uint8_t> page = {3, 9, 0, 7, 9, 0x82, 0xA0, 0x82, 0xA2, 0};
  EXPECT_EQ(Hex(&b[kWindow0 + 104], page.size()), Hex(page));
  // The write position is the sum of the entry lengths, 3 + 7 = 10.
  EXPECT_EQ(U32At(b, kWindow0 + 2152), 10u);
  EXPECT_EQ(StringAt(b, kParts0, 32), "ov");
  EXPECT_EQ(StringAt(b, kParts0 + 32, 32), "star");
  EXPECT_EQ(I16At(b, kParts0 + 64), 0);
  EXPECT_EQ(I16At(b, kParts0 + 66), 0);
  EXPECT_EQ(I16At(b, kParts0 + 68), 1);
  // The padding between the last of the 25 overlay records and the first button.
  EXPECT_TRUE(ZerosAt(b, kState + 19610, kState + 19652));
  EXPECT_EQ(StringAt(b, kButtons0, 48), "SELECT1");
  EXPECT_EQ(StringAt(b, kButtons0 + 48, 64), Sj("はい"));
  EXPECT_EQ(StringAt(b, kButtons0 + 112, 128), "yes");
  // Seven 16-bit values follow the three texts of the button, whose fields of 48, 64 and 128 bytes
  // end at 240. With these 14 bytes a record is 254 long.
  const int16_t button[] = {54, 184, 54, 184, 54 + 532, 184 + 40, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(I16At(b, kButtons0 + 240 + 2 * i), button[i]) << i;

  // Flags 0 to 255 and registers 0 to 127, the music in the last.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(b[kFlags + i], i == 0 || i == 255 ? 1 : 0) << i;
  EXPECT_EQ(I16At(b, kRegisters), 4660);
  EXPECT_EQ(I16At(b, kRegisters + 2 * 126), -2);
  // Set by WM#9 and not by a register command: saving puts the current music into register 127.
  EXPECT_EQ(I16At(b, kRegisters + 2 * 127), 9);

  // The position and the return points, oldest first, by chapter and offset in its block.
  EXPECT_EQ(StringAt(b, kPosition, 128), longName);
  // The name ends after 70 bytes and the rest of its field must be zero, so nothing from memory
  // leaks into the file.
  EXPECT_TRUE(ZerosAt(b, kPosition + 70, kPosition + 128));
  // The chapter has eight records up to and including .sleep, so the saved position is the one
  // after the record that stopped the script.
  EXPECT_EQ(U32At(b, kPosition + 128), s.BlockOf(longName, 8));
  EXPECT_EQ(StringAt(b, kCalls, 128), "s0");
  // Chapter s0 has eight records and its call is the last of them. The return point is the offset
  // behind the call, where the chapter goes on afterwards.
  EXPECT_EQ(U32At(b, kCalls + 128), s.BlockOf("s0", 8));
  EXPECT_EQ(StringAt(b, kCalls + 132, 128), "sub1");
  EXPECT_EQ(U32At(b, kCalls + 132 + 128), s.BlockOf("sub1", 1));

  // The open menu, then the zero tail.
  const size_t menu = kCalls + 2 * 132;
  // One 132-byte entry for each of the two calls precedes this record, which is 76 bytes long: a
  // 64-byte name, the active flag with three zeros, and the mouse position in two 32-bit values.
  EXPECT_EQ(StringAt(b, menu, 64), "plain.mbf");
  EXPECT_EQ(b[menu + 64], 1);
  EXPECT_TRUE(ZerosAt(b, menu + 65, menu + 68));
  EXPECT_EQ(U32At(b, menu + 68), 123u);
  EXPECT_EQ(U32At(b, menu + 72), 45u);
  EXPECT_TRUE(ZerosAt(b, menu + 76, b.size()));
  EXPECT_EQ(b.size() - (menu + 76), 4096u);
}

TEST(Save, CommentsAreCutToWholeCharactersOf254Bytes) {
  // A character of two bytes in Shift_JIS. The 127 copies in wide come to exactly 254 bytes and
  // are kept whole, while mixed has one single byte in front and comes to 255. Cutting mixed at
  // 254 would leave half a character, so 253 bytes are kept.
  const std::string a = Sj("あ");
  std::string mixed = "a", wide;
  for (int i = 0; i < 127; ++i) mixed += a, wide += a;
  struct Case {
    std::string comment;
    size_t kept;
  } cases[] = {{"", 0}, {std::string(253, 'k'), 253}, {std::string(254, 'k'), 254}, {std::string(255, 'k'), 254},
               {std::string(300, 'k'), 254}, {wide, 254}, {mixed, 253}};
  SaveScene s;
  s.Start("~chapter m\n.sleep");
  for (const Case& c : cases) {
    // Builds the image in memory without writing a slot. The same player is used for all the
    // cases, and the 253-byte one follows a 254-byte one, so the zero check below also finds a
    // byte left over from the image before.
    s.P.BuildSaveImage(c.comment);
    const std::vector<uint8_t> b(static_cast<uint8_t*>(s.P.SaveImage), static_cast<uint8_t*>(s.P.SaveImage) + s.P.SaveSize);
    EXPECT_EQ(StringAt(b, 68, 256), c.comment.substr(0, c.kept)) << c.comment.size();
    EXPECT_TRUE(ZerosAt(b, 68 + c.kept, 324)) << c.comment.size();
  }
}

TEST(Save, ThumbnailIsTheScreenAveragedOverFourByFour) {
  SaveScene s;
  s.Start("~chapter m\n.sleep");
  TDIBUnit* screen = s.Box.Screen;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint8_t* p = screen->PixelAt(x, y);
      // The channels get different patterns that change from pixel to pixel. A thumbnail that took
      // one pixel of a block, or mixed up channels or rows, would miss the averages.
      p[0] = static_cast<uint8_t>(x * 7 + y * 3);
      p[1] = static_cast<uint8_t>(x ^ y);
      p[2] = static_cast<uint8_t>((x * y) >> 3);
    }
  s.P.BuildSaveImage("");
  const uint8_t* thumb = static_cast<uint8_t*>(s.P.SaveImage) + 324;
  int worst = 0;
  for (int ty = 0; ty < 120; ++ty)
    for (int tx = 0; tx < 160; ++tx)
      for (int c = 0; c < 3; ++c) {
        // Averages one channel over a 4 x 4 block. For channel 0 of the top left block x * 7
        // averages 10.5 and y * 3 averages 4.5, so 15 is expected there.
        double sum = 0;
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) sum += screen->PixelAt(tx * 4 + x, ty * 4 + y)[c];
        // Rows bottom-up, as a 24-bit picture keeps them.
        const int got = thumb[(119 - ty) * 480 + tx * 3 + c];
        worst = std::max(worst, std::abs(got - static_cast<int>(sum / 16 + 0.5)));
      }
  // One step of difference is allowed, so the thumbnail may round its averages another way.
  EXPECT_LE(worst, 1);
}

namespace {

// A game with pictures, two windows, a choice and a call, saved; then played on elsewhere.
struct SavedGame : SaveScene {
  // The bytes of the good save. Tests edit copies of it and use the original to check that the
  // slot is unchanged.
  std::vector<uint8_t> file;
  SavedGame() {
    Register("spr");
    Start("~chapter m\nWM#5\nG hall,quick\nG lamp,quick\nLメイン\n\tあいう\nLサブ\n\tえお\n?はい,yes\n!!@n\n"
          "~chapter n\n.mode 3\n.sleep");
    EXPECT_EQ(P.State, psIdle);
    EXPECT_TRUE(P.SaveGame(Slot(), "base"));
    P.Suspended = false;
    file = ReadAll(Slot());
    // The game is saved inside chapter n, called from m, so there is one call entry of 132 bytes.
    EXPECT_EQ(file.size(), kBaseSize + 132);
  }
};

}  // namespace

// Each edit is made on a fresh copy of a good file, so a refusal comes from that one change. After
// it the running game must be the same in frame, state and tables, and no event may have been
// raised: a load has to check the whole file before it changes anything.
TEST(Save, DamagedFilesAreRefusedAndTheGameGoesOn) {
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  // These helpers return edits that run later, after the helper's own parameters are gone, so the
  // values are captured by copy.
  auto u32 = [](size_t at, uint32_t v) -> Edit { return [=](std::vector<uint8_t>& b) { PutU32(b, at, v); }; };
  auto text = [](size_t at, size_t field, std::string v) -> Edit {
    return [=](std::vector<uint8_t>& b) {
      // The field is cleared first because the new name can be shorter than the old one, whose end
      // would otherwise remain behind it.
      std::fill(b.begin() + at, b.begin() + at + field, 0);
      std::copy(v.begin(), v.end(), b.begin() + at);
    };
  };
  SavedGame g;
  // Valid offsets taken from the file itself. One less falls inside the record before, and one
  // more no longer meets the start of a record.
  const uint32_t position = U32At(g.file, kPosition + 128), call = U32At(g.file, kCalls + 128);
  // The counts tried are one past the room in the block, which is 16 pictures, 8 windows, 25
  // overlays and 64 buttons, or negative. The file has one call, so its depth is 2; any other
  // depth disagrees with the length of the file even where the number itself would be possible.
  struct Case {
    const char* what;
    Edit edit;
  } cases[] = {
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"a byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
      {"only the header and thumbnail", [](std::vector<uint8_t>& b) { b.resize(kState); }},
      {"a byte too long", [](std::vector<uint8_t>& b) { b.push_back(0); }},
      {"bad magic", [](std::vector<uint8_t>& b) { b[3] = '1'; }},
      {"17 pictures", u32(kState + 8, 17)},
      {"-1 pictures", u32(kState + 8, 0xFFFFFFFF)},
      {"9 windows", u32(kState + 12, 9)},
      {"26 overlays", u32(kState + 16, 26)},
      {"65 buttons", u32(kState + 24, 65)},
      {"-3 buttons", u32(kState + 24, 0xFFFFFFFD)},
      {"call depth 0", u32(kState + 28, 0)},
      {"call depth -1", u32(kState + 28, 0xFFFFFFFF)},
      {"call depth 1 with an entry left over", u32(kState + 28, 1)},
      {"call depth 3 with one entry", u32(kState + 28, 3)},
      {"call depth huge", u32(kState + 28, 0x7FFFFFFF)},
      {"current window past the windows", u32(kState + 0, 2)},
      {"current window -1", u32(kState + 0, 0xFFFFFFFF)},
      {"unknown state", u32(kState + 4, 7)},
      {"window on layout 99", u32(kWindow0, 99)},
      {"window on layout -1", u32(kWindow0, 0xFFFFFFFF)},
      {"page entries past the page", u32(kWindow0 + 36, 5000)},
      {"negative page entries", u32(kWindow0 + 36, 0xFFFFFFFF)},
      {"a page entry of length 0", [](std::vector<uint8_t>& b) { b[kWindow0 + 104] = 0; }},
      {"a page entry running off the page",
       [](std::vector<uint8_t>& b) {
         // Nine entries of 250 bytes need 2250, but a page has 2048. The ninth starts at 2000,
         // still on the page, and runs over its end, so checking where entries start would not be
         // enough.
         PutU32(b, kWindow0 + 36, 9);
         for (size_t i = 0; i < 9; ++i) b[kWindow0 + 104 + 250 * i] = 250;
       }},
      {"position before the first record", u32(kPosition + 128, 0)},
      {"position inside a record", u32(kPosition + 128, position - 1)},
      {"position past the end record", u32(kPosition + 128, position + 1)},
      {"position past the block", u32(kPosition + 128, 1000000)},
      {"position in a chapter that does not exist", text(kPosition, 128, "gone")},
      {"return point inside a record", u32(kCalls + 128, call - 1)},
      {"return point in a chapter that does not exist", text(kCalls, 128, "gone")},
  };
  // The running game is moved away from the saved scene first. A load that applied part of a bad
  // file before refusing it would then be visible.
  g.PlayOn();
  g.R.Log.clear();
  const Snapshot running(g);
  const bool suspended = g.P.Suspended;
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = g.file;
    c.edit(bad);
    WriteAll(g.Slot(9), bad);
    EXPECT_FALSE(g.P.LoadGame(g.Slot(9))) << c.what;
    ExpectSame(running, g, c.what);
    EXPECT_EQ(g.P.Suspended, suspended) << c.what;
    EXPECT_TRUE(g.P.Running) << c.what;
    // The log was cleared once, before the loop, and is expected to stay empty through all the
    // cases.
    EXPECT_EQ(g.R.Joined(), "") << c.what << ": events of a load";
  }
  EXPECT_FALSE(g.P.LoadGame(g.Dir.path + "/none.Sav"));
  ExpectSame(running, g, "a missing file");
  // The file as it was still loads.
  EXPECT_TRUE(g.P.LoadGame(g.Slot()));
  EXPECT_EQ(g.P.ChapterName, "n");
  // So does one whose write positions hold anything at all: they are counted again.
  std::vector<uint8_t> junk = g.file;
  // The write position is worked out again from the page entries. The snapshot comparison covers
  // it, because it is part of the saved block.
  PutU32(junk, kWindow0 + 2152, 0xDEADBEEF);
  WriteAll(g.Slot(9), junk);
  const Snapshot loaded(g);
  ASSERT_TRUE(g.P.LoadGame(g.Slot(9)));
  ExpectSame(loaded, g, "junk write positions");
}

TEST(Save, SavesOfAScenarioThatChangedAreRefused) {
  SavedGame g;
  g.PlayOn();
  const std::string first = g.Dir.path + "/MORVANEL.SCB";
  // The updater replaced the scenario: the chapter is gone, or its records moved.
  TScenarioWriter gone, moved;
  // In both scenarios chapter m is cut down to a single .exit, so the saved return point has no
  // record there either. Chapter x is kept in both.
  ASSERT_TRUE(gone.Compile("~chapter m\n.exit\n~chapter x\n.exit"));
  ASSERT_TRUE(moved.Compile("~chapter m\n.exit\n~chapter n\n/" + std::string(40, 'z') + "\n.sleep\n~chapter x\n.exit"));
  for (TScenarioWriter* w : {&gone, &moved}) {
    ASSERT_TRUE(w->Save(g.Dir.path + "/OTHER.SCB"));
    ASSERT_TRUE(g.P.LoadScenario(g.Dir.path + "/OTHER.SCB"));
    // Taken after the scenario was exchanged, so the comparison covers what the refused load did
    // and not the exchange.
    const Snapshot running(g);
    EXPECT_FALSE(g.P.LoadGame(g.Slot()));
    ExpectSame(running, g, w == &gone ? "chapter gone" : "records moved");
  }
  // With the first scenario back the same file loads, which shows that the refusals came from the
  // scenario and not from the slot.
  ASSERT_TRUE(g.P.LoadScenario(first));
  EXPECT_TRUE(g.P.LoadGame(g.Slot()));
}

TEST(Save, AFailedWriteKeepsTheOldSlot) {
  SavedGame g;
  g.PlayOn();
  // A full disk: the write stops part of the way.
  {
    // The limit holds until the end of this block and is about half the size of the save, so the
    // write fails after it has begun.
    FileSizeLimit full(50000);
    EXPECT_FALSE(g.P.SaveGame(g.Slot(), "later"));
  }
  g.P.Suspended = false;
  EXPECT_TRUE(ReadAll(g.Slot()) == g.file);
  EXPECT_FALSE(platform::FileExists(g.Slot() + ".tmp"));
  // A folder that cannot be written.
  const std::string folder = g.Dir.path + "/ro";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string slot = folder + "/MORVANEL3.Sav";
  WriteAll(slot, g.file);
  // The user without privileges has to pass through the parent folder to reach the slot, so that
  // one is opened for reading and entering.
  ASSERT_EQ(::chmod(g.Dir.path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // Root may write whatever the mode of a folder says, so the save is run without privileges. A
  // result of 0 is SaveGame returning false, and -1 is kept apart as no result of the save at all.
  const int written = RunUnprivileged([&] { return g.P.SaveGame(slot, "later"); });
  ::chmod(folder.c_str(), 0755);
  // The folder's mode was restored before this check can leave the test, so the temporary folder
  // can still be emptied.
  ASSERT_NE(written, -1);
  EXPECT_EQ(written, 0);
  g.P.Suspended = false;
  EXPECT_TRUE(ReadAll(slot) == g.file);
  EXPECT_FALSE(platform::FileExists(slot + ".tmp"));
  // With room again the save goes through.
  EXPECT_TRUE(g.P.SaveGame(g.Slot(), "later"));
  EXPECT_EQ(StringAt(ReadAll(g.Slot()), 68, 256), "later");
}

TEST(Save, EffectsUnderWayLoadFinished) {
  struct Case {
    const char* what;
    const char* chapter;
    int state;
  } cases[] = {
      {"a fade", "~chapter m\nG hall,quick\nG night\n.sleep", psFade},
      {"a scroll", "~chapter m\nG big,quick\nG big,scroll,-80,-60\n.sleep", psScroll},
      // Five pixels down is less than a step: that axis stays where it was.
      {"a scroll that moves one way only", "~chapter m\nG big,quick\nG big,scroll,-80,5\n.sleep", psScroll},
      // The end of the fade closes the sub window.
      {"a fade of pictures composed off screen", "~chapter m\nG hall,quick\nLサブ\n\tうえ\n.offscr\nG night\n.drawscr\n.sleep",
       psFade},
      {"a wipe", "~chapter m\n.load ov.mbf\nG hall,quick\nPM ov.star:H\n.sleep", psWipe},
  };
  for (const Case& c : cases) {
    SaveScene s;
    // Load is used instead of Start because the effect has to be caught halfway and Play would run
    // it to its end. Chapter x finishes with a fade of its own, which later puts the session in
    // the middle of another effect.
    ASSERT_TRUE(s.Load(c.chapter + std::string("\n~chapter x\nG night,quick\nG hall\n.sleep")));
    s.P.NewGame("m");
    // The limit keeps a script that never reaches the effect from looping forever. The same
    // counter runs on in the second loop below, whose limit of 40 is for both together.
    int steps = 0;
    while (s.P.State != c.state && steps++ < 20) s.P.Step(true);
    ASSERT_EQ(s.P.State, c.state) << c.what;
    // Two more steps bring the effect under way, so the save is not made on its first frame.
    s.P.Step(true);
    s.P.Step(true);
    ASSERT_TRUE(s.P.SaveGame(s.Slot(), "")) << c.what;
    s.P.Suspended = false;
    // The file says that the script is running, not that an effect is. The end of the effect is
    // already in the saved scene, and a load has nothing to play out.
    EXPECT_EQ(U32At(ReadAll(s.Slot()), kState + 4), static_cast<uint32_t>(psRun)) << c.what;
    // The game as the effect leaves it; the wiped image is kept by no record.
    s.Play();
    // Play ends the wipe with its image on the frame, but a load can't bring that image back.
    // Drawing the background again gives the frame to expect from the load.
    if (c.state == psWipe) s.Box.Put(nullptr, s.P.Bg, 0, 0);
    const std::vector<uint8_t> finished = s.Screen();
    if (c.state == psScroll) {
      // Holds for both scroll cases, as they move to -80 across and differ in the other direction.
      EXPECT_EQ(s.P.SceneState.CG[0].X, -80);
    }
    // This session is itself under way with another picture when the load comes.
    s.P.Jump("@x");
    s.P.State = psClickWait;
    s.P.Advance();
    while (s.P.State != psFade && steps++ < 40) s.P.Step(true);
    if (c.state == psWipe) {
      // The wipe fields are filled by hand, so the load below has something left over to clear.
      s.P.WipeImage = s.Box.FindMBF("ov")->FindUnit("star");
      s.P.WipeFront = 0;
      s.P.WipeKind = 'H';
    }
    ASSERT_TRUE(s.P.LoadGame(s.Slot())) << c.what;
    EXPECT_EQ(s.P.State, psRun) << c.what;
    EXPECT_FALSE(s.P.WipeImage) << c.what;
    EXPECT_TRUE(s.Screen() == finished) << c.what;
    // The step runs the .sleep that follows the effect. The frame is checked again after it,
    // because an effect that was only half cleared would draw here.
    s.P.Step(true);
    EXPECT_EQ(s.P.State, psIdle) << c.what;
    EXPECT_TRUE(s.Screen() == finished) << c.what << ": after a step";
    // A file of a game saved in the middle of an effect, with nothing of it, ends it too.
    std::vector<uint8_t> old = ReadAll(s.Slot());
    // Puts the effect's own state number in the file in place of the running one. It is accepted
    // and turned into a running script, with the same finished frame.
    PutU32(old, kState + 4, static_cast<uint32_t>(c.state));
    WriteAll(s.Slot(2), old);
    ASSERT_TRUE(s.P.LoadGame(s.Slot(2))) << c.what;
    EXPECT_EQ(s.P.State, psRun) << c.what;
    s.P.Step(true);
    EXPECT_TRUE(s.Screen() == finished) << c.what << ": a file saved under way";
  }
}

TEST(Save, ATimedWaitLoadsWithItsTimeUp) {
  // The clock is not moved anywhere in this test, so the wait of 5000 can't end through time
  // passing. It is declared before the ScopedClock that points to it, so it is destroyed after it.
  platform::TestClock clock(1000);
  platform::ScopedClock use(&clock);
  SaveScene s;
  ASSERT_TRUE(s.Load("~chapter m\nG hall,quick\n.timereset\n.timewait 5000\n>after\n.sleep\n"
                     "~chapter x\n.timereset\n.timewait 900000\n.sleep"));
  s.P.NewGame("m");
  for (int i = 0; i < 10 && s.P.State != psTimedWait; ++i) s.P.Step(true);
  ASSERT_EQ(s.P.State, psTimedWait);
  ASSERT_TRUE(s.P.SaveGame(s.Slot(), ""));
  s.P.Suspended = false;
  // This session waits far longer when the load comes.
  s.P.Jump("@x");
  s.P.State = psClickWait;
  s.P.Advance();
  for (int i = 0; i < 10 && s.P.State != psTimedWait; ++i) s.P.Step(true);
  ASSERT_EQ(s.P.State, psTimedWait);
  ASSERT_TRUE(s.P.LoadGame(s.Slot()));
  EXPECT_EQ(s.P.State, psTimedWait);
  s.R.Log.clear();
  // Two steps reach the command after the wait although the clock stands still, so neither the
  // saved wait nor the 900000 of the interrupted session still applies.
  s.P.Step(true);
  s.P.Step(true);
  EXPECT_EQ(Hosts(s.R), "after");
}

// A call stack as deep as a file can hold loads, each chapter read once.
TEST(Save, ADeepCallStackLoads) {
  SavedGame g;
  const size_t calls = 20000;
  // The new file is put together from the good one: everything up to and including its first call
  // entry, then 19999 more entries, then the menu and tail. It comes to 98648 + 20000 * 132 =
  // 2738648 bytes.
  std::vector<uint8_t> deep(g.file.begin(), g.file.begin() + kCalls + 132);
  std::vector<uint8_t> entry(g.file.begin() + kCalls, g.file.begin() + kCalls + 132), other(132, 0);
  other[0] = 'n';
  PutU32(other, 128, 4);  // the first record of the chapter
  // Odd places get the entry for chapter n and even ones the original entry for m. The conditional
  // yields a reference to one of the two vectors, so begin and end belong to the same one.
  for (size_t i = 1; i < calls; ++i) deep.insert(deep.end(), (i % 2 ? other : entry).begin(), (i % 2 ? other : entry).end());
  deep.insert(deep.end(), g.file.begin() + kCalls + 132, g.file.end());
  // The depth is one more than the number of entries, here 20001; otherwise the file would be
  // refused for its length.
  PutU32(deep, kState + 28, static_cast<uint32_t>(calls + 1));
  WriteAll(g.Slot(9), deep);
  g.PlayOn();
  ASSERT_TRUE(g.P.LoadGame(g.Slot(9)));
  ASSERT_EQ(g.P.CallStack.size(), calls);
  EXPECT_EQ(g.P.CallStack[1].Scene, "n");
  EXPECT_EQ(g.P.CallStack[1].Resume, 4u);
  EXPECT_EQ(g.P.CallStack[2].Resume, U32At(g.file, kCalls + 128));
}

TEST(Save, MarkWaitsAndHiddenWindows) {
  SaveScene s;
  s.Start("~chapter m\nG hall,quick\nLメイン\n\tあいう\n\tえ/cお\n.sleep");
  // Played up to the click mark, a step at a time.
  ASSERT_TRUE(s.Load("~chapter m\nG hall,quick\nLメイン\n\tあいう\n\tえ/cお\n.sleep\n~chapter x\nG night,quick\n.sleep"));
  s.P.NewGame("m");
  for (int i = 0; i < 40 && s.P.State != psClickMark; ++i) s.P.Step(true);
  ASSERT_EQ(s.P.State, psClickMark);
  ASSERT_TRUE(s.P.SaveGame(s.Slot(), ""));
  s.P.Suspended = false;
  // Taken before the windows are hidden. Both slots are compared with it, so hiding the windows
  // must make no difference to what is saved.
  const Snapshot mark(s);
  // Hidden by a right click: the save holds the windows all the same.
  s.P.ToggleWindows();
  ASSERT_TRUE(s.P.WindowsHidden);
  ASSERT_TRUE(s.P.SaveGame(s.Slot(2), ""));
  s.P.Suspended = false;
  s.P.ToggleWindows();
  s.PlayOn();
  ASSERT_TRUE(s.P.LoadGame(s.Slot()));
  ExpectSame(mark, s, "at a click mark");
  s.P.Advance();
  EXPECT_EQ(s.P.State, psRun);
  s.PlayOn();
  // The session that loads has its windows hidden as well, so the load itself has to show them
  // again.
  s.P.ToggleWindows();
  ASSERT_TRUE(s.P.LoadGame(s.Slot(2)));
  EXPECT_FALSE(s.P.WindowsHidden);
  ExpectSame(mark, s, "saved with the windows hidden");
}

TEST(Save, WhatTheFileDoesNotHoldCarriesOver) {
  SaveScene s;
  s.Start("~chapter m\nR[5]=9\nR[127]=3\nWM#6\nG hall,quick\nLメイン\n\tあ\n.sleep");
  ASSERT_EQ(s.P.Registers[127], 3);
  ASSERT_TRUE(s.P.SaveGame(s.Slot(), ""));
  EXPECT_EQ(s.P.Registers[127], 6) << "saving stores the music in register 127";
  s.P.Suspended = false;
  // Flag 10 and register 5 are within the file and take their saved values again. Flag 300 and
  // register 200 lie past what it holds and keep the values of this session.
  s.P.Flags[10] = s.P.Flags[300] = 1;
  s.P.Registers[5] = 1;
  s.P.Registers[200] = 7;
  // Line counts are not in the file. The sub window and the choice layout keep theirs, while the
  // main window, whose page is loaded, starts again at 0.
  s.Sub->LineCount = 2;
  tagTXTLAYOUT* select = s.Box.FindTxtLayout("SELECT1");
  select->LineCount = 1;
  s.Main->LineCount = 3;
  ASSERT_TRUE(s.P.LoadGame(s.Slot()));
  EXPECT_EQ(s.P.Flags[10], 0);
  EXPECT_EQ(s.P.Registers[5], 9);
  EXPECT_EQ(s.P.Flags[300], 1);
  EXPECT_EQ(s.P.Registers[200], 7);
  EXPECT_EQ(s.Sub->LineCount, 2);
  EXPECT_EQ(select->LineCount, 1);
  EXPECT_EQ(s.Main->LineCount, 0) << "the next text starts a new page";
  // The first entry takes 3 bytes and the text 5: the length, the 9, the two bytes of the
  // character and a zero.
  EXPECT_EQ(s.P.SceneState.Windows[0].WritePos, 3u + 5u);
}

TEST(Save, FacesAndPlatesAreNotDrawnAgain) {
  SaveScene s;
  s.Start("~chapter m\n.load FACES.mbf\n.load NAMES.mbf\nG hall,quick\nLメイン\n%ミカ\nPF f1\n\tあ\n.sleep");
  // Pixels are stored blue, green, red, so the colour 0x804020 is found as 20 40 80. These two
  // checks make sure that the face and plate were visible before the save.
  ASSERT_EQ(Area(s.Box.Screen, 500, 280, 1, 1), (std::vector<uint8_t>{0x20, 0x40, 0x80}));
  ASSERT_EQ(Area(s.Box.Screen, 20, 320, 1, 1), (std::vector<uint8_t>{0xC0, 0x40, 0x20}));
  ASSERT_TRUE(s.P.SaveGame(s.Slot(), ""));
  s.P.Suspended = false;
  s.PlayOn();
  ASSERT_TRUE(s.P.LoadGame(s.Slot()));
  tools::BitmapImage hall = s.hall;
  // After the load both areas are equal to the background, so neither image was drawn. The names
  // are still kept: the record has the face and the window its speaker.
  EXPECT_EQ(Area(s.Box.Screen, 500, 280, 60, 60), Area(s.P.Bg, 500, 280, 60, 60));
  EXPECT_EQ(Area(s.Box.Screen, 20, 320, 100, 24), Area(s.P.Bg, 20, 320, 100, 24));
  EXPECT_EQ(StateString(s.P.SceneState.Windows[0].Face), "f1");
  EXPECT_EQ(s.Main->Face, nullptr) << "a face not drawn is not erased later";
  EXPECT_EQ(s.Main->Speaker, Sj("【ミカ】"));
}

TEST(Save, ButtonsWithoutRecordsAndLoadedButtonsPlayOn) {
  SaveScene s;
  s.Register("spr");
  s.Start("~chapter m\nG hall,quick\n$壊れ,t,Mnone.mbf\nBspr.c,t,lab,[7]\n?はい,yes\n?いいえ,no\n.sleep\n"
          ":yes\n>yes\n.sleep\n:no\n>no\n.sleep");
  // Four buttons are asked for. The first names none.mbf, which doesn't exist, and isn't made. The
  // sprite button works but has no record, which leaves three buttons and two records.
  ASSERT_EQ(s.P.Buttons.size(), 3u);
  ASSERT_EQ(s.P.SceneState.ButtonCount, 2);
  ASSERT_TRUE(s.P.SaveGame(s.Slot(), ""));
  s.P.Suspended = false;
  const std::vector<uint8_t> b = ReadAll(s.Slot());
  EXPECT_EQ(U32At(b, kState + 24), 2u);
  EXPECT_EQ(StringAt(b, kButtons0, 48), "SELECT1");
  EXPECT_EQ(StringAt(b, kButtons0 + 254, 48), "SELECT2");
  s.PlayOn();
  ASSERT_TRUE(s.P.LoadGame(s.Slot()));
  ASSERT_EQ(s.P.Buttons.size(), 2u) << "the register button has no record";
  s.R.Log.clear();
  // The point lies on the second choice. Running its branch shows that a loaded button has its
  // target as well as its picture.
  s.P.MouseMove(0, 100, 268);
  s.P.MouseDown(mbLeft, 0, 100, 268);
  s.Play();
  EXPECT_EQ(Hosts(s.R), "no");
  // A button whose layout is gone is dropped with its record.
  std::vector<uint8_t> gone = b;
  // The whole name is cleared before the shorter one is written; otherwise NONE would be followed
  // by the last letters of SELECT1.
  std::fill(gone.begin() + kButtons0, gone.begin() + kButtons0 + 48, 0);
  std::copy_n("NONE", 4, gone.begin() + kButtons0);
  WriteAll(s.Slot(2), gone);
  ASSERT_TRUE(s.P.LoadGame(s.Slot(2)));
  ASSERT_EQ(s.P.Buttons.size(), 1u);
  // The record is removed together with its button and the next one moves up to index 0, so
  // records and buttons stay in step.
  EXPECT_EQ(s.P.SceneState.ButtonCount, 1);
  EXPECT_EQ(StateString(s.P.SceneState.Buttons[0].Name), "SELECT2");
  EXPECT_EQ(s.P.Buttons[0]->Label, Sj("いいえ"));
}

TEST(Save, MusicStopsAndTheSavedTrackPlays) {
  for (const char* music : {"WM#5\n", ""}) {
    SaveScene s;
    s.Start(std::string("~chapter m\n") + music + ".sleep");
    ASSERT_TRUE(s.P.SaveGame(s.Slot(), ""));
    s.P.Suspended = false;
    // Starts track 7, so there is music to stop in both cases, also where the save has none.
    s.PlayOn();
    ASSERT_EQ(s.P.CurrentMusic, 7);
    s.R.Log.clear();
    ASSERT_TRUE(s.P.LoadGame(s.Slot()));
    std::string log;
    // Keeps the music and sound events in order. Both are stopped before the saved track starts,
    // and a save without music ends with the stops.
    for (const std::string& l : s.R.Log)
      if (l.rfind("Music", 0) == 0 || l.rfind("Sound", 0) == 0) log += l + ";";
    EXPECT_EQ(log, *music ? "Music 0;Sound 0 0;Music 5;" : "Music 0;Sound 0 0;");
    EXPECT_EQ(s.P.CurrentMusic, *music ? 5 : 0);
  }
}

TEST(Save, QuickSaveAndQuickLoadFromTheCommandBar) {
  SaveScene s;
  s.Start("~chapter m\nG hall,quick\nLメイン\n\tあいう\n.sleep");
  ASSERT_TRUE(s.P.CommandBarShown);
  s.P.MouseMove(0, L::X(0), L::Y());
  s.P.MouseDown(mbLeft, 0, L::X(0), L::Y());
  const Snapshot saved(s);
  // Unlike a direct SaveGame, the command bar releases the player itself, so the test doesn't
  // clear the flag.
  EXPECT_FALSE(s.P.Suspended);
  const std::vector<uint8_t> b = ReadAll(s.Dir.path + "/MORVANELQ.SAV");
  ASSERT_EQ(b.size(), kBaseSize);
  EXPECT_EQ(StringAt(b, 68, 256), Sj("クイックセーブデータ"));
  s.PlayOn();
  s.P.CommandBarClick(1);
  EXPECT_TRUE(Block(s.P) == saved.block);
  EXPECT_EQ(s.P.Cursor, saved.cursor);
  EXPECT_EQ(s.P.State, psIdle);
  EXPECT_FALSE(s.P.Suspended);
}

TEST(Save, ALoadedMenuTakesClicksUnlessItWasClosed) {
  for (bool closed : {false, true}) {
    SaveScene s;
    s.Start(std::string("~chapter m\nG hall,quick\n.selopen sel.mbf\n") + (closed ? ".selclose\n" : "") +
            ".sleep\n:one\n>one\n.sleep\n:two\n>two\n.sleep");
    ASSERT_TRUE(s.P.SaveGame(s.Slot(), ""));
    s.P.Suspended = false;
    s.PlayOn();
    ASSERT_TRUE(s.P.LoadGame(s.Slot()));
    // A closed menu is loaded too, since it is still there in the saved game. What it must not do
    // is answer the click below.
    ASSERT_NE(s.P.SelectMenu, nullptr);
    s.R.Log.clear();
    s.P.MouseMove(0, 205, 110);
    s.P.MouseDown(mbLeft, 0, 205, 110);
    s.Play();
    EXPECT_EQ(Hosts(s.R), closed ? "" : "two");
  }
}

TEST(Save, APictureNoLongerInTheArchiveIsLeftOut) {
  SaveScene s;
  s.Start("~chapter m\nG hall,quick\nG lamp,quick\n.sleep");
  ASSERT_TRUE(s.P.SaveGame(s.Slot(), ""));
  s.P.Suspended = false;
  s.PlayOn();
  // Removed after the save, so the file still names a picture that the archive can't find at load
  // time.
  s.cg.numbers.erase("lamp");
  ASSERT_TRUE(s.P.LoadGame(s.Slot()));
  EXPECT_NE(s.P.Layers[0], nullptr);
  EXPECT_EQ(s.P.Layers[1], nullptr);
  EXPECT_EQ(s.P.SceneState.CGCount, 2) << "its record stays";
  EXPECT_EQ(FirstDifference(s.Box.Screen, s.hall.rows), "");
}

// Every byte of a written save damaged in turn, with a few values each: the file loads or is
// refused; a refused file changes nothing of the running game and raises no event, a loaded one
// runs on. The sanitizer build watches every read. The screen is small so that the many loads
// stay quick; the scene holds a thing of every kind a save keeps.
TEST(Save, EveryDamagedByteLoadsOrIsRefusedCleanly) {
  const std::vector<LayoutSpec> layouts = {{kMainName, 8, 4, 6, 2, -1, 0, 150, 44, 5, 74},
                                           {kSubName, 8, 3, 6, 2, -1, 0, 150, 30, 5, 2},
                                           {"SELECT1", 10, 0, 5, 1, -1, 0, 120, 16, 20, 40},
                                           {"SELECT2", 10, 0, 5, 1, -1, 0, 120, 16, 20, 58}};
  SaveScene s(160, 120, layouts);
  // Nothing is shown on a window: the loads are many.
  s.P.OnPresent = {};
  s.AddPicture("room", tools::MakePhotoImage(160, 120, 24, 16), 6);
  s.AddPicture("cup", Offset(tools::MakePhotoImage(40, 30, 24, 17), 100, 50), 7);
  ASSERT_TRUE(tools::SaveMbf(s.Dir.path + "/fz.mbf", {tools::SolidEntry("star", 20, 10, 120, 20, 0x10E0F0)}));
  s.Start("~chapter m\nG room,quick\n.selopen plain.mbf\n.load fz.mbf\nG cup,quick\nLメイン\n%ミカ\n\tあ[Lい]う\n"
          "\tえ/cお\nLサブ\n\t上\nPM fz.star\nPA mouth.talk\n$絵,pic,Mpair.mbf,80,40\n?はい,yes\n!!@n\n"
          "~chapter n\n.mode 2\nWM#4\n.sleep\n:yes\n.sleep\n");
  ASSERT_EQ(s.P.State, psIdle);
  ASSERT_TRUE(s.P.SaveGame(s.Slot(), "fuzz"));
  s.P.Suspended = false;
  const std::vector<uint8_t> good = ReadAll(s.Slot());
  {
    const tagSCENESTATE& st = s.P.SceneState;
    // The length for one call in progress. It is asked of the player because the thumbnail of this
    // small screen makes the offsets at the top of the file useless here.
    ASSERT_EQ(good.size(), static_cast<size_t>(s.P.SaveImageSize(1)));
    ASSERT_TRUE(st.CGCount == 2 && st.WindowCount == 2 && st.PartsCount == 2 && st.ButtonCount == 2 && s.P.SelectMenu)
        << st.CGCount << " " << st.WindowCount << " " << st.PartsCount << " " << st.ButtonCount;
  }
  // The bytes a load reads are damaged one at a time. The others (the header's texts, the
  // thumbnail, records past their counts, pages past their entries, flags and registers that are
  // only copied, the padding and the tail) are damaged all at once, and the scene loads the same.
  const size_t state = 324 + static_cast<size_t>(s.P.ThumbSize), registers = state + kSceneStateSize + 256;
  const size_t position = registers + 256;
  // Marks each byte that a load interprets. Marked bytes are damaged one at a time below, and the
  // unmarked ones together at the end.
  std::vector<bool> read(good.size());
  auto mark = [&read](size_t from, size_t n) { std::fill_n(read.begin() + static_cast<std::ptrdiff_t>(from), n, true); };
  mark(0, 4);
  // The 36 bytes of counts and the first two picture records of 36 bytes each, matching the two
  // pictures of the scene.
  mark(state, 36 + 2 * 36);
  for (size_t w = 0; w < 2; ++w) {
    const size_t at = state + 612 + 2156 * w;
    // The 104 bytes before the page, the part of the page in use and one byte behind it. The write
    // position in the good file tells how much is in use.
    mark(at, 104 + U32At(good, at + 2152) + 1);
    mark(at + 2152, 4);
  }
  mark(state + 17860, 2 * 70);
  mark(state + 19652, 2 * 254);
  // Register 127 is the exception among the registers: a load starts the music from it.
  mark(registers + 2 * 127, 2);
  // The position and the single call entry of 132 bytes each, and the 76 bytes of the menu.
  mark(position, 2 * 132 + 76);

  const std::string slot = s.Slot(9);
  int refused = 0, loaded = 0;
  // Tries one damaged file. The snapshot is made anew every time because a file that loaded has
  // replaced the running game. An ASSERT in here leaves the lambda alone, so the loop checks for a
  // failure itself.
  auto damaged = [&](const std::vector<uint8_t>& bad, const std::string& what) {
    WriteAll(slot, bad);
    const Snapshot before(s);
    const bool suspended = s.P.Suspended, running = s.P.Running;
    s.R.Log.clear();
    if (!s.P.LoadGame(slot)) {
      ++refused;
      ASSERT_EQ(Changes(before, s), "") << what;
      ASSERT_TRUE(s.P.Suspended == suspended && s.P.Running == running) << what;
      ASSERT_EQ(s.R.Joined(), "") << what;
      return;
    }
    ++loaded;
    const tagSCENESTATE& st = s.P.SceneState;
    ASSERT_TRUE(s.P.Running && !s.P.Suspended) << what;
    ASSERT_TRUE(st.CGCount >= 0 && st.CGCount <= kCGRecords && st.WindowCount >= 0 && st.WindowCount <= kWindowRecords &&
                st.PartsCount >= 0 && st.PartsCount <= kPartsRecords && st.ButtonCount >= 0 &&
                st.ButtonCount <= kButtonRecords)
        << what;
    // The loaded game takes the mouse and plays on.
    s.P.MouseMove(0, 60, 48);
    s.P.MouseDown(mbLeft, 0, 60, 48);
    s.P.Step(true);
  };
  for (size_t at = 0; at < good.size(); ++at) {
    if (!read[at]) continue;
    // Tries zero, the lowest bit flipped and all bits flipped. A byte of 5 becomes 0, 4 and 250; a
    // byte that is already 0 skips the first value and becomes 1 and 255.
    for (const uint8_t v : {uint8_t{0}, static_cast<uint8_t>(good[at] ^ 1), static_cast<uint8_t>(good[at] ^ 0xFF)}) {
      if (v == good[at]) continue;
      std::vector<uint8_t> bad = good;
      bad[at] = v;
      damaged(bad, "byte " + std::to_string(at) + " = " + std::to_string(v));
      // Stops at the first broken case, because a game left in a bad state would make the
      // following ones fail as well.
      if (HasFatalFailure()) return;
    }
  }
  // Both outcomes must occur. If every file were refused, or every one accepted, the loop would
  // have tested half of what it is for.
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);

  // Loads the undamaged file once more, since the loop left the game in whatever state its last
  // damaged file produced.
  ASSERT_TRUE(s.P.LoadGame(s.Slot()));
  const Snapshot scene(s);
  for (const uint8_t mask : {uint8_t{1}, uint8_t{0x80}, uint8_t{0xFF}}) {
    std::vector<uint8_t> bad = good;
    for (size_t at = 0; at < good.size(); ++at)
      if (!read[at]) bad[at] ^= mask;
    WriteAll(slot, bad);
    ASSERT_TRUE(s.P.LoadGame(slot)) << +mask;
    // The block, flags and registers are left out of the comparison because some of the damaged
    // bytes are copied straight into them. What the scene shows and where it stands must be equal.
    const Snapshot now(s);
    EXPECT_TRUE(now.screen == scene.screen) << +mask;
    EXPECT_EQ(now.state, scene.state) << +mask;
    EXPECT_EQ(now.cursor, scene.cursor) << +mask;
    EXPECT_EQ(now.calls, scene.calls) << +mask;
    EXPECT_EQ(now.buttons, scene.buttons) << +mask;
    EXPECT_EQ(now.animations, scene.animations) << +mask;
    EXPECT_EQ(now.menu, scene.menu) << +mask;
  }
}
