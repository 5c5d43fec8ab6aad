// DebugManager for the game logic: the console's shared lines and switches.
#include "bindings/BindingSupport.h"
#include "bindings/Bindings.h"
#include "core/DebugManager.h"

using platform::interpreter::ClassBinding;

void BindDebugManager(lua_State* L) {
  ClassBinding<DebugManager>(L, "DebugManager")
      .Field<&DebugManager::DebugInfo>("DebugInfo")
      .Field<&DebugManager::DebugCount>("DebugCount")
      .Field<&DebugManager::errorInfoList>("errorInfoList")
      .Member<&DebugManager::errorInfoWindowRect>("errorInfoWindowRect")
      .Function<&DebugManager::Log>("Log")
      .Function<&DebugManager::Switch>("Switch");
}
