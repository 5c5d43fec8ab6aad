// The launcher application: plays the installed application on this machine. Sets the engine up with the
// built-in resources and a persistent data folder, answers for the host activity, creates the first scene's
// launcher and runs frames until the application quits, the game has been entered and shown for a while,
// the road fails, or time runs out.
#pragma once
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "platform/assets/Parameters.h"
#include "platform/engine/Application.h"

namespace app {

enum class BuildKind { Release, Debug, Test };
enum class Answer { Ask, Confirm, Cancel };

struct LauncherOptions {
  std::filesystem::path builtin;
  std::filesystem::path persistent;
  platform::assets::PlayMode playMode = platform::assets::PlayMode::Host;
  int designWidth = 1387;
  int designHeight = 640;
  BuildKind build = BuildKind::Release;
  std::string checkServer;   // empty: the build kind's
  std::string resourceRoot;  // empty: the default root
  std::string webRoot;       // web play: where the web build's packages are served, <webRoot>/<package>/
  platform::engine::RuntimePlatform platform = platform::engine::RuntimePlatform::Android;
  platform::engine::NetworkReachability network = platform::engine::NetworkReachability::ReachableViaLocalAreaNetwork;
  std::string pfid = "local";
  std::string chid = "1";
  bool noHost = false;
  Answer answer = Answer::Ask;
  std::optional<double> exitAfterEnter;  // seconds after "GameApp" appeared
  std::optional<double> timeout;         // seconds of real time
  std::string version = "1.0";           // the application's version

  // Where the terminal view and the log lines go (null: nowhere), and whether frames keep the target rate
  // (off for measurements: frames run back to back).
  std::ostream* view = &std::cout;
  std::ostream* log = &std::cerr;
  bool paced = true;
};

// What a run took to enter the game, counted from the first frame.
struct LaunchReport {
  bool entered = false;
  std::int64_t frames = 0;
  double seconds = 0;
};

// Exit statuses.
inline constexpr int kExitEntered = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitQuit = 2;
inline constexpr int kExitRoadFailed = 3;
inline constexpr int kExitTimeout = 4;

// The user's data folder for the application: $XDG_DATA_HOME/launcher, else ~/.local/share/launcher.
std::filesystem::path DefaultPersistentFolder();

// Runs the application; returns the exit status. The data folder is the built-in folder's parent: the
// editor simulation reads the package sources from its Content/ folder.
int RunLauncher(const LauncherOptions& options, LaunchReport* report = nullptr);

}  // namespace app
