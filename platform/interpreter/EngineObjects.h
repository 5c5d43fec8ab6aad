// Engine values in Lua: engine objects (scene objects, components, assets) as references that see when the
// object has been destroyed, and byte arrays (owned, or a view of an array the system keeps).
//
// An object: obj:Name(), obj:SetName(text), obj:IsAlive(), obj:TypeName(); a text asset also obj:Text();
// a scene object also obj:Destroy(). Objects compare equal when they are the same object.
// A byte array: #bytes, bytes[i] (1-based, 0..255, read and write), bytes:ToString().
#pragma once
#include <cstdint>
#include <vector>

#include "platform/engine/Object.h"

struct lua_State;

namespace platform::interpreter {

void InstallEngineObjects(lua_State* L);

// Pushes the object's reference; nil for an absent object.
void PushObject(lua_State* L, const engine::Ref<engine::Object>& object);
// The object at `index`: null for nil or a destroyed object; BindingError for any other value.
engine::Ref<engine::Object> ToObject(lua_State* L, int index);
bool IsObject(lua_State* L, int index);

// Pushes a byte array that owns a copy of `bytes`.
void PushBytes(lua_State* L, std::vector<std::uint8_t> bytes);
// Pushes a byte array that reads and writes `bytes` in place; `bytes` must outlive the state.
void PushBytesView(lua_State* L, std::vector<std::uint8_t>& bytes);
// The array behind a byte array at `index`, or null when the value is not one.
std::vector<std::uint8_t>* ToBytes(lua_State* L, int index);

}  // namespace platform::interpreter
