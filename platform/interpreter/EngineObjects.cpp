/*
 * Gives Lua two kinds of userdata, engine object references and byte arrays, and a GUI table of
 * immediate-mode calls. InstallEngineObjects registers both metatables under their names, and the
 * push functions look them up there, so it has to run on a state before anything is pushed into
 * it. Calls from Lua arrive in the static functions, which check argument 1 against the metatable
 * name before touching its memory. C++ code goes the other way through ToObject and ToBytes.
 */
#include "platform/interpreter/EngineObjects.h"

#include <new>
#include <string>

#include <lua.hpp>

#include "platform/engine/Engine.h"
#include "platform/engine/TextAsset.h"
#include "platform/interpreter/Binding.h"

namespace platform::interpreter {

namespace {
constexpr const char* kObject = "engine.Object";
constexpr const char* kBytes = "engine.Bytes";

// Lives inside Lua userdata memory. The accessors go through data, which points at owned for an
// array made by PushBytes and at the caller's vector for a view, where owned stays empty.
struct ByteArray {
  std::vector<std::uint8_t> owned;
  std::vector<std::uint8_t>* data;
};

// Gives null for a value of another type instead of raising, which suits callers that must accept
// anything.
engine::Ref<engine::Object>* RawObject(lua_State* L, int index) {
  return static_cast<engine::Ref<engine::Object>*>(luaL_testudata(L, index, kObject));
}

// The live object behind argument 1; raises a Lua error for a destroyed one.
engine::Object* Self(lua_State* L) {
  auto* ref = static_cast<engine::Ref<engine::Object>*>(luaL_checkudata(L, 1, kObject));
  engine::Object* o = ref->Get();
  // luaL_error does not return, so callers can use the result of Self without a null check.
  if (!o) luaL_error(L, "the engine object has been destroyed");
  return o;
}

int ObjectName(lua_State* L) {
  lua_pushstring(L, Self(L)->Name().c_str());
  return 1;
}
int ObjectSetName(lua_State* L) {
  engine::Object* o = Self(L);
  const char* name = luaL_checkstring(L, 2);
  o->SetName(name);
  return 0;
}
int ObjectIsAlive(lua_State* L) {
  // Uses the reference directly, because Self would raise for the destroyed object this method is
  // meant to detect.
  auto* ref = static_cast<engine::Ref<engine::Object>*>(luaL_checkudata(L, 1, kObject));
  lua_pushboolean(L, ref->Get() != nullptr);
  return 1;
}
int ObjectTypeName(lua_State* L) {
  engine::Object* o = Self(L);
  // typeid on the dereferenced object gives its dynamic type, so a text asset held as a plain
  // Object reports its own type.
  lua_pushstring(L, engine::SimpleTypeName(typeid(*o)).c_str());
  return 1;
}
int ObjectText(lua_State* L) {
  auto* text = dynamic_cast<engine::TextAsset*>(Self(L));
  if (!text) return luaL_error(L, "the object is not a text asset");
  auto& bytes = text->Bytes();
  // The explicit length keeps zero bytes in the content, where lua_pushstring would stop at the
  // first one.
  lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return 1;
}
int ObjectDestroy(lua_State* L) {
  auto* go = dynamic_cast<engine::GameObject*>(Self(L));
  if (!go) return luaL_error(L, "only scene objects can be destroyed");
  go->GetEngine().Destroy(*go);
  return 0;
}
int ObjectEq(lua_State* L) {
  // Lua calls __eq for any two distinct userdata, so the other operand may be a byte array; that
  // gives false, not an error.
  auto* a = RawObject(L, 1);
  auto* b = RawObject(L, 2);
  lua_pushboolean(L, a && b && a->Get() == b->Get());
  return 1;
}
int ObjectToString(lua_State* L) {
  auto* ref = RawObject(L, 1);
  engine::Object* o = ref ? ref->Get() : nullptr;
  if (o) {
    lua_pushfstring(L, "%s (%s)", o->Name().c_str(), engine::SimpleTypeName(typeid(*o)).c_str());
  } else {
    lua_pushliteral(L, "null");
  }
  return 1;
}
int ObjectGc(lua_State* L) {
  // Lua frees only the raw block, so the Ref built there by placement new needs its destructor run
  // here.
  if (auto* ref = RawObject(L, 1)) ref->~Ref();
  return 0;
}

ByteArray& CheckBytes(lua_State* L) { return *static_cast<ByteArray*>(luaL_checkudata(L, 1, kBytes)); }

int BytesLen(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(CheckBytes(L).data->size()));
  return 1;
}
int BytesToString(lua_State* L) {
  auto& b = *CheckBytes(L).data;
  lua_pushlstring(L, reinterpret_cast<const char*>(b.data()), b.size());
  return 1;
}
int BytesIndex(lua_State* L) {
  auto& b = *CheckBytes(L).data;
  // A string key never reaches the number path: bytes["1"] gives nil even though Lua could convert
  // it. The one string key with a value is ToString.
  if (lua_type(L, 2) == LUA_TSTRING) {
    if (std::string(lua_tostring(L, 2)) == "ToString") {
      lua_pushcfunction(L, BytesToString);
      return 1;
    }
    return 0;
  }
  lua_Integer i = luaL_checkinteger(L, 2);
  // Returning no results reads as nil in Lua. With three bytes, index 3 reads b[2], while 0 and 4
  // give nil.
  if (i < 1 || i > static_cast<lua_Integer>(b.size())) return 0;
  lua_pushinteger(L, b[static_cast<std::size_t>(i - 1)]);
  return 1;
}
int BytesNewIndex(lua_State* L) {
  auto& b = *CheckBytes(L).data;
  lua_Integer i = luaL_checkinteger(L, 2);
  lua_Integer v = luaL_checkinteger(L, 3);
  // Writing outside the range raises, unlike reading, so an assignment cannot grow the array.
  if (i < 1 || i > static_cast<lua_Integer>(b.size())) return luaL_error(L, "index %d is outside the byte array", (int)i);
  if (v < 0 || v > 255) return luaL_error(L, "a byte lies in 0..255");
  b[static_cast<std::size_t>(i - 1)] = static_cast<std::uint8_t>(v);
  return 0;
}
int BytesGc(lua_State* L) {
  static_cast<ByteArray*>(luaL_checkudata(L, 1, kBytes))->~ByteArray();
  return 0;
}
// The immediate-mode interface, for the OnGuiPass hooks of script components.
struct Gui {};

// Asks for the current engine on each call, so the bindings keep no pointer to an engine that may
// end.
engine::Gui& Pass() { return engine::Engine::Current().GetGui(); }

}  // namespace

