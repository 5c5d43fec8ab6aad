// StrExt for the game logic: Format with one to four values.
#include "bindings/BindingSupport.h"
#include "bindings/Bindings.h"
#include "core/StrExt.h"

using platform::interpreter::ClassBinding;
using V = const FormatValue&;

// The overloads differ in their number of values, and each lists its parameters one by one, so a
// fifth value needs another lambda here. The string_view borrows f, which stays alive throughout
// the call.
void BindStrExt(lua_State* L) {
  ClassBinding<StrExt>(L, "StrExt")
      .Function<[](const std::string& f, V a) { return StrExt::Format(std::string_view(f), a); },
                [](const std::string& f, V a, V b) { return StrExt::Format(std::string_view(f), a, b); },
                [](const std::string& f, V a, V b, V c) { return StrExt::Format(std::string_view(f), a, b, c); },
                [](const std::string& f, V a, V b, V c, V d) { return StrExt::Format(std::string_view(f), a, b, c, d); }>(
          "Format");
}
