// SDKUtils for the game logic.
#include "bindings/Bindings.h"
#include "core/SDKUtils.h"
#include "platform/interpreter/Binding.h"

using platform::interpreter::ClassBinding;

// The four getters are registered with Function, not Method, so the game logic calls them on the
// class itself and needs no instance.
void BindSDKUtils(lua_State* L) {
  ClassBinding<SDKUtils>(L, "SDKUtils")
      .Field<&SDKUtils::IOSCfgKey>("IOSCfgKey")
      .Function<&SDKUtils::GetPfid>("GetPfid")
      .Function<&SDKUtils::GetChid>("GetChid")
      .Function<&SDKUtils::GetMyConfig>("GetMyConfig")
      .Function<&SDKUtils::GetPostWeb>("GetPostWeb");
}
