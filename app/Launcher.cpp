#include "app/Launcher.h"

#include <cstdlib>
#include <iostream>

#include "bindings/Bindings.h"
#include "core/AOTConst.h"
#include "launch/GameLanch.h"
#include "launch/ReskoHotUpdate.h"
#include "platform/engine/Engine.h"
#include "platform/host/HostBridge.h"

namespace app {

namespace fs = std::filesystem;
using platform::engine::Engine;

fs::path DefaultPersistentFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "launcher";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share" / "launcher";
  return fs::temp_directory_path() / "launcher";
}

namespace {

// The host activity answers the platform and channel identifiers it was given; it has no SDK configuration.
std::unique_ptr<platform::host::Host> MakeHost(const LauncherOptions& options) {
  auto host = std::make_unique<platform::host::LocalHost>();
  auto activity = std::make_shared<platform::host::LocalObject>();
  activity->On("GetPfid", [pfid = options.pfid](const auto&) { return pfid; });
  activity->On("GetChid", [chid = options.chid](const auto&) { return chid; });
  activity->On("GetMyConfig", [](const auto&) { return std::string(); });
  host->Class(platform::host::kPlayerClass).SetStatic("currentActivity", activity);
  return host;
}

bool GameEntered(const Engine& engine) {
  for (auto& object : engine.Objects()) {
    if (!object->IsBeingDestroyed() && object->Name() == "GameApp") return true;
  }
  return false;
}

}  // namespace

int RunLauncher(const LauncherOptions& options) {
  std::error_code ec;
  fs::create_directories(options.persistent, ec);
  if (ec) {
    std::cerr << "launcher: cannot make the persistent data folder " << options.persistent << ": " << ec.message()
              << "\n";
    return kExitUsage;
  }

  AOTConst::debugMode = options.build == BuildKind::Debug;
  AOTConst::testApk = options.build == BuildKind::Test;
  if (!options.checkServer.empty()) {
    switch (options.build) {
      case BuildKind::Release: AOTConst::releaseCheckServer = options.checkServer; break;
      case BuildKind::Debug: AOTConst::debugCheckServer = options.checkServer; break;
      case BuildKind::Test: AOTConst::testCheckServer = options.checkServer; break;
    }
  }
  if (!options.resourceRoot.empty()) ReskoHotUpdate::hostServerIP = options.resourceRoot;
  platform::host::Bridge::SetHost(options.noHost ? nullptr : MakeHost(options));

  platform::engine::EngineConfig config;
  config.builtinResources = options.builtin;
  config.persistentDataPath = options.persistent;
  config.dataPath = options.builtin.parent_path();
  config.version = options.version;
  config.platform = options.platform;
  config.logStream = &std::cerr;
  Engine engine(config);
  // The services the downloaded game logic reaches, ready before the road loads it.
  Bindings::Install();
  engine.App().internetReachability = options.network;

  // The road runs as tasks that nobody awaits: a failure that reaches the scheduler ends it.
  bool roadFailed = false;
  engine.Tasks().SetFailureSink([&engine, &roadFailed](std::exception_ptr error) {
    engine.GetLog().Exception(error);
    roadFailed = true;
  });
  // Routines on components report their failures as exception lines.
  engine.GetLog().Subscribe([&roadFailed](const std::string&, const std::string&, platform::engine::LogType type) {
    if (type == platform::engine::LogType::Exception) roadFailed = true;
  });

  // The first scene: one object with the launcher, set as the sample scene sets it.
  auto& launcherObject = engine.CreateGameObject("GameLanch");
  auto& launcher = launcherObject.AddComponent<GameLanch>();
  launcher.PlayMode = options.playMode;
  launcher.defaultWidth = options.designWidth;
  launcher.defaultHeight = options.designHeight;

  int status = kExitQuit;
  std::optional<double> enteredAt;
  engine.AddService(platform::engine::FramePhase::Assets, [&] {
    const double now = engine.GetTime().RealtimeSinceStartup();
    if (!enteredAt && GameEntered(engine)) {
      enteredAt = now;
      std::cerr << "launcher: entered the game" << std::endl;
    }
    if (enteredAt) {
      if (options.exitAfterEnter && now - *enteredAt >= *options.exitAfterEnter) {
        status = kExitEntered;
        engine.App().Quit();
      }
      return;
    }
    if (roadFailed) {
      std::cerr << "launcher: the start-up road ended by an exception" << std::endl;
      status = kExitRoadFailed;
      engine.App().Quit();
    } else if (options.timeout && now >= *options.timeout) {
      std::cerr << "launcher: gave up after " << *options.timeout << " s" << std::endl;
      status = kExitTimeout;
      engine.App().Quit();
    }
  });

  engine.Run();
  if (enteredAt && status == kExitQuit) status = kExitEntered;  // quit after the game was entered
  platform::host::Bridge::SetHost(nullptr);
  return status;
}

}  // namespace app
