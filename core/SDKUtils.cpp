#include "core/SDKUtils.h"

#include "LauncherSettings.h"
#include "core/AOTConst.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Errors.h"

void SDKUtils::GetJo() {
  if (jo) return;
  try {
    jo = platform::host::Bridge::GetStaticObject(platform::host::kPlayerClass, "currentActivity");
  } catch (const platform::host::HostError&) {
    platform::engine::Engine::Current().GetLog().Plain("GetJo:null");
  }
}

std::string SDKUtils::CallHost(const std::string& method, const std::vector<std::string>& args) {
  GetJo();
  if (!jo) throw platform::engine::NullReferenceError();
  return jo->CallString(method, args);
}

std::string SDKUtils::GetPfid() {
  if (AOTConst::testApk) return "71bqr";
  if (AOTConst::debugMode) return "tovex";
  return CallHost("GetPfid", {});
}

std::string SDKUtils::GetChid() {
  if (AOTConst::debugMode) return "1";
  return CallHost("GetChid", {});
}

std::string SDKUtils::GetMyConfig(const std::string& xmlName, const std::string& name) {
  if (AOTConst::debugMode) return std::string(settings::kSdkConfigServer);
  return CallHost("GetMyConfig", {xmlName, name});
}

std::string SDKUtils::GetPostWeb() { return std::string(settings::kReleaseCheckServer); }
