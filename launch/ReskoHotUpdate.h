// The asset-package update driver: initialises "DefaultPackage" for its play mode, requests its version and
// updates its manifest; downloads what the manifest needs (asking first off Wi-Fi) and clears unused bundles.
// Main thread.
#pragma once
#include <optional>
#include <string>

#include "LauncherSettings.h"
#include "core/Singleton.h"
#include "platform/assets/Parameters.h"

class ReskoHotUpdate : public Singleton<ReskoHotUpdate> {
 public:
  // The version the last successful version request reported; UpdateManifest updates to it. Null until then.
  static inline std::optional<std::string> newPackageVersion;
  // For the game logic; the system neither reads nor writes it.
  static inline std::optional<std::string> localVersion;
  // The resource version file's text, stored by the version check.
  static inline std::optional<std::string> remoteVersion;
  // The resource root (a whole base address, no slash at the end); written by the version check.
  static inline std::string hostServerIP = std::string(settings::kTestResourceRoot);
  // Written by Init and, when the check turns updating off, set to offline by the version check.
  static inline platform::assets::PlayMode PlayMode = platform::assets::PlayMode::EditorSimulation;

  ReskoHotUpdate() = default;
};
