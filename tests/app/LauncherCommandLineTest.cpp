// The launcher's command line: help, and refusal of bad values before anything starts.
#include <gtest/gtest.h>

#include <fstream>

#include "app/LauncherProcess.h"
#include "support/EngineRig.h"

namespace {

using testing_support::RunLauncher;

// Checks the help text by substring, so its layout and wording can change freely as long as the
// flag names and the time-out status stay in it.
TEST(LauncherCommandLineTest, HelpNamesEveryFlagAndTheExitStatuses) {
  auto run = RunLauncher({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* flag : {"--builtin", "--persistent", "--play-mode", "--design", "--build", "--check-server",
                           "--resource-root", "--web-root", "--platform", "--network", "--pfid", "--chid", "--no-host", "--answer",
                           "--exit-after-enter", "--timeout"}) {
    EXPECT_NE(run.out.find(flag), std::string::npos) << flag;
  }
  EXPECT_NE(run.out.find("4 time-out"), std::string::npos);
}

TEST(LauncherCommandLineTest, BadValuesAreRefusedWithTheFlagNamed) {
  // Each case pairs the arguments with text that standard error must contain. Mostly that is the
  // flag alone; the number cases pin the reason too, so that "inf" (not finite) and "1e999"
  // (beyond a double's range) stay distinct. Web play without a root has to name the flag that is
  // lacking, --web-root.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--play-mode", "custom"}, "--play-mode"},
      {{"--design", "1387"}, "--design"},
      {{"--design", "0x640"}, "--design"},
      {{"--check-server", "ftp://127.0.0.1"}, "--check-server"},
      {{"--resource-root", "http://127.0.0.1/res/"}, "--resource-root"},
      {{"--network", "wifi"}, "--network"},
      {{"--no-host", "--pfid", "x"}, "--no-host"},
      {{"--timeout", "-1"}, "--timeout: must be a number of seconds above 0"},
      {{"--timeout", "0"}, "--timeout: must be a number of seconds above 0"},
      {{"--timeout", "abc"}, "--timeout: \"abc\" is not a number"},
      {{"--timeout", "nan"}, "--timeout: \"nan\" is not a finite number"},
      {{"--timeout", "inf"}, "--timeout: \"inf\" is not a finite number"},
      {{"--timeout", "1e999"}, "--timeout: \"1e999\" is out of range"},
      {{"--exit-after-enter", "nan"}, "--exit-after-enter: \"nan\" is not a finite number"},
      {{"--exit-after-enter", "-1"}, "--exit-after-enter: must be a number of seconds, 0 or more"},
      {{"--builtin", "/nonexistent/folder"}, "--builtin"},
      {{"--play-mode", "web"}, "--web-root"},
      {{"--play-mode", "web", "--web-root", "127.0.0.1/web"}, "--web-root"},
  };
  for (auto& [args, flag] : cases) {
    // A launcher that accepts the bad value and keeps running is killed after 30 s, which gives
    // status -1 and fails the check for 1.
    auto run = RunLauncher(args, {}, 30);
    EXPECT_EQ(run.status, 1) << flag;
    EXPECT_NE(run.err.find(flag), std::string::npos) << run.err;
    EXPECT_LT(run.err.size(), 300u) << "one short line: " << run.err;
    // This looks for an absence, so it has to match the start-up log line exactly, its three
    // spaces included; if that line is reworded, the check passes without testing anything.
    EXPECT_EQ(run.err.find("GameLanch   awake"), std::string::npos) << "nothing started for " << flag;
  }
}

// The cache lives in the data folder: one that cannot be written is refused before the road starts, with
// the folder and the system's reason. These folders are out of reach even for root.
TEST(LauncherCommandLineTest, APersistentFolderThatCannotBeWrittenIsRefusedWithTheReason) {
  testing_support::TempDir dir;
  std::ofstream(dir.Path() / "file") << "x";
  struct Case {
    std::string folder;
    std::string says;
  };
  // "file" is a regular file, so no folder can be made beneath it, whatever rights the user has.
  std::vector<Case> cases{{(dir.Path() / "file" / "data").string(), "cannot make the persistent data folder"}};
  // Added only where /sys exists. The expected text stops at the colon, before the system's
  // reason, whose wording is left open.
  if (std::filesystem::is_directory("/sys")) cases.push_back({"/sys", "cannot write in the persistent data folder \"/sys\": "});
  for (auto& c : cases) {
    // The time-out bounds a launcher that wrongly gets past the folder check; it would then end
    // with the time-out status 4 instead of 1.
    auto run = RunLauncher({"--persistent", c.folder, "--check-server", "http://127.0.0.1:9", "--timeout", "5"}, {}, 30);
    EXPECT_EQ(run.status, 1) << c.folder << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("GameLanch   awake"), std::string::npos) << "nothing started for " << c.folder;
  }
}

}  // namespace
