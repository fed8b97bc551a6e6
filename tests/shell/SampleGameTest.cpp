// The sample data set as the game meets it: installed in a folder, found and indexed by the
// form, every name its scenario uses present and readable, and every route through it played
// to its end by the scene player with the form answering the player's events.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "ShellKit.h"
#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "media/MediaTestKit.h"
#include "media/Mediaplay.h"
#include "platform/Clock.h"
#include "platform/Window.h"
#include "sceneplayer/Sceaneplayer.h"
#include "sceneplayer/SceaneplayerState.h"
#include "sceneplayer/Tmenuman.h"
#include "shell/Main.h"
#include "shell/Tarcfiles.h"
#include "tools/SampleData.h"

namespace {

struct Rec {
  std::string chapter;
  std::vector<uint8_t> b;
  uint8_t Type() const { return b[1]; }
  // The string at a payload offset, cut at the record's end.
  std::string Str(size_t at) const {
    std::string s;
    for (size_t i = at; i < b.size() && b[i]; ++i) s.push_back(static_cast<char>(b[i]));
    return s;
  }
};

std::vector<Rec> Records(const TScenarioWriter& w) {
  std::vector<Rec> out;
  for (const auto& c : w.Chapters)
    for (size_t at = 0; at < c.Records.size() && c.Records[at] != 0; at += c.Records[at])
      out.push_back({c.Name, std::vector<uint8_t>(c.Records.begin() + static_cast<long>(at),
                                                  c.Records.begin() + static_cast<long>(at + c.Records[at]))});
  return out;
}

std::string U(const std::string& sjis) { return platform::ToUtf8(sjis); }

// Where a click takes the player to the target: the middle of a choice or button that jumps
// there, or of the item of that key in a script menu (the sub menu lies above the other).
bool ClickPoint(const TSceanePlayer& p, const std::string& target, int& x, int& y) {
  for (const tagSBUTTON* b : p.Buttons)
    if (b->Target == target && b->Right - b->Left > 2 && b->Bottom - b->Top > 2) {
      x = (b->Left + b->Right) / 2;
      y = (b->Top + b->Bottom) / 2;
      return true;
    }
  for (const TMenuMan* m : {p.SubMenu, p.SelectMenu}) {
    const int i = m ? m->IndexOfItem(target) : -1;
    if (i < 0) continue;
    const tagMENUITEM* item = m->Items.Items[static_cast<size_t>(i)];
    const TDIBUnit* u = item->ImageN ? item->ImageN : item->ImageF;
    if (!u || !item->Visible || !item->Enabled) return false;
    x = u->OffsetX + u->Width / 2;
    y = u->OffsetY + u->Height / 2;
    return true;
  }
  return false;
}

// The data set in the install folder of a temporary world, and a form that found it.
struct Installed {
  World world;
  TMainForm form;
  TScenarioWriter scenario;
  Installed() {
    std::string error;
    EXPECT_TRUE(tools::WriteSampleDataSet(world.inst, error)) << error;
    EXPECT_TRUE(tools::CompileSampleScenario(scenario));
    world.SetInstPath(world.inst);
    form.ReadInstallFolder();
    EXPECT_TRUE(form.LocateDataFiles());
    EXPECT_TRUE(Boxes().empty());
    form.OpenArchive();
    form.LoadImageIndex();
    form.LoadWaveIndex(form.InstallFolder + "MORVANEL.Wrc");
    form.LoadVoiceIndex();
  }
  // The archive member decoded as a pack, or null.
  std::unique_ptr<TMBF> Pack(const std::string& name) {
    std::string path;
    int h = form.OpenArcEntry(name, &path);
    if (h < 0) return nullptr;
    auto p = std::make_unique<TMBF>();
    p->Load(path, h);
    return p;
  }
  TBal* Sprites(const std::string& name) {
    int h = form.OpenArcEntry(name, nullptr);
    if (h < 0) return nullptr;
    auto* b = new TBal;
    if (!b->Load(h)) {
      b->Release();
      return nullptr;
    }
    return b;
  }
};

}  // namespace

