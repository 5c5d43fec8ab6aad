#include "core/D.h"

#include "core/DebugManager.h"

using platform::engine::Engine;
using platform::engine::LogType;

void D::WriteLog(LogType type, const std::string& text) {
  auto& engine = Engine::Current();
  if (engine.App().IsPlatformMobile()) {
    DebugManager::Log(text);
  } else {
    engine.GetLog().Write(type, text);
  }
}

void D::WriteError(const std::string& text) {
  auto& engine = Engine::Current();
  if (AOTConst::debugMode && engine.App().IsPlatformMobile()) DebugManager::Log(text);
  engine.GetLog().Error(text);
}
