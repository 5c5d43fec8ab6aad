#include "platform/interpreter/Binding.h"

#include <new>

#include "platform/engine/Engine.h"

namespace platform::interpreter {

void PushHeld(lua_State* L, Held held, const std::string& metatable) {
  new (lua_newuserdatauv(L, sizeof(Held), 0)) Held(std::move(held));
  luaL_setmetatable(L, metatable.c_str());
}

Held* TestHeld(lua_State* L, int index, const std::string& metatable) {
  return static_cast<Held*>(luaL_testudata(L, index, metatable.c_str()));
}

void ThrowExpected(lua_State* L, int index, const char* expected) {
  throw BindingError("bad argument #" + std::to_string(index) + " (" + expected + " expected, got " +
                     luaL_typename(L, index) + ")");
}

void OutOfRange(int index) { throw BindingError("bad argument #" + std::to_string(index) + " (integer out of range)"); }

namespace detail {

void PushError(lua_State* L, const std::exception& e) {
  luaL_where(L, 1);
  lua_pushstring(L, (engine::SimpleTypeName(typeid(e)) + ": " + e.what()).c_str());
  lua_concat(L, 2);
}

namespace {

// upvalues: getters, setters, class name
int ClassIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TFUNCTION) {
    lua_call(L, 0, 1);
    return 1;
  }
  return luaL_error(L, "%s has no member '%s'", lua_tostring(L, lua_upvalueindex(3)), luaL_tolstring(L, 2, nullptr));
}
int ClassNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TFUNCTION) {
    lua_pushvalue(L, 3);
    lua_call(L, 1, 0);
    return 0;
  }
  return luaL_error(L, "%s.%s cannot be assigned", lua_tostring(L, lua_upvalueindex(3)), luaL_tolstring(L, 2, nullptr));
}
// upvalues: methods, getters, setters, class name
int InstanceIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TFUNCTION) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
  }
  return luaL_error(L, "%s has no member '%s'", lua_tostring(L, lua_upvalueindex(4)), luaL_tolstring(L, 2, nullptr));
}
int InstanceNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(3)) == LUA_TFUNCTION) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
  }
  return luaL_error(L, "%s.%s cannot be assigned", lua_tostring(L, lua_upvalueindex(4)), luaL_tolstring(L, 2, nullptr));
}
int HeldGc(lua_State* L) {
  static_cast<Held*>(lua_touserdata(L, 1))->~Held();
  return 0;
}
// Whether the value at `index` is a bound instance (Lua also asks __eq of two userdata of different kinds).
Held* AsHeld(lua_State* L, int index) {
  if (!lua_getmetatable(L, index)) return nullptr;
  lua_pushliteral(L, "__held");
  bool held = lua_rawget(L, -2) == LUA_TBOOLEAN;
  lua_pop(L, 2);
  return held ? static_cast<Held*>(lua_touserdata(L, index)) : nullptr;
}
int HeldEq(lua_State* L) {
  auto* a = AsHeld(L, 1);
  auto* b = AsHeld(L, 2);
  lua_pushboolean(L, a && b && a->Get() == b->Get());
  return 1;
}
int HeldToString(lua_State* L) {
  auto* h = static_cast<Held*>(lua_touserdata(L, 1));
  lua_pushfstring(L, "%s: %p", lua_tostring(L, lua_upvalueindex(1)), h ? h->Get() : nullptr);
  return 1;
}

void NewTableField(lua_State* L, const char* field) {
  lua_newtable(L);
  lua_setfield(L, -2, field);
}

}  // namespace

void Lock(lua_State* L) {
  lua_pushliteral(L, "locked");
  lua_setfield(L, -2, "__metatable");
}

void BeginClass(lua_State* L, const std::string& name) {
  if (luaL_newmetatable(L, name.c_str())) {
    NewTableField(L, "methods");
    NewTableField(L, "get");
    NewTableField(L, "set");
    lua_getfield(L, -1, "methods");
    lua_getfield(L, -2, "get");
    lua_getfield(L, -3, "set");
    lua_pushstring(L, name.c_str());
    lua_pushcclosure(L, InstanceIndex, 4);
    lua_setfield(L, -2, "__index");
    // Same upvalue layout as __index: setters third.
    lua_pushnil(L);
    lua_pushnil(L);
    lua_getfield(L, -3, "set");
    lua_pushstring(L, name.c_str());
    lua_pushcclosure(L, InstanceNewIndex, 4);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, HeldGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, HeldEq);
    lua_setfield(L, -2, "__eq");
    lua_pushstring(L, name.c_str());
    lua_pushcclosure(L, HeldToString, 1);
    lua_setfield(L, -2, "__tostring");
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, "__held");
    Lock(L);
  }
  lua_pop(L, 1);

  if (lua_getglobal(L, name.c_str()) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);  // its metatable
    NewTableField(L, "get");
    NewTableField(L, "set");
    lua_getfield(L, -1, "get");
    lua_getfield(L, -2, "set");
    lua_pushstring(L, name.c_str());
    lua_pushcclosure(L, ClassIndex, 3);
    lua_setfield(L, -2, "__index");
    lua_getfield(L, -1, "get");
    lua_getfield(L, -2, "set");
    lua_pushstring(L, name.c_str());
    lua_pushcclosure(L, ClassNewIndex, 3);
    lua_setfield(L, -2, "__newindex");
    Lock(L);
    lua_setmetatable(L, -2);
    lua_setglobal(L, name.c_str());
  } else {
    lua_pop(L, 1);
  }
}

void AddToClass(lua_State* L, const std::string& name, const char* key, Slot slot) {
  int value = lua_gettop(L);
  switch (slot) {
    case Slot::Static:
      lua_getglobal(L, name.c_str());
      break;
    case Slot::ClassGetter:
    case Slot::ClassSetter:
      lua_getglobal(L, name.c_str());
      lua_getmetatable(L, -1);
      lua_getfield(L, -1, slot == Slot::ClassGetter ? "get" : "set");
      break;
    case Slot::Method:
    case Slot::MemberGetter:
    case Slot::MemberSetter:
      luaL_getmetatable(L, name.c_str());
      lua_getfield(L, -1, slot == Slot::Method ? "methods" : slot == Slot::MemberGetter ? "get" : "set");
      break;
  }
  // Raw: the class table's own __newindex refuses unknown keys.
  lua_pushstring(L, key);
  lua_pushvalue(L, value);
  lua_rawset(L, -3);
  lua_settop(L, value - 1);
}

}  // namespace detail
}  // namespace platform::interpreter
