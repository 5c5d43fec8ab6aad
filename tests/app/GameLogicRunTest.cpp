// The launcher around the game logic it enters: game logic that never returns still ends at the deadline of
// --timeout or --exit-after-enter with the flag's status, naming what runs; a hook's error reaches standard
// error with its traceback; a message the game logic opens and the player quits from gives status 2.
#include <gtest/gtest.h>

#include <fstream>

#include "app/LauncherProcess.h"
#include "support/EngineRig.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LauncherResult;

// The sample's built-in resources with its package sources beside them, as editor play reads them, the
// game logic replaced by `chunk`. A debug build: no check server.
LauncherResult RunGame(const std::string& chunk, std::vector<std::string> extra) {
  testing_support::TempDir dir;
  fs::copy(testing_support::SampleBuiltin(), dir.Path() / "builtin", fs::copy_options::recursive);
  const fs::path package = dir.Path() / "Content" / "DefaultPackage";
  fs::create_directories(package.parent_path());
  fs::copy(testing_support::SampleBuiltin().parent_path() / "Content" / "DefaultPackage", package,
           fs::copy_options::recursive);
  std::ofstream(package / "GameLogic.dll.bytes", std::ios::binary | std::ios::trunc) << chunk;
  std::vector<std::string> args{"--builtin", (dir.Path() / "builtin").string(), "--persistent",
                                (dir.Path() / "persistent").string(), "--play-mode", "editor", "--build", "debug"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto run = testing_support::RunLauncher(args, {}, 60);
  if (::testing::Test::HasFailure() || std::getenv("TEST_LOG_TO_STDERR")) std::cerr << run.err;
  return run;
}

std::string Stuck(const std::string& what) {
  return "launcher: the game logic's " + what + " has not returned 1 s past the deadline: ending at once, without "
         "shutting down";
}

TEST(GameLogicRunTest, GameLogicThatNeverReturnsEndsAtTheDeadlineWithTheFlagsStatusNamingWhatRuns) {
  struct Case {
    std::string chunk;
    std::vector<std::string> flags;
    int status;
    std::string line;
    std::string what;
  };
  const auto game = [](const std::string& body) {
    return "local GameApp = {}\n" + body + "\nRegisterComponent('GameApp', GameApp)\n";
  };
  const std::vector<Case> cases{
      {"while true do end", {"--timeout", "3"}, 4, "launcher: gave up after 3 s", "chunk GameLogic.dll.bytes"},
      {game("function GameApp:OnCreate() while true do end end"), {"--timeout", "3"}, 4, "launcher: gave up after 3 s",
       "GameApp.OnCreate"},
      {game("function GameApp:OnFrame() while true do end end"), {"--timeout", "60", "--exit-after-enter", "0.5"}, 0,
       "launcher: quitting 0.5 s after the game was entered", "GameApp.OnFrame"},
      {game("function GameApp:OnFirstFrame()\n  TimeMgr.Instance:Repeat(function() while true do end end, 0, 0.1, 0)\nend"),
       {"--timeout", "60", "--exit-after-enter", "0.5"}, 0, "launcher: quitting 0.5 s after the game was entered",
       "function at GameLogic.dll.bytes:3"},
  };
  for (const Case& c : cases) {
    auto run = RunGame(c.chunk, c.flags);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    EXPECT_TRUE(run.InOrder({c.line, Stuck(c.what)})) << c.what << "\n" << run.err;
  }
}

TEST(GameLogicRunTest, AHooksErrorReachesStandardErrorWithItsTraceback) {
  auto run = RunGame("local GameApp = {}\nfunction GameApp:OnFirstFrame() error('broke') end\n"
                     "RegisterComponent('GameApp', GameApp)\n",
                     {"--timeout", "60", "--exit-after-enter", "0.2"});
  EXPECT_EQ(run.status, 0);
  const int at = run.Find("ScriptError: GameApp.OnFirstFrame: GameLogic.dll.bytes:2: broke", 0, "Exception");
  ASSERT_GE(at, 0) << run.err;
  ASSERT_LT(at + 2, static_cast<int>(run.lines.size()));
  EXPECT_EQ(run.lines[at + 1].text, "stack traceback:");
  EXPECT_EQ(run.lines[at + 2].text.rfind("\t[C]: in ", 0), 0u) << run.lines[at + 2].text;
}

// The exit status says how the run ended: a quit from a message is 2 also after the game was entered.
TEST(GameLogicRunTest, QuittingFromAMessageAfterTheGameWasEnteredExitsWithTwo) {
  auto run = RunGame("local GameApp = {}\nfunction GameApp:OnFirstFrame() UIUpdate.Instance:ShowExit('bye') end\n"
                     "RegisterComponent('GameApp', GameApp)\n",
                     {"--timeout", "60", "--answer", "cancel"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.InOrder({"EnterGame", "launcher: answering the message: cancel"})) << run.err;
}

}  // namespace
