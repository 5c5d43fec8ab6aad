// GameLanch for the game logic: the launcher component's settings, the version check's flags, the debug
// switch and the gray-version file.
#include "bindings/BindingSupport.h"
#include "bindings/Bindings.h"
#include "launch/GameLanch.h"

using platform::interpreter::ClassBinding;

void BindGameLanch(lua_State* L) {
  ClassBinding<GameLanch>(L, "GameLanch")
      .Property<&GameLanch::Instance>("Instance")
      .Field<&GameLanch::isIosCheck>("isIosCheck")
      .Field<&GameLanch::isOpenUpdate>("isOpenUpdate")
      .Member<&GameLanch::PlayMode>("PlayMode")
      .Member<&GameLanch::defaultWidth>("defaultWidth")
      .Member<&GameLanch::defaultHeight>("defaultHeight")
      .Method<&GameLanch::ShowDebug>("ShowDebug")
      .Function<&GameLanch::GetGrayVersion>("GetGrayVersion")
      .Function<&GameLanch::WriteGrayVersionTxt>("WriteGrayVersionTxt");
}
