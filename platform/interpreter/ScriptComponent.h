// Components whose behaviour is a Lua type of the game logic. The game logic registers a type with
//   RegisterComponent("GameApp", GameApp)     -- GameApp: a table of functions
// after which scene-object templates name it like any component type. Each component gets its own Lua
// instance (self): a table whose missing fields come from the type, holding the template's properties,
// self.gameObject (the scene object) and self.typeName. The engine hooks call the type's functions of the
// same name when it has them: OnCreate(self), OnFirstFrame(self), OnFrame(self), OnGuiPass(self).
// An error in one is written to the engine's error log as an exception with its traceback; the engine goes
// on. Names of the system's own component types cannot be taken. Main thread.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "platform/engine/Component.h"
#include "platform/interpreter/LuaRef.h"

namespace platform::interpreter {

class ScriptComponent : public engine::Component {
 public:
  ScriptComponent(std::string typeName, LuaRef type, nlohmann::json properties)
      : typeName_(std::move(typeName)), type_(std::move(type)), properties_(std::move(properties)) {}

  const std::string& TypeName() const noexcept { return typeName_; }
  // The component's Lua instance; dead before its creation hook and once the state has ended.
  const LuaRef& Instance() const noexcept { return instance_; }

 private:
  friend struct engine::Hooks;
  void OnCreate();
  void OnFirstFrame() { CallHook("OnFirstFrame"); }
  void OnFrame() { CallHook("OnFrame"); }
  void OnGuiPass() { CallHook("OnGuiPass"); }
  void CallHook(const char* name);

  std::string typeName_;
  LuaRef type_;
  nlohmann::json properties_;
  LuaRef instance_;
};

// Adds RegisterComponent to the state.
void InstallScriptComponents(lua_State* L);
// Forgets the type names the game logic registered (Interpreter::ResetForTests).
void ForgetScriptComponents();

// Pushes a JSON value as the Lua value it reads as (objects and arrays as tables, null as nil).
void PushJson(lua_State* L, const nlohmann::json& value);

}  // namespace platform::interpreter