void InstallEngineObjects(lua_State* L) {
  ClassBinding<Gui>(L, "GUI")
      .Function<[](const std::string& text) { Pass().Label(text, Pass().Skin().label); }>("Label")
      .Function<[](const std::string& text) { return Pass().Button(text); }>("Button")
      .Function<[](float pixels) { Pass().Space(pixels); }>("Space");

  luaL_newmetatable(L, kObject);
  static const luaL_Reg kMethods[] = {{"Name", ObjectName},         {"SetName", ObjectSetName},
                                      {"IsAlive", ObjectIsAlive},   {"TypeName", ObjectTypeName},
                                      {"Text", ObjectText},         {"Destroy", ObjectDestroy},
                                      {nullptr, nullptr}};
  luaL_newlib(L, kMethods);
  // Methods sit in a table of their own, so obj:Name() finds them but not the metamethods. Byte
  // arrays use a function for __index instead, since their keys are numbers.
  lua_setfield(L, -2, "__index");
  static const luaL_Reg kMeta[] = {{"__eq", ObjectEq}, {"__tostring", ObjectToString}, {"__gc", ObjectGc}, {nullptr, nullptr}};
  luaL_setfuncs(L, kMeta, 0);
  detail::Lock(L);
  lua_pop(L, 1);

  luaL_newmetatable(L, kBytes);
  static const luaL_Reg kBytesMeta[] = {{"__len", BytesLen},
                                        {"__index", BytesIndex},
                                        {"__newindex", BytesNewIndex},
                                        {"__tostring", BytesToString},
                                        {"__gc", BytesGc},
                                        {nullptr, nullptr}};
  luaL_setfuncs(L, kBytesMeta, 0);
  detail::Lock(L);
  lua_pop(L, 1);
}

void PushObject(lua_State* L, const engine::Ref<engine::Object>& object) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  void* memory = lua_newuserdatauv(L, sizeof(engine::Ref<engine::Object>), 0);
  // Each push makes a new userdata with its own copy of the reference. Two pushes of one object
  // are equal under == through __eq, but count as different table keys.
  new (memory) engine::Ref<engine::Object>(object);
  // The metatable goes on last, so __gc can only see a constructed Ref.
  luaL_setmetatable(L, kObject);
}

bool IsObject(lua_State* L, int index) { return RawObject(L, index) != nullptr; }

engine::Ref<engine::Object> ToObject(lua_State* L, int index) {
  // A missing argument counts as nil, so optional object parameters arrive as null rather than as
  // an error.
  if (lua_isnoneornil(L, index)) return nullptr;
  auto* ref = RawObject(L, index);
  if (!ref) throw BindingError(std::string("engine object expected, got ") + luaL_typename(L, index));
  return *ref;
}

void PushBytes(lua_State* L, std::vector<std::uint8_t> bytes) {
  auto* b = new (lua_newuserdatauv(L, sizeof(ByteArray), 0)) ByteArray{std::move(bytes), nullptr};
  // Set only now because owned has its final address only once it is built in the userdata block,
  // which Lua does not move.
  b->data = &b->owned;
  luaL_setmetatable(L, kBytes);
}

void PushBytesView(lua_State* L, std::vector<std::uint8_t>& bytes) {
  new (lua_newuserdatauv(L, sizeof(ByteArray), 0)) ByteArray{{}, &bytes};
  luaL_setmetatable(L, kBytes);
}

std::vector<std::uint8_t>* ToBytes(lua_State* L, int index) {
  auto* b = static_cast<ByteArray*>(luaL_testudata(L, index, kBytes));
  return b ? b->data : nullptr;
}

}  // namespace platform::interpreter
