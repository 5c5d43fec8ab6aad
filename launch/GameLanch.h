// The entry component: sets the engine up and puts the resident managers on its own object when it is
// created, starts the start-up road before its first frame, and stays resident to serve the game logic
// (debug switch, the UI toolkit's resource loader, the flags the version check sets). Main thread.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/BehaviourSingleton.h"
#include "platform/assets/AssetType.h"
#include "platform/assets/Parameters.h"
#include "platform/engine/Object.h"
#include "platform/tasks/Task.h"

namespace platform::ui {
class UIPackage;
enum class DestroyMethod : int;
}  // namespace platform::ui

class GameLanch : public BehaviourSingleton<GameLanch> {
 public:
  // The play mode the build is made for; handed to ReskoHotUpdate and read again by the road's decision.
  platform::assets::PlayMode PlayMode = platform::assets::PlayMode::EditorSimulation;
  // The update window's interface package, added by the road and held for the rest of the run.
  platform::ui::UIPackage* uiUpdatePkg = nullptr;
  // Set by the version check: the reply's state was 0.
  static inline bool isIosCheck = false;
  // Set by the version check to the reply's update flag; the road downloads only when it is true.
  static inline bool isOpenUpdate = false;
  int defaultWidth = 1387;
  int defaultHeight = 640;

  GameLanch() = default;

  // Engine set-up and the resident managers, in order; runs its steps on a duplicate too.
  void OnCreate() override;
  // Turns debug mode on with its two overlays; acts once, and never in a debug build.
  void ShowDebug();
  // The UI toolkit's resource loader: loads `name` uncached (null: the empty location) and tells the toolkit
  // neither to destroy nor to unload it; the asset stays loaded for the rest of the run. Null on failure.
  platform::engine::Ref<platform::engine::Object> LoadFunc(const char* name, const std::string& extension,
                                                           const platform::assets::AssetType& type,
                                                           platform::ui::DestroyMethod& method);

  // The text of "gray.txt" in the persistent data folder; "0" when the file is absent, empty or unreadable (an
  // unreadable one is also the Safe read's error line).
  static std::string GetGrayVersion();
  // Writes `version` as the whole of "gray.txt", through FileHelp's Safe write (a failure is its log line).
  static void WriteGrayVersionTxt(const std::string& version);

 private:
  friend struct platform::engine::Hooks;
  friend class GameLanchCheckTest;  // drives the version check on its own

  void OnFirstFrame();
  platform::tasks::Task<void> GameStart();
  platform::tasks::Task<void> CheckAndDownload();
  // Default font name and the two interface fonts.
  void InitUI();
  // The check request, repeated every 3 s until a reply has been handled; sets the flags and the root.
  platform::tasks::Task<void> SendPostRequest();
};

// The resource version folder that the check server's version.txt names: its text without an editor's
// byte-order mark and the white space around it; empty when it names none.
std::string_view VersionFolderName(std::string_view versionText);
