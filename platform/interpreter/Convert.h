// Conversions between C++ values and Lua values for the bindings. Convert<T>::Push(L, value) pushes a value
// and returns how many Lua values it pushed; Convert<T>::Check(L, index) reads one, throwing BindingError
// when the Lua value does not fit. Check never raises a Lua error, so C++ objects on the way unwind.
//
//   bool, integers, floats, enums (their number), std::string, std::optional (nil: empty),
//   std::vector (a sequence; of bytes: a byte array, or a Lua string when read), std::map and
//   std::unordered_map with text keys, std::tuple (several results), std::function (a Lua function, held
//   through a LuaRef), std::any and LuaRef (any Lua value, held), engine::Ref (an engine object; an
//   instance when its class is bound), std::shared_ptr of a bound class.
//
// Bound classes (ClassBinding<T>) travel as Held instances: non-const T& and T* parameters and results.
#pragma once
#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <lua.hpp>

#include "platform/engine/Errors.h"
#include "platform/engine/Object.h"
#include "platform/interpreter/EngineObjects.h"
#include "platform/interpreter/LuaRef.h"
#include "platform/interpreter/Running.h"
#include "platform/tasks/Task.h"

namespace platform::interpreter {

// A Lua value that a binding cannot take as the parameter it expects.
class BindingError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The metatable name of a bound class's instances; empty while the class is not bound.
template <class T>
struct UserType {
  static inline std::string name;
};

// A bound class's instance in Lua: the C++ object, what keeps it alive (shared results) and, for engine
// objects, what tells that it has been destroyed.
struct Held {
  void* ptr = nullptr;
  std::shared_ptr<void> owner;
  std::shared_ptr<engine::detail::Liveness> life;
  void* Get() const noexcept { return life && !life->object ? nullptr : ptr; }
};

void PushHeld(lua_State* L, Held held, const std::string& metatable);
// The instance at `index` when it is of that metatable, else null.
Held* TestHeld(lua_State* L, int index, const std::string& metatable);
[[noreturn]] void ThrowExpected(lua_State* L, int index, const char* expected);
[[noreturn]] void OutOfRange(int index);

template <class T>
Held MakeHeld(T* object) {
  Held h;
  h.ptr = const_cast<std::remove_const_t<T>*>(object);
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    if (object) h.life = object->Life();
  }
  return h;
}

// The live bound instance at `index`; NullReferenceError for a destroyed one, BindingError for other values.
template <class T>
T* CheckInstance(lua_State* L, int index, bool allowNil) {
  const std::string& name = UserType<std::remove_const_t<T>>::name;
  if (allowNil && lua_isnoneornil(L, index)) return nullptr;
  Held* held = name.empty() ? nullptr : TestHeld(L, index, name);
  if (!held) ThrowExpected(L, index, name.empty() ? "a bound object" : name.c_str());
  void* p = held->Get();
  if (!p) throw engine::NullReferenceError("The " + name + " has been destroyed.");
  return static_cast<T*>(p);
}

template <class T>
void PushInstance(lua_State* L, T* object) {
  const std::string& name = UserType<std::remove_const_t<T>>::name;
  if (!object || name.empty()) {
    lua_pushnil(L);
    return;
  }
  PushHeld(L, MakeHeld(object), name);
}

template <class T>
struct Convert;

// Whether values of T can go to Lua, and come from it.
template <class T>
concept Pushable = requires(lua_State* L, const T& v) { Convert<T>::Push(L, v); };
template <class T>
concept Checkable = requires(lua_State* L) { Convert<T>::Check(L, 1); };

template <>
struct Convert<bool> {
  static int Push(lua_State* L, bool v) {
    lua_pushboolean(L, v);
    return 1;
  }
  static bool Check(lua_State* L, int i) {
    if (!lua_isboolean(L, i)) ThrowExpected(L, i, "boolean");
    return lua_toboolean(L, i) != 0;
  }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Convert<T> {
  static int Push(lua_State* L, T v) {
    lua_pushinteger(L, static_cast<lua_Integer>(v));
    return 1;
  }
  static T Check(lua_State* L, int i) {
    int isInt = 0;
    lua_Integer v = lua_tointegerx(L, i, &isInt);
    if (!isInt || lua_type(L, i) != LUA_TNUMBER) ThrowExpected(L, i, "integer");
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) OutOfRange(i);
    } else if constexpr (sizeof(T) < sizeof(lua_Integer)) {
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) OutOfRange(i);
    }
    return static_cast<T>(v);
  }
};

template <class T>
  requires std::is_floating_point_v<T>
struct Convert<T> {
  static int Push(lua_State* L, T v) {
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return 1;
  }
  static T Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) ThrowExpected(L, i, "number");
    return static_cast<T>(lua_tonumber(L, i));
  }
};

template <class T>
  requires std::is_enum_v<T>