TEST(SampleGame, EveryNameTheScenarioUsesIsInTheDataFiles) {
  MediaRig media;
  Installed s;
  TMainForm& f = s.form;
  ASSERT_TRUE(f.ArcFiles && f.ArcFiles->Loaded);
  EXPECT_GT(f.BMXCount, 10);
  EXPECT_GT(f.WRCCount, 3);
  EXPECT_GT(f.VoiceCount, 10);

  // The window pictures: each layout gets its picture, inside the screen.
  f.DIBBox = new TDIBBox;
  f.DIBBox->CreateScreen(640, 480);
  f.MessageFont = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
  f.CreateLayouts();
  ASSERT_EQ(f.DIBBox->GetTxtLayoutCount(), 4);
  for (int i = 0; i < 4; ++i) {
    tagTXTLAYOUT* l = f.DIBBox->GetTxtLayout(i);
    const tagWINDOWIMAGE* w = l->WindowImages.Items.front();
    EXPECT_GT(w->Image->Width, 0) << U(l->Name);
    EXPECT_LE(w->X + w->Image->Width, 640) << U(l->Name);
    EXPECT_LE(w->Y + w->Image->Height, 480) << U(l->Name);
    // The text of the window lies on its picture.
    EXPECT_LE(l->Bounds.right, w->X + w->Image->Width) << U(l->Name);
    EXPECT_LE(l->Bounds.bottom, w->Y + w->Image->Height) << U(l->Name);
  }

  // The command bar's items.
  auto bar = s.Pack("Command.mbf");
  ASSERT_TRUE(bar);
  std::set<std::string> barNames;
  for (auto& e : bar->Entries) barNames.insert(e->Name);
  for (const char* key : {"QSAVE", "QLOAD", "SKIP", "VREP", "REW"}) {
    EXPECT_TRUE(barNames.count(std::string("N_") + key)) << key;
    EXPECT_TRUE(barNames.count(std::string("F_") + key)) << key;
  }

  // Every name of every record.
  auto m = media.Media();
  f.Media = m.get();
  ASSERT_EQ(m->SetWSMFile(f.WSMPath), 4);
  std::map<std::string, std::unique_ptr<TMBF>> loaded;  // packs of .load, by tag
  std::map<std::string, std::set<std::string>> labels;
  for (const auto& r : Records(s.scenario))
    if (r.Type() == ':') labels[r.chapter].insert(r.Str(2));
  std::set<std::string> chapters;
  for (const auto& c : s.scenario.Chapters) chapters.insert(c.Name);
  int checked = 0;
  for (const auto& r : Records(s.scenario)) {
    const size_t L = r.b[0];
    switch (r.Type()) {
      case 'G': {
        if (L == 3) break;
        std::string name = r.Str(8);
        int number = -1;
        int h = f.OpenImageEntry(name, number);
        ASSERT_GE(h, 0) << U(name);
        TDIBUnit u;
        u.LoadFromHandleAndClose(h);
        EXPECT_GT(u.Width, 0) << U(name);
        ++checked;
        break;
      }
      case '.': {
        int st = r.b[2];
        std::string arg = r.Str(3);
        if (st == stLoad) {
          auto p = s.Pack(arg);
          ASSERT_TRUE(p) << arg;
          EXPECT_GT(p->GetCount(), 0) << arg;
          loaded[platform::ChangeFileExt(arg, "")] = std::move(p);
        }
        if (st == stSelOpen || st == stSubOpen) {
          auto p = s.Pack(arg);
          ASSERT_TRUE(p) << arg;
          // Each item's key is where a click jumps: a label of the chapter that opens it.
          std::set<std::string> keys;
          for (auto& e : p->Entries)
            if (e->Name.size() > 2 && std::string("SDNFP").find(e->Name[0]) != std::string::npos)
              keys.insert(e->Name.substr(2));
          EXPECT_FALSE(keys.empty()) << arg;
          for (const auto& k : keys) {
            EXPECT_TRUE(labels[r.chapter].count(k)) << arg << " " << U(k);
            // Keys of the replay menu name chapters; those of the gallery, pictures.
            if (arg == "REPLAY.mbf") {
              EXPECT_TRUE(chapters.count(k)) << U(k);
            }
            if (arg == "GALLERY.mbf") {
              EXPECT_TRUE(f.FindImage(k) >= 0 || f.FindImage(k + "a") >= 0) << k;
            }
          }
        }
        if (st == stMovie) {
          std::string path = f.LocateFile(arg);
          EXPECT_TRUE(f.MovieAllowed(path)) << arg;
        }
        if (st == stIfSceane || st == stIfnSceane) {
          EXPECT_TRUE(chapters.count(arg)) << U(arg);
        }
        ++checked;
        break;
      }
      case 'P': {
        if (L == 3 || r.Str(4).empty()) break;
        std::string text = r.Str(4);
        if (text[0] == '-') text = text.substr(1);
        std::string owner = text.substr(0, text.rfind('.')), item = text.substr(text.rfind('.') + 1);
        char kind = static_cast<char>(r.b[2]);
        if (kind == 'F') {
          ASSERT_TRUE(loaded.count("FACES"));
          EXPECT_TRUE(loaded["FACES"]->FindUnit(r.Str(4))) << U(r.Str(4));
        } else if (kind == 'M') {
          ASSERT_TRUE(loaded.count(owner)) << U(text);
          EXPECT_TRUE(loaded[owner]->FindUnit(item)) << U(text);
        } else {
          TBal* b = s.Sprites(owner + ".bal");
          ASSERT_TRUE(b) << U(text);
          if (kind == 'A') {
            EXPECT_GE(b->IndexOfSeq(item), 0) << U(text);
          }
          if (kind == 'O') {
            EXPECT_GE(b->IndexOfCel(item), 0) << U(text);
          }
          // A speaker's mouth moves with the typing: its sequence sorts after "mouse".
          if (owner[0] != 'M') {
            EXPECT_GT(item, std::string("mouse")) << U(text);
          }
          b->Release();
        }
        ++checked;
        break;
      }
      case '%':
        if (L > 3) {
          ASSERT_TRUE(loaded.count("NAMES"));
          EXPECT_TRUE(loaded["NAMES"]->FindUnit("\x81\x79" + r.Str(2) + "\x81\x7a")) << U(r.Str(2));  // 【name】
          ++checked;
        }
        break;
      case '$':
        if (L > 3 && r.b[2] != '[' && r.Str(6)[0] != '-') {
          std::string kindPart = r.Str(6 + r.Str(6).size() + 1 + r.Str(6 + r.Str(6).size() + 1).size() + 1);
          if (kindPart[0] == 'M') {
            auto p = s.Pack(kindPart.substr(1));
            ASSERT_TRUE(p) << kindPart;
            EXPECT_EQ(p->GetCount(), 2);
          } else if (kindPart[0] != 'A' && kindPart[0] != 'O') {
            EXPECT_TRUE(f.DIBBox->FindTxtLayout(kindPart)) << kindPart;
          }
          ++checked;
        }
        break;
      case 'L': {
        std::string n = r.Str(2);
        if (!n.empty() && n[0] == '-') n = n.substr(1);
        if (!n.empty()) {
          EXPECT_TRUE(f.DIBBox->FindTxtLayout(n)) << U(n);
        }
        break;
      }
      case 'W':
        if (r.b[2] == 'M') {
          int16_t track = static_cast<int16_t>(r.b[3] | r.b[4] << 8);
          EXPECT_LE(track, 4);
        } else if (!r.Str(5).empty()) {
          EXPECT_GE(f.FindWave(r.Str(5)), 0) << r.Str(5);
          EXPECT_GE(m->PlayWave(f.WRCPath, f.WRCIndex[static_cast<size_t>(f.FindWave(r.Str(5)))].Offset, 50), 0)
              << r.Str(5);
          m->StopWaveAll();
          ++checked;
        }
        break;
      case '#':
        if (r.b[2] != '_') {
          int i = f.FindVoice(&r.b[2]);
          ASSERT_GE(i, 0) << std::string(reinterpret_cast<const char*>(&r.b[2]), 4);
          EXPECT_TRUE(m->PlayVoice(f.VoicePackPath, f.VoiceIndex[i].Offset));
          ++checked;
        }
        break;
      default:
        break;
    }
  }
  EXPECT_GT(checked, 100);
  m->StopVoice();
  m->StopWaveAll();
  f.Media = nullptr;
}

