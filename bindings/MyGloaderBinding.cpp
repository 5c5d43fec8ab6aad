// MyGloader for the game logic: MyGloader.Register() makes it the UI toolkit's class of image loaders (as the
// game logic does once it starts); a loader made here shows a texture from the package at its address.
#include "bindings/Bindings.h"
#include "platform/interpreter/Binding.h"
#include "platform/ui/ToolkitSettings.h"
#include "resources/MyGloader.h"

using platform::interpreter::ClassBinding;

void BindMyGloader(lua_State* L) {
  ClassBinding<MyGloader>(L, "MyGloader")
      .Function<[] { platform::ui::ToolkitSettings::SetLoaderClass<MyGloader>(); }>("Register")
      .Function<[] { return std::make_shared<MyGloader>(); }>("New")
      .MemberProperty<[](MyGloader& g) { return g.Url(); }, [](MyGloader& g, std::string url) { g.SetUrl(std::move(url)); }>(
          "url")
      .Method<[](MyGloader& g) { return g.Texture() != nullptr; }>("HasTexture")
      .Method<[](MyGloader& g) { return g.IsErrorState(); }>("IsErrorState");
}
