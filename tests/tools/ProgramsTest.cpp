// The command lines of the programs in tools/cli, every program against one table: the help
// on stdout with exit 0, an unknown option refused with the usage on stderr and exit 2, and
// in neither case a file written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/Program.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The built programs, "path|path|...", as the build passes them in.
std::vector<std::string> Programs() {
  std::vector<std::string> paths;
  std::string all = MORVANEL_CLI_PROGRAMS;
  // Cuts at each '|' and skips empty pieces; the last piece needs no bar after it. "a||b" gives
  // "a" from 0 to 1, nothing at 2, then "b" from 3 to the end, and start becomes 5, past the size
  // of 4, which ends the loop.
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('|', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) paths.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// What each program's help must say that it makes.
const std::map<std::string, std::string> kMakes = {
    {"cursorwrite", "five cursor resources"},
    {"formwrite", "pictures the game's forms carry"},
    {"moviewrite", "320x240 pixels at 30 frames a second"},
    {"samplewrite", "data set of the sample game"},
    {"scbwrite", "compiled scenario file"},
    {"wsmwrite", "four looping tracks"},
};

enum class Answer { Help, UsageError };

struct Row {
  const char* name;
  std::vector<std::string> args;
  Answer answer;
  // A usage-error row must set this: an empty text is found in whatever the program prints, so the
  // check would prove nothing. Help rows do not read it.
  const char* errorSays = "";  // for a usage error, besides the usage line
};

// Help wins wherever it stands, even after an unknown option, while an unknown option is refused
// before or after operands. The error must quote the option as typed.
const Row kRows[] = {
    {"help", {"--help"}, Answer::Help},
    {"short help", {"-h"}, Answer::Help},
    {"help beside an operand", {"out.file", "--help"}, Answer::Help},
    {"help after an unknown option", {"--bogus", "-h"}, Answer::Help},
    {"unknown long option", {"--bogus"}, Answer::UsageError, "unknown option '--bogus'"},
    {"unknown short option before an operand", {"-x", "out.file"}, Answer::UsageError, "unknown option '-x'"},
    {"unknown option after operands", {"in.file", "out.file", "--force"}, Answer::UsageError,
     "unknown option '--force'"},
    {"no arguments", {}, Answer::UsageError, "expects"},
};

std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

class ToolProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolProgram, AnswersHelpAndRefusesUnknownOptions) {
  const std::string exe = GetParam();
  const std::string name = Name(exe);
  // Stops here for a program without an entry, since kMakes.at below would throw.
  ASSERT_TRUE(kMakes.count(name)) << "say in kMakes what " << name << "'s help tells that it makes";
  const std::string usage = "usage: " + name + " ";
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    // The program runs in a subfolder of its own, so whatever else lands in tmp.path does not
    // count when the folder is checked for written files.
    const std::string work = tmp.path + "/work";
    fs::create_directory(work);
    ProgramRun r = RunProgram(exe, row.args, work, {{"MORVANEL_HEADLESS", "1"}}, tmp.path);
    if (row.answer == Answer::Help) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      // rfind with position 0 can match at the very start and nowhere else, so this asks whether
      // the output begins with the usage line.
      EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
      EXPECT_NE(r.out.find(kMakes.at(name)), std::string::npos) << r.out;
      const size_t example = r.out.find("\nExample:\n");
      EXPECT_NE(example, std::string::npos) << r.out;
      // The search starts at the heading, so the usage line cannot pass for the example. Without a
      // heading, example is npos and this check fails too.
      EXPECT_NE(r.out.find("\n  " + name + " ", example), std::string::npos) << "an example that runs it";
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(usage), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(row.errorSays), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(work)) << "a file was written";
  }
}

// The test framework takes letters, digits and underscores in a test name, so other characters of
// the file name become '_'; two programs must not end up with the same name.
INSTANTIATE_TEST_SUITE_P(Cli, ToolProgram, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n;
                           for (char c : Name(info.param)) n.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
                           return n;
                         });

TEST(ToolProgram, EveryProgramOfTheBuildIsInTheTable) {
  std::vector<std::string> names;
  for (auto& p : Programs()) names.push_back(Name(p));
  // The names in kMakes are distinct, so equal counts together with each of them found leave no
  // room for an extra or repeated program.
  EXPECT_EQ(names.size(), kMakes.size());
  for (auto& [name, makes] : kMakes)
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is not built";
}

// After "--" a name that looks like an option is a file name.
TEST(ToolProgram, DoubleDashEndsTheOptions) {
  std::string wsmwrite;
  for (auto& p : Programs())
    if (Name(p) == "wsmwrite") wsmwrite = p;
  ASSERT_FALSE(wsmwrite.empty());
  TempDir tmp;
  // The file named "--help" must appear in the working folder with real output in it; the size
  // limit tells it from an empty or barely begun file.
  ProgramRun r = RunProgram(wsmwrite, {"--", "--help"}, tmp.path, {}, tmp.path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(fs::exists(tmp.path + "/--help"));
  EXPECT_GT(fs::file_size(tmp.path + "/--help"), 1000000u);
}

}  // namespace
