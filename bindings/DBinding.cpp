// D for the game logic: any Lua value is written as its text; nil raises NullReferenceError as D does.
#include "bindings/BindingSupport.h"
#include "bindings/Bindings.h"
#include "core/D.h"

using bindings::AnyText;
using platform::interpreter::ClassBinding;

void BindD(lua_State* L) {
  ClassBinding<D>(L, "D")
      .Function<[](AnyText m) { D::Log(m.text); }>("Log")
      .Function<[](AnyText m) { D::LogWarning(m.text); }>("LogWarning")
      .Function<[](AnyText m) { D::LogError(m.text); }>("LogError");
}
