// Bindings of C++ classes into the game logic's Lua state, one line an operation:
//
//   ClassBinding<ResMgr>(L, "ResMgr")
//       .Property<&ResMgr::Instance>("Instance")                    // ResMgr.Instance
//       .Method<&ResMgr::IsLoaded>("IsLoaded")                       // ResMgr.Instance:IsLoaded(path)
//       .Method<Unload1, Unload0>("UnloadAssetHandle")               // overloads, chosen by argument count
//       .Function<&AOTConst::postWeb>("postWeb")                     // AOTConst.postWeb()
//       .Field<&AOTConst::debugMode>("debugMode")                    // AOTConst.debugMode, read and written
//       .Member<&DebugManager::errorInfoWindowRect>("...");          // obj.field, read and written
//
// A function is a function pointer, a member function pointer or a captureless lambda
// ([](ResMgr& self, ...) { ... }). A method's first parameter is its object (self). A C++ error raised by
// an operation becomes a Lua error with the error's type and message at the calling line.
#pragma once
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <lua.hpp>

#include "platform/interpreter/Convert.h"

namespace platform::interpreter {

namespace detail {

template <class M>
struct CallOperator;
template <class R, class C, class... A>
struct CallOperator<R (C::*)(A...) const> {
  using Result = R;
  using Args = std::tuple<A...>;
};
// A captureless lambda: the parameters of its call operator.
template <class F>
struct Signature : CallOperator<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  using Result = R;
  using Args = std::tuple<C&, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
  using Result = R;
  using Args = std::tuple<C&, A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...) const> {};

template <auto F>
inline constexpr int Arity = static_cast<int>(std::tuple_size_v<typename Signature<decltype(F)>::Args>);

// How one parameter is read from Lua and handed to the C++ function.
template <class A>
struct ArgOf {
  using Stored = std::remove_cvref_t<A>;
  static Stored Fetch(lua_State* L, int i) { return Convert<Stored>::Check(L, i); }
  static decltype(auto) Pass(Stored& s) {
    if constexpr (std::is_rvalue_reference_v<A>) return std::move(s);
    else return (s);
  }
};
// A non-const reference: a bound object, or a byte array written in place.
template <class T>
  requires(!std::is_const_v<T>)
struct ArgOf<T&> {
  using Stored = T*;
  static T* Fetch(lua_State* L, int i) {
    if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      auto* bytes = ToBytes(L, i);
      if (!bytes) ThrowExpected(L, i, "byte array");
      return bytes;
    } else {
      return CheckInstance<T>(L, i, false);
    }
  }
  static T& Pass(T* s) { return *s; }
};
template <class T>
struct ArgOf<T*> {
  using Stored = T*;
  static T* Fetch(lua_State* L, int i) { return CheckInstance<T>(L, i, true); }
  static T* Pass(T* s) { return s; }
};
template <>
struct ArgOf<const char*> {
  using Stored = std::optional<std::string>;
  static Stored Fetch(lua_State* L, int i) { return Convert<Stored>::Check(L, i); }
  static const char* Pass(const Stored& s) { return s ? s->c_str() : nullptr; }
};

template <class R>
int PushResult(lua_State* L, R&& r) {
  using T = std::remove_reference_t<R>;
  if constexpr (std::is_lvalue_reference_v<R> && !std::is_const_v<T> && std::is_same_v<T, std::vector<std::uint8_t>>) {
    PushBytesView(L, r);
    return 1;
  } else if constexpr (std::is_lvalue_reference_v<R> && !std::is_const_v<T> && std::is_class_v<T>) {
    if (!UserType<T>::name.empty()) {
      PushInstance(L, &r);
      return 1;
    }
    if constexpr (Pushable<T>) return Convert<T>::Push(L, r);
    else throw BindingError("the result's class is not bound");
  } else if constexpr (std::is_pointer_v<std::remove_cvref_t<R>> && !std::is_same_v<std::remove_cvref_t<R>, const char*>) {
    using P = std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<R>>>;
    if constexpr (std::is_base_of_v<engine::Object, P>) {
      if (UserType<P>::name.empty()) {
        PushObject(L, engine::Ref<engine::Object>(r));
        return 1;
      }
    }
    PushInstance(L, r);
    return 1;
  } else {
    return Convert<std::remove_cvref_t<R>>::Push(L, r);
  }
}

template <auto F, std::size_t... I>
int InvokeWith(lua_State* L, std::index_sequence<I...>) {
  using S = Signature<decltype(F)>;
  using Args = typename S::Args;
  std::tuple<typename ArgOf<std::tuple_element_t<I, Args>>::Stored...> stored{
      ArgOf<std::tuple_element_t<I, Args>>::Fetch(L, static_cast<int>(I) + 1)...};
  if constexpr (std::is_void_v<typename S::Result>) {
    std::invoke(F, ArgOf<std::tuple_element_t<I, Args>>::Pass(std::get<I>(stored))...);
    return 0;
  } else {
    return PushResult<typename S::Result>(
        L, std::invoke(F, ArgOf<std::tuple_element_t<I, Args>>::Pass(std::get<I>(stored))...));
  }
}

