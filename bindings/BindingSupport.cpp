#include "bindings/BindingSupport.h"

#include <cmath>

#include "platform/engine/Engine.h"

namespace platform::interpreter {

bindings::AnyText Convert<bindings::AnyText>::Check(lua_State* L, int i) {
  switch (lua_type(L, i)) {
    case LUA_TNONE:
    case LUA_TNIL: return {};
    case LUA_TBOOLEAN: return {lua_toboolean(L, i) ? "True" : "False"};
    case LUA_TNUMBER:
    case LUA_TSTRING: {
      // A copy first: lua_tolstring turns a number on the stack into a string in place.
      lua_pushvalue(L, i);
      std::size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      std::string text(s, n);
      lua_pop(L, 1);
      return {std::move(text)};
    }
    default:
      if (IsObject(L, i)) {
        auto object = ToObject(L, i);
        if (!object) return {};
        return {object->Name() + " (" + engine::SimpleTypeName(typeid(*object.Get())) + ")"};
      }
      return {std::string(luaL_typename(L, i)) + ": " + std::to_string(reinterpret_cast<std::uintptr_t>(lua_topointer(L, i)))};
  }
}

FormatValue Convert<FormatValue>::Check(lua_State* L, int i) {
  switch (lua_type(L, i)) {
    case LUA_TNONE:
    case LUA_TNIL: return FormatValue(nullptr);
    case LUA_TBOOLEAN: return FormatValue(lua_toboolean(L, i) != 0);
    case LUA_TSTRING: {
      std::size_t n = 0;
      const char* s = lua_tolstring(L, i, &n);
      return FormatValue(std::string_view(s, n));
    }
    case LUA_TNUMBER:
      if (lua_isinteger(L, i)) {
        lua_Integer v = lua_tointeger(L, i);
        if (v >= INT32_MIN && v <= INT32_MAX) return FormatValue(static_cast<std::int32_t>(v));
      }
      return FormatValue(static_cast<float>(lua_tonumber(L, i)));
    default: ThrowExpected(L, i, "number, string or boolean");
  }
}

int Convert<engine::Scene>::Push(lua_State* L, const engine::Scene& scene) {
  lua_createtable(L, 0, 3);
  lua_pushstring(L, scene.Name().c_str());
  lua_setfield(L, -2, "name");
  lua_pushinteger(L, scene.Handle());
  lua_setfield(L, -2, "handle");
  lua_pushboolean(L, scene.IsLoaded());
  lua_setfield(L, -2, "isLoaded");
  return 1;
}

int Convert<engine::Rect>::Push(lua_State* L, const engine::Rect& r) {
  lua_createtable(L, 0, 4);
  const std::pair<const char*, float> fields[] = {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
  for (auto& [k, v] : fields) {
    lua_pushnumber(L, v);
    lua_setfield(L, -2, k);
  }
  return 1;
}

engine::Rect Convert<engine::Rect>::Check(lua_State* L, int i) {
  if (!lua_istable(L, i)) ThrowExpected(L, i, "table {x, y, width, height}");
  engine::Rect r;
  float* slots[] = {&r.x, &r.y, &r.width, &r.height};
  const char* names[] = {"x", "y", "width", "height"};
  for (int k = 0; k < 4; ++k) {
    lua_pushstring(L, names[k]);
    lua_rawget(L, i < 0 ? i - 1 : i);
    *slots[k] = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  return r;
}

}  // namespace platform::interpreter
