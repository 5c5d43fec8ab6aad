// DllLoad for the game logic. GetAssetData gives a byte array that reads and writes the stored bytes.
#include "bindings/Bindings.h"
#include "launch/DllLoad.h"
#include "platform/interpreter/Binding.h"

using platform::interpreter::ClassBinding;

void BindDllLoad(lua_State* L) {
  ClassBinding<DllLoad>(L, "DllLoad")
      .Property<&DllLoad::Instance>("Instance")
      .Method<&DllLoad::LoadAOTandStartGame>("LoadAOTandStartGame")
      .Method<&DllLoad::EnterGame>("EnterGame")
      .Method<&DllLoad::GetAssetData>("GetAssetData");
}
