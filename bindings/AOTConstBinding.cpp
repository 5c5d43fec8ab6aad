// AOTConst for the game logic. AOTMetaAssemblyNames reads as a table of the list's entries; assigning a
// table replaces the entries of the same list.
#include "bindings/Bindings.h"
#include "core/AOTConst.h"
#include "platform/interpreter/Binding.h"

using platform::interpreter::ClassBinding;

void BindAOTConst(lua_State* L) {
  ClassBinding<AOTConst>(L, "AOTConst")
      .Property<[] { return AOTConst::gameVersion.Get(); }, [](std::string v) { AOTConst::gameVersion = std::move(v); }>(
          "gameVersion")
      .Field<&AOTConst::debugMode>("debugMode")
      .Field<&AOTConst::testApk>("testApk")
      .Field<&AOTConst::hotdllName>("hotdllName")
      .Field<&AOTConst::startGo>("startGo")
      .Field<&AOTConst::strSplit>("strSplit")
      .Field<&AOTConst::releaseCheckServer>("releaseCheckServer")
      .Field<&AOTConst::testCheckServer>("testCheckServer")
      .Field<&AOTConst::debugCheckServer>("debugCheckServer")
      .Property<[] { return AOTConst::postWeb(); }>("postWeb")
      .Function<&AOTConst::PostServerPath>("PostServerPath")
      .Property<[] { return AOTConst::AOTMetaAssemblyNames(); },
                [](std::vector<std::string> names) { AOTConst::AOTMetaAssemblyNames() = std::move(names); }>(
          "AOTMetaAssemblyNames")
      .Function<&AOTConst::NetAvailable>("NetAvailable")
      .Function<&AOTConst::IsWifi>("IsWifi");
}
