/*
 * Lets Lua tables serve as engine component types. RegisterComponent puts a factory for the name
 * into the engine's registry; the factory adds a ScriptComponent that holds a reference to the
 * type table and the properties. OnCreate builds the Lua instance from these, and the hooks go
 * through CallHook, which runs CallMethod as a protected call and reports script errors instead of
 * passing them on.
 */
#include "platform/interpreter/ScriptComponent.h"

#include <set>

#include <lua.hpp>

#include "platform/engine/GameObject.h"
#include "platform/engine/GameObjectTemplate.h"
#include "platform/interpreter/EngineObjects.h"
#include "platform/interpreter/Running.h"

namespace platform::interpreter {

namespace {

// The type names that the game logic registered; every other registered name is the system's.
std::set<std::string>& ScriptTypes() {
  static std::set<std::string> names;
  return names;
}

// (self, name): calls self[name](self) when there is such a function. Run protected.
int CallMethod(lua_State* L) {
  // The lookup can run an __index metamethod and raise an error, which is why it happens inside
  // the protected call.
  lua_getfield(L, 1, lua_tostring(L, 2));
  if (lua_isnil(L, -1)) return 0;
  lua_pushvalue(L, 1);
  lua_call(L, 1, 0);
  return 0;
}

bool Register(const std::string& name, LuaRef type, std::string& error) {
  // The game logic may register its own name again; a name is refused when the registry has it but
  // this set does not.
  if (engine::ComponentRegistry::Contains(name) && !ScriptTypes().count(name)) {
    error = "the component type name '" + name + "' belongs to the system";
    return false;
  }
  ScriptTypes().insert(name);
  engine::ComponentRegistry::Register(name, [name, type](engine::GameObject& target, const nlohmann::json& properties) {
    target.AddComponent<ScriptComponent>(name, type, properties);
  });
  return true;
}

int RegisterComponent(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  // lua_error does not return and may jump past C++ destructors. The message is therefore copied
  // onto the Lua stack and the C++ string destroyed at the end of the inner block, before the
  // error is raised.
  bool ok = false;
  {
    std::string error;
    try {
      ok = Register(lua_tostring(L, 1), LuaRef::At(L, 2), error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!ok) lua_pushstring(L, error.c_str());
  }
  if (!ok) return lua_error(L);
  return 0;
}

}  // namespace

void PushJson(lua_State* L, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: lua_pushboolean(L, value.get<bool>()); break;
    case nlohmann::json::value_t::number_integer: lua_pushinteger(L, value.get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: lua_pushinteger(L, static_cast<lua_Integer>(value.get<std::uint64_t>())); break;
    case nlohmann::json::value_t::number_float: lua_pushnumber(L, value.get<double>()); break;
    case nlohmann::json::value_t::string: {
      auto& s = value.get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case nlohmann::json::value_t::array: {
      lua_createtable(L, static_cast<int>(value.size()), 0);
      // Lua sequences start at 1: [7, 8] becomes t[1] = 7 and t[2] = 8.
      lua_Integer i = 1;
      for (auto& e : value) {
        PushJson(L, e);
        lua_rawseti(L, -2, i++);
      }
      break;
    }
    case nlohmann::json::value_t::object: {
      lua_createtable(L, 0, static_cast<int>(value.size()));
      for (auto& [k, v] : value.items()) {
        PushJson(L, v);
        lua_setfield(L, -2, k.c_str());
      }
      break;
    }
    default: lua_pushnil(L); break;
  }
}

void ScriptComponent::OnCreate() {
  lua_State* L = type_.IsAlive() ? type_.Push() : nullptr;
  if (!L) return;
  // The height below the pushed type table, which therefore sits at top + 1; the settop at the end
  // drops everything above.
  int top = lua_gettop(L) - 1;
  lua_newtable(L);
  if (properties_.is_object()) {
    for (auto& [k, v] : properties_.items()) {
      PushJson(L, v);
      lua_setfield(L, -2, k.c_str());
    }
  }
  // Set after the properties, so a template property named gameObject or typeName is overwritten.
  PushObject(L, engine::Ref<engine::Object>(&GetGameObject()));
  lua_setfield(L, -2, "gameObject");
  lua_pushlstring(L, typeName_.data(), typeName_.size());
  lua_setfield(L, -2, "typeName");
  lua_createtable(L, 0, 1);
  lua_pushvalue(L, top + 1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  instance_ = LuaRef::At(L, -1);
  lua_settop(L, top);
  CallHook("OnCreate");
}

void ScriptComponent::CallHook(const char* name) {
  if (!instance_.IsAlive()) return;
  lua_State* L = instance_.Push();
  int top = lua_gettop(L) - 1;
  lua_pushcfunction(L, CallMethod);
  lua_insert(L, -2);
  lua_pushstring(L, name);
  try {
    // Declared inside the try, so the mark is gone before the handler reports the error.
    const Running running(typeName_, name);
    Interpreter::ProtectedCall(L, 2, 0);
  } catch (const ScriptError& e) {
    lua_settop(L, top);
    Interpreter::Report(ScriptError(typeName_ + "." + name + ": " + e.Message(), e.Traceback()));
  }
}

void ForgetScriptComponents() { ScriptTypes().clear(); }

void InstallScriptComponents(lua_State* L) {
  lua_pushcfunction(L, RegisterComponent);
  lua_setglobal(L, "RegisterComponent");
}

}  // namespace platform::interpreter
