// MyGloader for the game logic: a loader made here shows a texture from the package at its address.
#include "bindings/Bindings.h"
#include "platform/interpreter/Binding.h"
#include "resources/MyGloader.h"

using platform::interpreter::ClassBinding;

void BindMyGloader(lua_State* L) {
  ClassBinding<MyGloader>(L, "MyGloader")
      .Function<[] { return std::make_shared<MyGloader>(); }>("New")
      .MemberProperty<[](MyGloader& g) { return g.Url(); }, [](MyGloader& g, std::string url) { g.SetUrl(std::move(url)); }>(
          "url")
      .Method<[](MyGloader& g) { return g.Texture() != nullptr; }>("HasTexture")
      .Method<[](MyGloader& g) { return g.IsErrorState(); }>("IsErrorState");
}
