// ReskoHotUpdate for the game logic: its settings and the update steps. A step runs on by itself; its end
// reaches the game logic through the action it was given.
#include "bindings/Bindings.h"
#include "launch/ReskoHotUpdate.h"
#include "platform/interpreter/Binding.h"

using platform::interpreter::ClassBinding;

void BindReskoHotUpdate(lua_State* L) {
  ClassBinding<ReskoHotUpdate>(L, "ReskoHotUpdate")
      .Property<&ReskoHotUpdate::Instance>("Instance")
      .Field<&ReskoHotUpdate::newPackageVersion>("newPackageVersion")
      .Field<&ReskoHotUpdate::localVersion>("localVersion")
      .Field<&ReskoHotUpdate::remoteVersion>("remoteVersion")
      .Field<&ReskoHotUpdate::hostServerIP>("hostServerIP")
      .Field<&ReskoHotUpdate::PlayMode>("PlayMode")
      .Method<&ReskoHotUpdate::Init>("Init")
      .Method<&ReskoHotUpdate::GetStaticVersion>("GetStaticVersion")
      .Method<&ReskoHotUpdate::UpdateManifest>("UpdateManifest")
      .Method<&ReskoHotUpdate::GameHotUpdate>("GameHotUpdate")
      .Method<&ReskoHotUpdate::DownloadFiles>("DownloadFiles")
      .Method<&ReskoHotUpdate::BeginDownLoad>("BeginDownLoad");
}
