/*
 * Keeps Lua values reachable from C++ through registry slots that are released only while their
 * state still runs.
 */
#include "platform/interpreter/LuaRef.h"

#include <lua.hpp>

namespace platform::interpreter {

LuaRef LuaRef::At(lua_State* L, int index) {
  LuaRef r;
  if (lua_isnoneornil(L, index)) return r;
  lua_pushvalue(L, index);
  r.slot_ = std::make_shared<Slot>(Interpreter::Life(), luaL_ref(L, LUA_REGISTRYINDEX));
  return r;
}

lua_State* LuaRef::Push() const {
  // HasState is asked first because State would otherwise create a new state.
  lua_State* L = Interpreter::HasState() ? Interpreter::State() : nullptr;
  if (!L) return nullptr;
  if (IsAlive()) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  } else {
    lua_pushnil(L);
  }
  return L;
}

void LuaRef::Reset() {
  if (slot_ && !slot_->released && slot_->life->state) {
    luaL_unref(slot_->life->state, LUA_REGISTRYINDEX, slot_->ref);
    // Marks the shared slot, so other copies go dead and ~Slot does not release it twice.
    slot_->released = true;
  }
  slot_.reset();
}

LuaRef::Slot::~Slot() {
  if (!released && life->state) luaL_unref(life->state, LUA_REGISTRYINDEX, ref);
}

}  // namespace platform::interpreter