struct Convert<T> {
  using U = std::underlying_type_t<T>;
  static int Push(lua_State* L, T v) { return Convert<U>::Push(L, static_cast<U>(v)); }
  static T Check(lua_State* L, int i) { return static_cast<T>(Convert<U>::Check(L, i)); }
};

template <>
struct Convert<std::string> {
  static int Push(lua_State* L, const std::string& v) {
    lua_pushlstring(L, v.data(), v.size());
    return 1;
  }
  static std::string Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TSTRING) ThrowExpected(L, i, "string");
    std::size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return std::string(s, n);
  }
};

template <class T>
struct Convert<std::optional<T>> {
  static int Push(lua_State* L, const std::optional<T>& v) {
    if (!v) {
      lua_pushnil(L);
      return 1;
    }
    return Convert<T>::Push(L, *v);
  }
  static std::optional<T> Check(lua_State* L, int i)
    requires Checkable<T>
  {
    if (lua_isnoneornil(L, i)) return std::nullopt;
    return Convert<T>::Check(L, i);
  }
};

template <class T>
struct Convert<std::vector<T>> {
  static int Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (std::size_t k = 0; k < v.size(); ++k) {
      Convert<T>::Push(L, v[k]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
    }
    return 1;
  }
  static std::vector<T> Check(lua_State* L, int i)
    requires Checkable<T>
  {
    if (!lua_istable(L, i)) ThrowExpected(L, i, "table");
    int t = lua_absindex(L, i);
    std::vector<T> out;
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, t));
    for (lua_Integer k = 1; k <= n; ++k) {
      lua_rawgeti(L, t, k);
      struct Pop {
        lua_State* L;
        ~Pop() { lua_pop(L, 1); }
      } pop{L};
      out.push_back(Convert<T>::Check(L, -1));
    }
    return out;
  }
};

// Bytes: a byte array (owned copy) out; a byte array or a Lua string in.
template <>
struct Convert<std::vector<std::uint8_t>> {
  static int Push(lua_State* L, std::vector<std::uint8_t> v) {
    PushBytes(L, std::move(v));
    return 1;
  }
  static std::vector<std::uint8_t> Check(lua_State* L, int i) {
    if (auto* b = ToBytes(L, i)) return *b;
    if (lua_type(L, i) != LUA_TSTRING) ThrowExpected(L, i, "byte array or string");
    std::size_t n = 0;
    auto* s = reinterpret_cast<const std::uint8_t*>(lua_tolstring(L, i, &n));
    return std::vector<std::uint8_t>(s, s + n);
  }
};

template <class Map>
struct ConvertTextMap {
  using V = typename Map::mapped_type;
  static int Push(lua_State* L, const Map& m) {
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (auto& [k, v] : m) {
      Convert<std::string>::Push(L, k);
      Convert<V>::Push(L, v);
      lua_rawset(L, -3);
    }
    return 1;
  }
  static Map Check(lua_State* L, int i)
    requires Checkable<V>
  {
    if (!lua_istable(L, i)) ThrowExpected(L, i, "table");
    int t = lua_absindex(L, i);
    Map out;
    lua_pushnil(L);
    while (lua_next(L, t)) {
      struct Pop {
        lua_State* L;
        ~Pop() { lua_pop(L, 1); }
      } pop{L};
      if (lua_type(L, -2) != LUA_TSTRING) {
        lua_pop(L, 1);  // the key goes too: the walk ends here
        throw BindingError("table with text keys expected");
      }
      out.emplace(lua_tostring(L, -2), Convert<V>::Check(L, -1));
    }
    return out;
  }
};
template <class V>
struct Convert<std::map<std::string, V>> : ConvertTextMap<std::map<std::string, V>> {};
template <class V>
struct Convert<std::unordered_map<std::string, V>> : ConvertTextMap<std::unordered_map<std::string, V>> {};

template <class... T>
struct Convert<std::tuple<T...>> {
  static int Push(lua_State* L, const std::tuple<T...>& v) {
    return std::apply([L](const T&... e) { return (0 + ... + Convert<T>::Push(L, e)); }, v);
  }
};

template <>
struct Convert<LuaRef> {
  static int Push(lua_State* L, const LuaRef& v) {
    if (!v.Push()) lua_pushnil(L);
    return 1;
  }
  static LuaRef Check(lua_State* L, int i) { return LuaRef::At(L, i); }
};

// Any Lua value, held; out: a held Lua value, or the value of a few plain kinds, else nil.
template <>
struct Convert<std::any> {
  static int Push(lua_State* L, const std::any& v) {
    if (auto* r = std::any_cast<LuaRef>(&v)) return Convert<LuaRef>::Push(L, *r);
    if (auto* s = std::any_cast<std::string>(&v)) return Convert<std::string>::Push(L, *s);
    if (auto* n = std::any_cast<int>(&v)) return Convert<int>::Push(L, *n);
    if (auto* f = std::any_cast<float>(&v)) return Convert<float>::Push(L, *f);
    if (auto* d = std::any_cast<double>(&v)) return Convert<double>::Push(L, *d);
    if (auto* b = std::any_cast<bool>(&v)) return Convert<bool>::Push(L, *b);
    lua_pushnil(L);
    return 1;
  }
  static std::any Check(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return {};
    return LuaRef::At(L, i);
  }
};

