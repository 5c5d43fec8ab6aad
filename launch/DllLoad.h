// The game-logic loader: reads the game-logic assembly and the metadata assemblies out of the default
// package one after the other (a frame-stepped routine on this component), supplements the metadata of the
// precompiled assemblies, loads the game logic into the interpreter and enters the game by instantiating the
// start object as "GameApp". Keeps the assembly bytes and the start object's handle for the rest of the run.
// Main thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/BehaviourSingleton.h"
#include "platform/assets/AssetHandle.h"
#include "platform/tasks/Routine.h"

class DllLoad : public BehaviourSingleton<DllLoad> {
 public:
  DllLoad() = default;
  void OnCreate() override;

  // Starts the loader routine with StartGame as its completion and returns after its first step (the step
  // text shown, the first load started). A failure ends the routine: it goes to the engine's error log as
  // an exception and the update window keeps its text.
  void LoadAOTandStartGame();
  // Instantiates the start object template (location from AOTConst::startGo) as "GameApp", then asks ResMgr
  // to release that location. Throws NullReferenceError when the package gives no handle or no instance.
  void EnterGame();
  // The bytes stored under `dllName`: the stored array itself, so changes are seen by later callers.
  // Throws KeyNotFoundError for a name that was never loaded.
  std::vector<std::uint8_t>& GetAssetData(const std::string& dllName);

  // Drops the stored bytes: for tests, each of which starts with none loaded.
  static void ResetForTests() { s_assetDatas.clear(); }

 private:
  platform::tasks::Routine LoadDllAssets(std::function<void()> onDownloadComplete);
  // HotGroup_ + `asset`; writes "GetDllPath:" and the location.
  std::string GetDllPath(const std::string& asset);
  void StartGame();
  void LoadMetadataForAOTAssemblies();

  // By file name; never cleared, and kept for the process so that views of it handed out stay valid.
  static inline std::map<std::string, std::vector<std::uint8_t>> s_assetDatas;
  std::shared_ptr<platform::assets::AssetHandle> goHandle;
  // Earlier start object handles, still held: a new EnterGame replaces goHandle without releasing.
  std::vector<std::shared_ptr<platform::assets::AssetHandle>> earlierHandles_;
};
