// The updater run against temporary install and update folders with a test registry file:
// every refusal, message, exit code and the files left in the install folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/Program.h"
#include "common/TempDir.h"
#include "platform/Headless.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/ShellOpen.h"
#include "platform/Text.h"
#include "updater/Updater.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Old and new contents differ in length as well as in text, so a copy that stops at the old size
// shows up in the comparison. kFolderMark stands for a folder in a listing, which has no contents
// to read.
const std::string kOldProgram = "old program\n";
const std::string kNewProgram = "new program, one line longer\nsecond line\n";
const std::string kOldScenario = "old scenario";
const std::string kNewScenario = "new scenario, longer than the old";
const std::string kNotes = "notes";
const std::string kFolderMark = "<folder>";

void WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644) {
  // The unnamed stream is closed at the end of this statement, so the data is in the file before
  // the mode changes. Setting the mode afterwards also makes it exact whatever the umask, and lets
  // a 0444 file be written first.
  std::ofstream(path, std::ios::binary) << data;
  ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as empty; where the difference matters, compare a Listing.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every entry of a folder, hidden ones included, with its contents.
std::map<std::string, std::string> Listing(const std::string& folder) {
  // Sorted by name, so two listings compare equal whatever order the system returns them in. A
  // temporary file left behind by a copy makes the comparison fail, and names must match in case.
  std::map<std::string, std::string> out;
  for (auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    out[name] = e.is_directory() ? kFolderMark : ReadFile(e.path().string());
  }
  return out;
}

std::string RealPath(const std::string& p) {
  // The temporary folder may itself be reached through a link, and the updater reports resolved
  // paths. If the path cannot be resolved it comes back unchanged, and the comparison then shows
  // the difference.
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// The folders of one run: the updater's folder, the install folder, the registry and locks.
struct Folders {
  // Members are built in this order and destroyed in reverse: tmp must exist before the paths made
  // from it, and it outlasts cwd.
  TempDir tmp;
  CurrentDirGuard cwd;
  std::string upd = tmp.path + "/update medium";
  std::string inst = tmp.path + "/games/Morvanel";
  std::string cfg = tmp.path + "/cfg";
  std::string run = tmp.path + "/run";
  // The configuration folder is named but not created, which lets the help test see whether a run
  // made it. What the two Take calls return is dropped, so boxes and openings from an earlier test
  // are not counted in this one.
  Folders() {
    SetHeadless(true);
    fs::create_directories(upd);
    fs::create_directories(inst);
    fs::create_directories(run);
    SetRegistryFolder(cfg);
    SetLockFolder(run);
    TakeMessageBoxLog();
    TakeShellOpenLog();
  }
  // These settings outlive the object, so they are undone here, before the members go and the
  // temporary folder with them.
  ~Folders() {
    SetRegistryFolder("");
    SetLockFolder("");
  }
  void SetInstPath(const std::string& cp932) {
    // Written as the game spells the subkey; the updater reads "MORVANEL".
    RegIniFile reg(kRegistryKey);
    // A failed assertion leaves this helper only, not the test that called it. The value must
    // already be CP932; a UTF-8 path with other than ASCII characters has to be converted by the
    // caller.
    ASSERT_TRUE(reg.WriteString("Morvanel", kInstPathValue, cp932));
  }
};

// UpdaterFolder, Dot and LinkToUpdater reach the same folder by three different texts, so
// comparing the path strings would catch only the first.
enum class Inst {
  NoValue,           // no InstPath in the registry
  Empty,             // InstPath=""
  Plain,             // the install folder, no trailing separator
  Slash,             // ... with a trailing '/'
  Backslash,         // ... with a trailing '\'
  NoProgram,         // a folder without the game program
  UpdaterFolder,     // the updater's own folder
  Dot,               // "."
  LinkToUpdater,     // a symbolic link naming the updater's folder
  KanjiFolder,       // a folder whose name ends in 表 (trail byte 0x5C), no separator
};

// The defaults describe an ordinary update: both files and the notes present, the notes opened,
// exit code 0. A row names just what differs, in the order of the fields here, as designated
// initializers require, but it has to state the messages and the final folder contents itself.
struct Row {
  const char* name;
  Inst inst = Inst::Plain;
  bool newProgram = true;
  bool newScenario = true;
  bool notes = true;
  bool gameRunning = false;
  bool lockFails = false;
  bool cancel = false;
  bool readOnlyScenario = false;
  bool scenarioTargetIsFolder = false;
  bool programIsHardLink = false;   // the new program is a second name of the installed one
  bool caseDiffers = false;         // installed "MORVANEL", "morvanel.scb"; new "morvanel", "Morvanel.scb"
  bool chdirFails = false;          // the updater's folder cannot be entered; started in the install folder
  size_t failAfter = 0;             // file-size limit that makes the copy fail part-way (0: none)
  std::vector<const char*> messages;
  int exitCode = 0;
  bool opened = true;
  std::map<std::string, std::string> after;  // the folder InstPath names, afterwards
};

const std::map<std::string, std::string> kUnchanged = {{"Morvanel", kOldProgram}, {"MORVANEL.SCB", kOldScenario}};
const std::map<std::string, std::string> kBothNew = {{"Morvanel", kNewProgram}, {"MORVANEL.SCB", kNewScenario}};
// What remains when source and target are one folder: the new files untouched, neither emptied nor
// removed by the attempt to copy them onto themselves.
const std::map<std::string, std::string> kUpdaterFolder = {
    {"Morvanel", kNewProgram}, {"MORVANEL.SCB", kNewScenario}, {"update.txt", kNotes}};

// The messages stand in the order shown. A file's own "fixed" message comes when it is the one
// file supplied; with both or neither the run goes from the question to the end. The notes are
// opened before the copying, so a failed copy still counts them as opened, and missing notes do
// not stop the update. The program is copied before the scenario and is not put back when the
// scenario fails. A lock that cannot be made ends the run silently with exit code 0.
const std::vector<Row> kRows = {
    {.name = "game running", .gameRunning = true, .messages = {kMsgGameRunning}, .exitCode = 1, .opened = false,
     .after = kUnchanged},
    {.name = "lock cannot be made", .lockFails = true, .messages = {}, .exitCode = 0, .opened = false,
     .after = kUnchanged},
    {.name = "no registry value", .inst = Inst::NoValue, .messages = {kMsgNotInstalled}, .exitCode = 1,
     .opened = false, .after = kUnchanged},
    {.name = "empty registry value", .inst = Inst::Empty, .messages = {kMsgNotInstalled}, .exitCode = 1,
     .opened = false, .after = kUnchanged},
    {.name = "folder without the program", .inst = Inst::NoProgram, .messages = {kMsgNotInstalled}, .exitCode = 1,
     .opened = false, .after = {{"MORVANEL.SCB", kOldScenario}}},
    {.name = "both files, no trailing separator", .messages = {kMsgConfirm, kMsgFinished}, .after = kBothNew},
    {.name = "both files, trailing slash", .inst = Inst::Slash, .messages = {kMsgConfirm, kMsgFinished},
     .after = kBothNew},
    {.name = "both files, trailing backslash", .inst = Inst::Backslash, .messages = {kMsgConfirm, kMsgFinished},
     .after = kBothNew},
    {.name = "folder name ending in a 0x5C trail byte", .inst = Inst::KanjiFolder,
     .messages = {kMsgConfirm, kMsgFinished}, .after = kBothNew},
    {.name = "cancel", .cancel = true, .messages = {kMsgConfirm}, .exitCode = 1, .opened = false,
     .after = kUnchanged},
    {.name = "neither file", .newProgram = false, .newScenario = false, .messages = {kMsgConfirm, kMsgFinished},
     .after = kUnchanged},
    {.name = "only the program", .newScenario = false, .messages = {kMsgConfirm, kMsgProgramFixed, kMsgFinished},
     .after = {{"Morvanel", kNewProgram}, {"MORVANEL.SCB", kOldScenario}}},
    {.name = "only the scenario", .newProgram = false,
     .messages = {kMsgConfirm, kMsgScenarioFixed, kMsgFinished},
     .after = {{"Morvanel", kOldProgram}, {"MORVANEL.SCB", kNewScenario}}},
    {.name = "read-only scenario target", .newProgram = false, .readOnlyScenario = true,
     .messages = {kMsgConfirm, kMsgScenarioFixed, kMsgFinished},
     .after = {{"Morvanel", kOldProgram}, {"MORVANEL.SCB", kNewScenario}}},
    {.name = "notes missing", .notes = false, .messages = {kMsgConfirm, kMsgNoAssociation, kMsgFinished},
     .opened = false, .after = kBothNew},
    {.name = "copy fails part-way", .failAfter = 64 * 1024, .messages = {kMsgConfirm, kMsgCopyFailed},
     .exitCode = 1, .after = kUnchanged},
    {.name = "scenario target cannot be replaced after the program was", .scenarioTargetIsFolder = true,
     .messages = {kMsgConfirm, kMsgCopyFailed}, .exitCode = 1,
     .after = {{"Morvanel", kNewProgram}, {"MORVANEL.SCB", kFolderMark}}},
    {.name = "install folder is the updater's folder", .inst = Inst::UpdaterFolder,
     .messages = {kMsgConfirm, kMsgCopyFailed}, .exitCode = 1, .after = kUpdaterFolder},
    {.name = "install folder \".\"", .inst = Inst::Dot, .messages = {kMsgConfirm, kMsgCopyFailed}, .exitCode = 1,
     .after = kUpdaterFolder},
    {.name = "install folder is a link to the updater's folder", .inst = Inst::LinkToUpdater,
     .messages = {kMsgConfirm, kMsgCopyFailed}, .exitCode = 1, .after = kUpdaterFolder},
    {.name = "new program is a hard link of the installed one", .newScenario = false, .programIsHardLink = true,
     .messages = {kMsgConfirm, kMsgCopyFailed}, .exitCode = 1, .after = kUnchanged},
    {.name = "updater's folder cannot be entered", .chdirFails = true,
     .messages = {kMsgConfirm, kMsgNoAssociation, kMsgCopyFailed}, .exitCode = 1, .opened = false,
     .after = kUnchanged},
    {.name = "names differ in case", .caseDiffers = true, .messages = {kMsgConfirm, kMsgFinished},
     .after = {{"MORVANEL", kNewProgram}, {"morvanel.scb", kNewScenario}}},
};

// The test framework finds this through the row's namespace and prints the name for a failing row
// in place of its raw bytes; it must stay in the same namespace as Row.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class UpdaterRows : public ::testing::TestWithParam<Row> {};

// Builds the folders from the row, runs the updater inside this process, then compares exit code,
// boxes, opened notes and folder contents. Setup must be finished before the call, since the
// updater asks its question and takes its lock during it.
TEST_P(UpdaterRows, MessagesExitCodeAndInstalledFiles) {
  const Row& row = GetParam();
  Folders s;
  std::string programName = row.caseDiffers ? "MORVANEL" : "Morvanel";
  std::string scenarioName = row.caseDiffers ? "morvanel.scb" : "MORVANEL.SCB";
  std::string newProgramName = row.caseDiffers ? "morvanel" : "Morvanel";
  std::string newScenarioName = row.caseDiffers ? "Morvanel.scb" : "MORVANEL.SCB";

  // Installed as executable, while the new program is written below without that right; the check
  // at the end relies on the difference.
  if (row.inst != Inst::NoProgram) WriteFile(s.inst + "/" + programName, kOldProgram, 0755);
  // A folder under the scenario's name cannot be replaced by a file, which makes the second copy
  // fail after the first has succeeded.
  if (row.scenarioTargetIsFolder) fs::create_directory(s.inst + "/" + scenarioName);
  else WriteFile(s.inst + "/" + scenarioName, kOldScenario, row.readOnlyScenario ? 0444 : 0644);

  // Four times the row's limit of 64 KiB, so the write breaks off with a quarter done. The file is
  // made before the limit is set, or this setup would fail in its place.
  std::string bigProgram(256 * 1024, 'x');
  // Tested before newProgram, which is also true in this row: writing through the second name
  // would change the installed program itself.
  if (row.programIsHardLink) {
    ASSERT_EQ(::link((s.inst + "/" + programName).c_str(), (s.upd + "/Morvanel").c_str()), 0);
  } else if (row.newProgram) {
    WriteFile(s.upd + "/" + newProgramName, row.failAfter ? bigProgram : kNewProgram);
  }
  if (row.newScenario) WriteFile(s.upd + "/" + newScenarioName, kNewScenario);
  if (row.notes) WriteFile(s.upd + "/update.txt", kNotes);

  // Usually the install folder, but some rows name another one, and the contents and rights are
  // checked there.
  std::string named = s.inst;  // the folder the registry names
  switch (row.inst) {
    case Inst::NoValue: break;
    case Inst::Empty: s.SetInstPath(""); break;
    case Inst::Plain: case Inst::NoProgram: s.SetInstPath(s.inst); break;
    case Inst::Slash: s.SetInstPath(s.inst + "/"); break;
    case Inst::Backslash: s.SetInstPath(s.inst + "\\"); break;
    case Inst::UpdaterFolder: named = s.upd; s.SetInstPath(s.upd); break;
    // The row expects "." to mean the updater's own folder, not the one the test was started in.
    case Inst::Dot: named = s.upd; s.SetInstPath("."); break;
    case Inst::LinkToUpdater:
      named = s.upd;
      fs::create_directory_symlink(s.upd, s.tmp.path + "/link");
      s.SetInstPath(s.tmp.path + "/link");
      break;
    case Inst::KanjiFolder: {
      // These two bytes are one CP932 character whose second byte equals a backslash. On disk the
      // name is UTF-8, in the registry CP932. The rename takes the installed files along, so
      // s.inst no longer exists afterwards.
      std::string kanji = s.tmp.path + "/" + ToUtf8("\x95\x5c");  // 表
      fs::rename(s.inst, kanji);
      named = kanji;
      s.SetInstPath(ToCp932(kanji));
      break;
    }
  }

  // Declared outside the if so that the lock is held until the test ends; inside, it would be
  // released before the updater runs.
  InstanceLock game;
  if (row.gameRunning) {
    ASSERT_EQ(game.Create(kMutexName), LockResult::Created);
  }
  if (row.lockFails) SetLockFolder(s.tmp.path + "/no/such/folder");
  if (row.cancel) QueueMessageBoxAnswer(MessageAnswer::Cancel);
  // The updater learns its folder from this path; no program of that name is placed there for the
  // table's runs.
  std::string exe = s.upd + "/MORVANEL_update";
  // The named folder does not exist, so it cannot be entered. Starting in the install folder is
  // the trap: a run that went on with relative names would find the installed files there, take
  // them for the new ones and copy them onto themselves.
  if (row.chdirFails) {
    exe = s.tmp.path + "/gone/MORVANEL_update";
    ASSERT_EQ(::chdir(s.inst.c_str()), 0);
  }

  // Going over the file-size limit raises SIGXFSZ, which by default ends the process; ignored, it
  // lets the write fail with an error the updater can report. Only the soft limit is lowered,
  // since an ordinary process could not raise the hard one again.
  rlimit saved{};
  if (row.failAfter) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = row.failAfter;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  int code = UpdaterMain(exe);
  // Put back before any check, because the test's own output may go to a file and would meet the
  // same limit.
  if (row.failAfter) ::setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_EQ(code, row.exitCode);
  auto log = TakeMessageBoxLog();
  std::vector<std::string> shown, expected;
  for (auto& m : log) {
    shown.push_back(m.Text);
    // The question is the one box with a Cancel button and a caption of its own; the others have
    // OK and the updater's title.
    bool confirm = m.Text == kMsgConfirm;
    EXPECT_EQ(m.Buttons, confirm ? MessageButtons::OkCancel : MessageButtons::Ok);
    EXPECT_EQ(m.Caption, confirm ? kConfirmCaption : kUpdaterTitle);
  }
  for (auto* m : row.messages) expected.push_back(m);
  // Compares the whole sequence, so a box too many, too few or out of order fails.
  EXPECT_EQ(shown, expected);

  auto opened = TakeShellOpenLog();
  if (row.opened) {
    EXPECT_EQ(opened, (std::vector<std::string>{RealPath(s.upd) + "/update.txt"}));
  } else {
    EXPECT_TRUE(opened.empty());
  }

  auto after = Listing(named);
  if (named == s.upd) {
    after.erase("MORVANEL_update");
  }
  // Exact equality: besides the right contents, no partial or temporary file may remain after a
  // failure.
  EXPECT_EQ(after, row.after);

  // An installed program stays executable (the new one beside the updater is not); a
  // replaced scenario is writable again.
  struct stat st;
  // In the updater's folder the program is the plain 0644 file written above, so it is left out.
  // Where no program was installed stat fails and the check is skipped.
  if (named != s.upd && ::stat((named + "/" + programName).c_str(), &st) == 0) {
    EXPECT_TRUE(st.st_mode & S_IXUSR);
  }
  if (row.readOnlyScenario && ::stat((named + "/" + scenarioName).c_str(), &st) == 0) {
    EXPECT_TRUE(st.st_mode & S_IWUSR);
  }
}

// Characters a test name may not hold become '_', so row names must still differ after that
// change.
INSTANTIATE_TEST_SUITE_P(Table, UpdaterRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           return n;
                         });

// An added separator is a backslash, even after a path written with '/', but an ending '/' is
// accepted as it is. An empty folder gets none, which leaves the name relative. The last character
// is judged as a CP932 character, not as a byte.
TEST(JoinPath, AddsOneSeparatorUnlessTheLastCharacterIsOne) {
  struct Case {
    const char* folder;
    const char* expected;
  } cases[] = {
      {"", "Morvanel"},
      {"C:\\Games", "C:\\Games\\Morvanel"},
      {"C:\\Games\\", "C:\\Games\\Morvanel"},
      {"/games/", "/games/Morvanel"},
      {"/games", "/games\\Morvanel"},
      {"/games/\x95\x5c", "/games/\x95\x5c\\Morvanel"},     // 表: its trail byte is not a separator
      {"/games/\x95\x5c\\", "/games/\x95\x5c\\Morvanel"},
  };
  for (auto& c : cases) EXPECT_EQ(JoinPath(c.folder, "Morvanel"), c.expected) << c.folder;
}

TEST(CopyFileOver, MissingSourceOrTargetFolderFailsAndLeavesNothing) {
  TempDir tmp;
  WriteFile(tmp.path + "/src", "data");
  EXPECT_FALSE(CopyFileOver(tmp.path + "/none", tmp.path + "/dst"));
  EXPECT_FALSE(CopyFileOver(tmp.path + "/src", tmp.path + "/no/folder/dst"));
  EXPECT_TRUE(CopyFileOver(tmp.path + "/src", tmp.path + "/new"));  // a missing target is created
  // Just the source and the one good copy are left: neither failed call made a target, a temporary
  // file or the absent folder.
  EXPECT_EQ(Listing(tmp.path), (std::map<std::string, std::string>{{"src", "data"}, {"new", "data"}}));
}

// The built program, copied into an update folder and run as a user would start it.
ProgramRun RunUpdater(const std::string& exe, const Folders& s, const std::vector<std::string>& args = {}) {
  // Started in "/", so the program has to find its files by its own path. The two folder variables
  // lead the separate process to this test's registry and lock folders.
  return RunProgram(exe, args, "/",
                    {{"MORVANEL_HEADLESS", "1"}, {"XDG_CONFIG_HOME", s.cfg}, {"XDG_RUNTIME_DIR", s.run}},
                    s.tmp.path);
}

TEST(UpdaterProgram, ReplacesTheInstalledFilesByteForByte) {
  Folders s;
  std::string exe = s.upd + "/MORVANEL_update";
  fs::copy_file(MORVANEL_UPDATE_EXE, exe);
  ::chmod(exe.c_str(), 0755);
  std::string program, scenario;
  // Plain i * 7 would repeat each 256 bytes; the slow second term shifts the pattern, so
  // neighbouring blocks differ and a repeated or skipped one shows. Zero bytes and line ends occur
  // too, which a copy in text form could spoil.
  for (int i = 0; i < 300000; ++i) program.push_back(static_cast<char>(i * 7 + i / 251));
  for (int i = 0; i < 70000; ++i) scenario.push_back(static_cast<char>(i ^ (i >> 8)));
  WriteFile(s.inst + "/Morvanel", kOldProgram, 0755);
  WriteFile(s.inst + "/MORVANEL.SCB", kOldScenario);
  WriteFile(s.upd + "/Morvanel", program);
  WriteFile(s.upd + "/MORVANEL.SCB", scenario);
  WriteFile(s.upd + "/update.txt", kNotes);
  // Set before SetInstPath, which writes the value through this setting in the test's process for
  // the started program to read.
  SetRegistryFolder(s.cfg + "/morvanel");  // where the program finds it under XDG_CONFIG_HOME
  s.SetInstPath(s.inst);

  ProgramRun r = RunUpdater(exe, s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(s.inst + "/Morvanel"), program);
  EXPECT_EQ(ReadFile(s.inst + "/MORVANEL.SCB"), scenario);
  // The two replaced files and nothing else, so no temporary copy is left over.
  EXPECT_EQ(Listing(s.inst).size(), 2u);
  // The boxes' texts arrive in UTF-8; the notes were handed to the opener by absolute path.
  EXPECT_NE(r.err.find("『霧月館』のアップデートを開始します。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("『霧月館』のアップデートが終了しました。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(RealPath(s.upd) + "/update.txt"), std::string::npos) << r.err;

  // While the game holds its lock, the program refuses and says so.
  InstanceLock game;
  SetLockFolder(s.run);
  ASSERT_EQ(game.Create(kMutexName), LockResult::Created);
  // Differs from what is installed by now, so a copy made in spite of the lock would show in the
  // last check.
  WriteFile(s.upd + "/Morvanel", kNewProgram);
  r = RunUpdater(exe, s);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("『霧月館』が起動中です。"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(s.inst + "/Morvanel"), program);
}

// A request for help is answered before anything is looked at or created: no lock, no
// registry file, no change in any folder; any other argument is an ordinary start.
TEST(UpdaterProgram, HelpTouchesNothingAndOtherArgumentsAreIgnored) {
  Folders s;
  std::string exe = s.upd + "/MORVANEL_update";
  fs::copy_file(MORVANEL_UPDATE_EXE, exe);
  ::chmod(exe.c_str(), 0755);
  WriteFile(s.inst + "/Morvanel", kOldProgram, 0755);
  WriteFile(s.upd + "/Morvanel", kNewProgram);
  fs::remove_all(s.run);  // the lock folder would be made again by a start
  const auto before = Listing(s.upd);
  // Help is honoured after an unknown argument too. Neither the configuration folder nor the lock
  // folder exists at this point, so finding one afterwards means that the run created it.
  for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"--bogus", "--help"}}) {
    ProgramRun r = RunUpdater(exe, s, args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_EQ(r.out.rfind("usage: MORVANEL_update\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("InstPath="), std::string::npos);
    EXPECT_NE(r.out.find("MORVANEL_HEADLESS=1"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(s.cfg));
    EXPECT_FALSE(fs::exists(s.run));
    EXPECT_EQ(Listing(s.upd), before);
  }
  // Without a registry value the start ends at the not-installed message, arguments or not.
  fs::create_directories(s.run);
  // An unknown option and the name of a file are both passed over without a usage error: the run
  // ends with the same refusal as a plain start, and the installed program keeps its old contents.
  ProgramRun r = RunUpdater(exe, s, {"--bogus", "update.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("『霧月館』はインストールされていません。"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(s.inst + "/Morvanel"), kOldProgram);
}

}  // namespace
