// Application facts and switches: version, platform, folders, network reachability, quit and open-URL,
// frame rate, background running, screen sleep, quality and graphics facts, analytics switches.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace platform::engine {

enum class RuntimePlatform { Desktop, Android, IPhonePlayer };
const char* ToString(RuntimePlatform p) noexcept;

enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };

// The engine's value for a screen that never sleeps.
inline constexpr int kSleepNever = -1;

class Application {
 public:
  std::string version = "1.0";
  RuntimePlatform platform = RuntimePlatform::Desktop;
  std::filesystem::path persistentDataPath;
  std::filesystem::path dataPath;
  // Where a web build's own files are served from (the page's address); empty off the web.
  std::string webServerAddress;
  NetworkReachability internetReachability = NetworkReachability::ReachableViaLocalAreaNetwork;

  int targetFrameRate = -1;  // -1: the platform's default (60 here)
  bool runInBackground = false;
  int sleepTimeout = -2;     // the engine's "system setting"
  float lodBias = 1.0f;
  std::string graphicsDeviceType = "Null";
  int screenWidth = 1387;
  int screenHeight = 640;

  bool analyticsEnabled = true;
  bool analyticsDeviceStatsEnabled = true;
  bool analyticsInitializeOnStartup = true;
  bool analyticsLimitUserTracking = false;
  bool performanceReportingEnabled = true;

  bool IsPlatformMobile() const noexcept {
    return platform == RuntimePlatform::Android || platform == RuntimePlatform::IPhonePlayer;
  }

  // Asks the frame loop to stop after the current frame.
  void Quit() noexcept { quitRequested_ = true; }
  bool QuitRequested() const noexcept { return quitRequested_; }

  // Opens an address with the desktop's opener. The address is passed as one argument, never through a shell.
  void OpenURL(const std::string& url);
  // Replaces the opener (tests, the launcher).
  void SetUrlOpener(std::function<void(const std::string&)> opener) { opener_ = std::move(opener); }

 private:
  bool quitRequested_ = false;
  std::function<void(const std::string&)> opener_;
};

}  // namespace platform::engine
