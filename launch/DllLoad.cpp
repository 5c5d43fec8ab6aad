/*
 * Fetches the hot assembly and the AOT metadata one after another as text assets, then feeds them
 * to the interpreter and instantiates the start object. LoadAOTandStartGame starts the routine,
 * whose last step calls StartGame. The two halves meet in s_assetDatas, so StartGame may run only
 * once the routine has stored the bytes of every name.
 */
#include "launch/DllLoad.h"

#include "core/AOTConst.h"
#include "core/D.h"
#include "launch/UIUpdate.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/Errors.h"
#include "platform/engine/GameObjectTemplate.h"
#include "platform/engine/TextAsset.h"
#include "platform/interpreter/Interpreter.h"
#include "resources/GroupName.h"
#include "resources/ResMgr.h"

using platform::assets::AssetSystem;
using platform::engine::NullReferenceError;
using platform::interpreter::Interpreter;

void DllLoad::OnCreate() { BehaviourSingleton<DllLoad>::OnCreate(); }

void DllLoad::LoadAOTandStartGame() {
  StartRoutine(LoadDllAssets([this] { StartGame(); }));
}

platform::tasks::Routine DllLoad::LoadDllAssets(std::function<void()> onDownloadComplete) {
  UIUpdate::Instance().SetProgress(UIUpdate::ProgressLoadingType::Simple, UIUpdate::desLoadAOT, 0, 0, true);
  std::vector<std::string> names{AOTConst::hotdllName};
  const auto& meta = AOTConst::AOTMetaAssemblyNames();
  names.insert(names.end(), meta.begin(), meta.end());
  for (const auto& name : names) {
    const std::string location = GetDllPath(name);
    auto handle = AssetSystem::LoadAssetAsync<platform::engine::TextAsset>(location, 0);
    if (!handle) throw NullReferenceError("The package gave no handle for " + location + ".");
    // The routine resumes here when the load is over; a failed one shows as a null text asset
    // below and ends the routine before StartGame.
    co_yield handle;
    auto text = handle->GetAssetObject<platform::engine::TextAsset>();
    if (!text) throw NullReferenceError("There is no text asset at " + location + ".");
    // Copied out before the release, because afterwards nothing here keeps the asset loaded.
    std::vector<std::uint8_t> bytes = text->Bytes();
    handle->Release();
    D::LogError("dll:" + name + "  size:" + std::to_string(bytes.size()));
    s_assetDatas[name] = std::move(bytes);
  }
  onDownloadComplete();
}

// Also serves the start object, not just assemblies: asset "a" gives the group's name followed by
// "_a".
std::string DllLoad::GetDllPath(const std::string& asset) {
  std::string location = ToString(GroupName::HotGroup) + "_" + asset;
  D::LogError("GetDllPath:" + location);
  return location;
}

void DllLoad::StartGame() {
  LoadMetadataForAOTAssemblies();
  Interpreter::LoadAssembly(GetAssetData(AOTConst::hotdllName), AOTConst::hotdllName);
  EnterGame();
}

void DllLoad::LoadMetadataForAOTAssemblies() {
  for (const auto& name : AOTConst::AOTMetaAssemblyNames()) {
    // A failing result is only logged and the start goes on, whereas a name without stored bytes
    // throws.
    auto ret = Interpreter::LoadMetadataForAOTAssembly(GetAssetData(name), platform::interpreter::MetadataMode::SuperSet);
    D::Log("LoadMetadataForAOTAssembly:" + name + ". ret:" + platform::interpreter::ToString(ret));
  }
}

void DllLoad::EnterGame() {
  auto handle = AssetSystem::LoadAssetSync<platform::engine::GameObjectTemplate>(GetDllPath(AOTConst::startGo));
  if (!handle) throw NullReferenceError("The package gave no handle for the start object " + AOTConst::startGo + ".");
  // On a repeated entry the earlier handle is moved aside, since overwriting it would drop the
  // hold on it.
  if (goHandle) earlierHandles_.push_back(std::move(goHandle));
  goHandle = std::move(handle);
  D::LogError(goHandle->AssetObject() ? "goHandle.AssetObject   OK" : "goHandle.AssetObject==null");
  D::LogError("EnterGame");
  platform::engine::GameObject* startPrefab = goHandle->InstantiateSync();
  D::LogError(startPrefab ? "startPrefab  ok" : "startPrefab null");
  if (!startPrefab) throw NullReferenceError("The start object " + AOTConst::startGo + " could not be instantiated.");
  startPrefab->SetName("GameApp");
  ResMgr& resMgr = ResMgr::Instance();
  resMgr.UnloadAssetHandle(GetDllPath(AOTConst::startGo));
}

// Uses find because operator[] would quietly add an empty entry for an unknown name. The reference
// points into the stored bytes, with no copy made.
std::vector<std::uint8_t>& DllLoad::GetAssetData(const std::string& dllName) {
  auto it = s_assetDatas.find(dllName);
  if (it == s_assetDatas.end()) throw platform::engine::KeyNotFoundError(dllName);
  return it->second;
}