template <auto F, auto... Rest>
int Choose(lua_State* L, int given) {
  if constexpr (sizeof...(Rest) > 0) {
    if (Arity<F> != given) return Choose<Rest...>(L, given);
  }
  return InvokeWith<F>(L, std::make_index_sequence<Arity<F>>{});
}

// Pushes the error's text, with the calling line, for lua_error.
void PushError(lua_State* L, const std::exception& e);

// The Lua function of the overloads F...: every C++ object is gone before the Lua error is raised.
template <auto... F>
int Dispatch(lua_State* L) {
  int results = -1;
  try {
    results = Choose<F...>(L, lua_gettop(L));
  } catch (const std::exception& e) {
    PushError(L, e);
  }
  if (results < 0) return lua_error(L);
  return results;
}

// Locks the metatable on top of the stack: getmetatable gives "locked" and setmetatable refuses, so the game
// logic cannot reach a metamethod such as __gc and run it by hand.
void Lock(lua_State* L);

// Pushes the class table and the instance metatable's parts; see ClassBinding.
void BeginClass(lua_State* L, const std::string& name);
// Stores the function on top of the stack in one of the class's tables and pops it.
enum class Slot { Static, ClassGetter, ClassSetter, Method, MemberGetter, MemberSetter };
void AddToClass(lua_State* L, const std::string& name, const char* key, Slot slot);

}  // namespace detail

template <class T>
class ClassBinding {
 public:
  // Makes (or extends) the global table `name` and the metatable of T's instances.
  ClassBinding(lua_State* L, std::string name) : L_(L), name_(std::move(name)) {
    UserType<T>::name = name_;
    detail::BeginClass(L_, name_);
  }

  // Name.key(args)
  template <auto... F>
  ClassBinding& Function(const char* key) {
    return Add(key, detail::Slot::Static, &detail::Dispatch<F...>);
  }
  // object:key(args); F's first parameter is the object.
  template <auto... F>
  ClassBinding& Method(const char* key) {
    return Add(key, detail::Slot::Method, &detail::Dispatch<F...>);
  }
  // Name.key reads Get() and, with Set, `Name.key = v` calls Set(v).
  template <auto Get, auto... Set>
  ClassBinding& Property(const char* key) {
    Add(key, detail::Slot::ClassGetter, &detail::Dispatch<Get>);
    if constexpr (sizeof...(Set) > 0) Add(key, detail::Slot::ClassSetter, &detail::Dispatch<Set...>);
    return *this;
  }
  // A static variable read and written as Name.key.
  template <auto P>
  ClassBinding& Field(const char* key) {
    using V = std::remove_pointer_t<decltype(P)>;
    Add(key, detail::Slot::ClassGetter, &detail::Dispatch<[]() -> const V& { return *P; }>);
    if constexpr (!std::is_const_v<V> && Checkable<V>)
      Add(key, detail::Slot::ClassSetter, &detail::Dispatch<[](V v) { *P = std::move(v); }>);
    return *this;
  }
  // object.key reads Get(self) and, with Set, `object.key = v` calls Set(self, v).
  template <auto Get, auto... Set>
  ClassBinding& MemberProperty(const char* key) {
    Add(key, detail::Slot::MemberGetter, &detail::Dispatch<Get>);
    if constexpr (sizeof...(Set) > 0) Add(key, detail::Slot::MemberSetter, &detail::Dispatch<Set...>);
    return *this;
  }
  // A public field of the object, read and (when Lua values fit it) written as object.key.
  template <auto M>
  ClassBinding& Member(const char* key) {
    using V = std::remove_cvref_t<decltype(std::declval<T&>().*M)>;
    Add(key, detail::Slot::MemberGetter, &detail::Dispatch<[](T& self) -> V& { return self.*M; }>);
    if constexpr (Checkable<V>)
      Add(key, detail::Slot::MemberSetter, &detail::Dispatch<[](T& self, V v) { self.*M = std::move(v); }>);
    return *this;
  }
  // Name.key, a value fixed at binding.
  template <class V>
  ClassBinding& Constant(const char* key, const V& value) {
    Convert<V>::Push(L_, value);
    detail::AddToClass(L_, name_, key, detail::Slot::Static);
    return *this;
  }

 private:
  ClassBinding& Add(const char* key, detail::Slot slot, lua_CFunction f) {
    lua_pushcfunction(L_, f);
    detail::AddToClass(L_, name_, key, slot);
    return *this;
  }

  lua_State* L_;
  std::string name_;
};

}  // namespace platform::interpreter
