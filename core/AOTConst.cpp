/*
 * Reads the version text, picks the check server and reports the network state, mostly by asking
 * the running engine. The build switches and server addresses are mutable statics of the class,
 * read afresh on each call, so a change made at start-up affects later calls.
 */
#include "core/AOTConst.h"

#include "LauncherSettings.h"
#include "core/D.h"
#include "platform/engine/Engine.h"
#include "platform/engine/TextAsset.h"

using platform::engine::Engine;
using platform::engine::NetworkReachability;

std::string AOTConst::GetVersion() {
  // TryCurrent lets gameVersion be read before an engine exists. Lazy then keeps the "1.0" until a
  // value is assigned.
  Engine* engine = Engine::TryCurrent();
  if (!engine) return "1.0";
  auto asset = engine->Builtin().Load<platform::engine::TextAsset>("gameVersion");
  if (!asset) return "1.0";
  return asset->Text();
}

std::string AOTConst::postWeb() {
  // testApk is tested first, so it wins over debugMode when both are set.
  if (testApk) {
    D::LogError("get postWeb:" + testCheckServer);
    return testCheckServer;
  }
  if (debugMode) {
    D::LogError("get postWeb:" + PostServerPath());
    return PostServerPath();
  }
  D::LogError("get postWeb:" + releaseCheckServer);
  return releaseCheckServer;
}

std::string AOTConst::PostServerPath() {
  // An unset preference counts as 0 and gives the debug server; a value such as 2 gives the
  // release server.
  switch (Engine::Current().Prefs().GetInt("isLocalServer", 0)) {
    case 0: return debugCheckServer;
    case 1: return testCheckServer;
    default: return releaseCheckServer;
  }
}

std::vector<std::string>& AOTConst::AOTMetaAssemblyNames() {
  static std::vector<std::string> names{
      std::string(settings::kMetaAssemblyCore),
      std::string(settings::kMetaAssemblySystem),
      std::string(settings::kMetaAssemblySystemCore),
      std::string(settings::kMetaAssemblyTasks),
  };
  return names;
}

bool AOTConst::NetAvailable() {
  return Engine::Current().App().internetReachability != NetworkReachability::NotReachable;
}

bool AOTConst::IsWifi() {
  return Engine::Current().App().internetReachability == NetworkReachability::ReachableViaLocalAreaNetwork;
}
