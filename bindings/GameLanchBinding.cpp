// GameLanch for the game logic: the launcher component's settings, the update window's interface package,
// the version check's flags, the debug switch, the UI toolkit's resource loader and the gray-version file.
// LoadFunc(name, extension, typeName) gives the object (or nil) and the destroy method it tells the toolkit.
// A package reads package:Name() and package:Path().
#include "bindings/BindingSupport.h"
#include "bindings/Bindings.h"
#include "launch/GameLanch.h"
#include "platform/ui/UIPackage.h"

using platform::interpreter::ClassBinding;

void BindGameLanch(lua_State* L) {
  ClassBinding<platform::ui::UIPackage>(L, "UIPackage")
      .Method<[](platform::ui::UIPackage& p) { return p.Name(); }>("Name")
      .Method<[](platform::ui::UIPackage& p) { return p.Path(); }>("Path");
  ClassBinding<GameLanch>(L, "GameLanch")
      .Property<&GameLanch::Instance>("Instance")
      .Field<&GameLanch::isIosCheck>("isIosCheck")
      .Field<&GameLanch::isOpenUpdate>("isOpenUpdate")
      .Member<&GameLanch::PlayMode>("PlayMode")
      .Member<&GameLanch::defaultWidth>("defaultWidth")
      .Member<&GameLanch::defaultHeight>("defaultHeight")
      .Member<&GameLanch::uiUpdatePkg>("uiUpdatePkg")
      .Method<&GameLanch::ShowDebug>("ShowDebug")
      .Method<[](GameLanch& g, std::optional<std::string> name, const std::string& extension, const std::string& type) {
        platform::ui::DestroyMethod method{};
        auto object = g.LoadFunc(name ? name->c_str() : nullptr, extension, bindings::AssetTypeNamed(type), method);
        return std::tuple{object, static_cast<int>(method)};
      }>("LoadFunc")
      .Function<&GameLanch::GetGrayVersion>("GetGrayVersion")
      .Function<&GameLanch::WriteGrayVersionTxt>("WriteGrayVersionTxt");
}
