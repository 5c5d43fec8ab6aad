// DataUtils for the game logic. Byte arrays are the interpreter's byte arrays; CopyBytes writes into one.
#include "bindings/Bindings.h"
#include "core/DataUtils.h"
#include "platform/interpreter/Binding.h"

using platform::interpreter::ClassBinding;

void BindDataUtils(lua_State* L) {
  ClassBinding<DataUtils>(L, "DataUtils")
      .Function<&DataUtils::CopyBytes>("CopyBytes")
      .Function<&DataUtils::StringToBytes>("StringToBytes")
      .Function<&DataUtils::StringToUTFBytes>("StringToUTFBytes")
      .Function<&DataUtils::BytesToString>("BytesToString")
      .Function<&DataUtils::HttpGetInfo>("HttpGetInfo");
}