TEST(SampleGame, EveryRouteOfTheScenarioPlaysToItsEnd) {
  // The media rig's clock: its sleeps play the sound device, so sounds and the movie move on.
  MediaRig media;
  Installed s;
  TMainForm& f = s.form;
  auto m = media.Media();
  f.Media = m.get();
  m->SetWSMFile(f.WSMPath);
  f.DIBBox = new TDIBBox;
  f.DIBBox->CreateScreen(640, 480);
  platform::PresentTarget window(640, 480);
  f.WindowDC = &window;
  f.Player = new TSceanePlayer;
  f.Player->SetDIBBox(f.DIBBox);
  f.BindPlayerFiles();
  // The message windows and their font, as start-up makes them.
  f.MessageFont = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
  f.CreateLayouts();
  f.DIBBox->Font->Name = f.MessageFont;
  f.DIBBox->Font->Height = -23;
  f.DIBBox->CreateFontCash(1024);
  ASSERT_TRUE(f.Player->LoadScenario("MORVANEL.SCB"));
  f.BindPlayerEvents();
  f.BindPlayerCommands();
  f.BindMediaEvents();
  f.BindVoiceEnd();
  struct Ends {
    int n = 0;
    void operator()(TSceanePlayer*) { ++n; }
  } ends;
  TSceanePlayer& p = *f.Player;
  bool moviePlayed = false;
  // The lines the player had before it at a wait of the game: those of the windows' pages.
  std::set<std::string> read;
  auto noteRead = [&] {
    for (int w = 0; w < p.SceneState.WindowCount && w < kWindowRecords; ++w) {
      const tagWINDOWDATA& d = p.SceneState.Windows[w];
      for (size_t at = 0; at + 2 < d.WritePos && at + 2 < kPageSize && d.Page[at] != 0;
           at += static_cast<uint8_t>(d.Page[at]))
        read.insert(std::string(d.Page + at + 2, strnlen(d.Page + at + 2, kPageSize - at - 2)));
    }
  };
  for (const auto& route : tools::SampleRoutes()) {
    p.OnScriptEnd = TNotifyEvent::Functor(&ends);
    ends.n = 0;
    p.NewGame(route.Chapter);
    size_t next = 0;
    int steps = 0;
    for (; steps < 20000 && p.Running; ++steps) {
      media.clock.now += 33;
      p.Step(true);
      m->Interval();
      if (f.DIBBox->MoviePlaying) {
        moviePlayed = true;
        f.DIBBox->ShowMovieFrame();
      }
      if (!p.Running) break;
      if (p.State == psIdle || p.State == psClickWait || p.State == psClickMark || p.State == psPageMark) noteRead();
      if (p.State == psIdle) {
        // A click on the choice, button or menu item the route takes, with the pointer over it
        // for a moment first, as a hand does.
        ASSERT_LT(next, route.Targets.size()) << route.Name << ": waiting in " << U(p.ChapterName);
        const std::string& target = route.Targets[next++];
        int x = 0, y = 0;
        ASSERT_TRUE(ClickPoint(p, target, x, y)) << route.Name << ": nothing to click for " << U(target);
        p.MouseMove(0, x, y);
        p.Step(true);
        p.MouseDown(mbLeft, 0, x, y);
      } else if (p.State == psClickWait || p.State == psClickMark || p.State == psPageMark) {
        p.Advance();
      }
    }
    EXPECT_FALSE(p.Running) << route.Name << " after " << steps << " steps in " << U(p.ChapterName);
    EXPECT_EQ(next, route.Targets.size()) << route.Name;
    EXPECT_EQ(ends.n, 1) << route.Name;
    // Every line typed stood on its page at a wait: none was cleared by the next page (a new
    // speaker, a jump) before it could be read.
    for (const std::string& line : p.Backlog.Items)
      if (!line.empty() && line[0] == '\t') {
        EXPECT_TRUE(read.count(line.substr(1))) << route.Name << ": " << U(line.substr(1));
      }
    if (!route.EndsByExit) {
      EXPECT_EQ(p.ChapterName, Sj("エンディング")) << route.Name;
    }
    p.OnScriptEnd.Clear();
  }
  EXPECT_TRUE(moviePlayed);
  for (const char* c : {"スタート", "第一章", "第二章", "第三章", "エンディング", "ギャラリー", "回想"}) {
    EXPECT_TRUE(p.IsChapterSeen(Sj(c))) << c;
  }
  EXPECT_TRUE(Boxes().empty());
  m->StopVoice();
  f.Media = nullptr;  // the test's own
  f.FormDestroy();
}