template <class T>
struct Convert<engine::Ref<T>> {
  static int Push(lua_State* L, const engine::Ref<T>& v) {
    if (!UserType<T>::name.empty()) {
      PushInstance(L, v.Get());
    } else {
      PushObject(L, engine::Ref<engine::Object>(v.Get()));
    }
    return 1;
  }
  static engine::Ref<T> Check(lua_State* L, int i) {
    if (!UserType<T>::name.empty()) return engine::Ref<T>(CheckInstance<T>(L, i, true));
    auto object = ToObject(L, i);
    if (!object) return nullptr;
    auto typed = object.template As<T>();
    if (!typed) throw BindingError("bad argument #" + std::to_string(i) + " (the object is not of the wanted type)");
    return typed;
  }
};

template <class T>
struct Convert<std::shared_ptr<T>> {
  static int Push(lua_State* L, const std::shared_ptr<T>& v) {
    if (!v || UserType<T>::name.empty()) {
      lua_pushnil(L);
      return 1;
    }
    Held h = MakeHeld(v.get());
    h.owner = v;
    PushHeld(L, std::move(h), UserType<T>::name);
    return 1;
  }
  static std::shared_ptr<T> Check(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    const std::string& name = UserType<T>::name;
    Held* held = name.empty() ? nullptr : TestHeld(L, i, name);
    if (!held || !held->owner) ThrowExpected(L, i, name.empty() ? "a shared object" : name.c_str());
    return std::shared_ptr<T>(held->owner, static_cast<T*>(held->ptr));
  }
};

// A shared list: a table of its entries when it is read (a copy).
template <class T>
  requires(!std::is_same_v<T, std::uint8_t>)
struct Convert<std::shared_ptr<std::vector<T>>> {
  static int Push(lua_State* L, const std::shared_ptr<std::vector<T>>& v) {
    if (!v) {
      lua_pushnil(L);
      return 1;
    }
    return Convert<std::vector<T>>::Push(L, *v);
  }
};

// The first alternative whose conversion takes the Lua value; out: the held alternative.
template <class... T>
struct Convert<std::variant<T...>> {
  static int Push(lua_State* L, const std::variant<T...>& v) {
    return std::visit([L](const auto& e) { return Convert<std::remove_cvref_t<decltype(e)>>::Push(L, e); }, v);
  }
  static std::variant<T...> Check(lua_State* L, int i) {
    std::optional<std::variant<T...>> out;
    (TryOne<T>(L, i, out), ...);
    if (!out) throw BindingError("bad argument #" + std::to_string(i) + " (unexpected " + luaL_typename(L, i) + ")");
    return std::move(*out);
  }

 private:
  template <class U>
  static void TryOne(lua_State* L, int i, std::optional<std::variant<T...>>& out) {
    if (out) return;
    try {
      out.emplace(std::in_place_type<U>, Convert<U>::Check(L, i));
    } catch (const BindingError&) {
    }
  }
};

// A task handed to the game logic runs on by itself; the game logic learns of its end through the
// callbacks it passed, so the result is not pushed.
template <class T>
struct Convert<tasks::Task<T>> {
  static int Push(lua_State*, const tasks::Task<T>&) { return 0; }
};

// A Lua function held for as long as the std::function (and its copies) live; nil gives an empty one.
template <class R, class... A>
struct Convert<std::function<R(A...)>> {
  static std::function<R(A...)> Check(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return {};
    if (lua_type(L, i) != LUA_TFUNCTION) ThrowExpected(L, i, "function");
    return [fn = LuaRef::At(L, i)](A... args) -> R { return fn.template Call<R>(args...); };
  }
};

template <class R, class... A>
R LuaRef::Call(const A&... args) const {
  lua_State* L = IsAlive() ? Push() : nullptr;
  if (!L) {
    if constexpr (!std::is_void_v<R>) return R{};
    else return;
  }
  int top = lua_gettop(L) - 1;
  try {
    const Running running(Running::FunctionAt(L, top + 1));
    (Convert<std::remove_cvref_t<A>>::Push(L, args), ...);
    Interpreter::ProtectedCall(L, lua_gettop(L) - top - 1, std::is_void_v<R> ? 0 : 1);
    if constexpr (!std::is_void_v<R>) {
      R result = Convert<R>::Check(L, -1);
      lua_settop(L, top);
      return result;
    }
  } catch (const ScriptError& e) {
    lua_settop(L, top);
    Interpreter::Report(e);
  } catch (const std::exception& e) {
    lua_settop(L, top);
    Interpreter::Report(ScriptError(e.what(), {}));
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace platform::interpreter
