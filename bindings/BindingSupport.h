// What several bindings share: asset types by name, callbacks that let go of their Lua function after the
// one call they get, a task awaited into a callback, and the conversions of the system's value kinds
// (formatter values, texts of any Lua value, scenes).
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/StringBuilderExtensions.h"
#include "platform/assets/AssetType.h"
#include "platform/engine/AudioClip.h"
#include "platform/engine/Errors.h"
#include "platform/engine/Font.h"
#include "platform/engine/GameObjectTemplate.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/TextAsset.h"
#include "platform/engine/Texture2D.h"
#include "platform/interpreter/Binding.h"
#include "platform/tasks/Task.h"

namespace bindings {

// Calls f.template operator()<T>() with the engine type named `typeName` ("TextAsset", "Texture2D",
// "Sprite", "AudioClip", "Font", "GameObjectTemplate", "SceneAsset", "Object"); ArgumentError otherwise.
template <class F>
decltype(auto) WithAssetType(const std::string& typeName, F&& f) {
  using namespace platform::engine;
  if (typeName == "TextAsset") return f.template operator()<TextAsset>();
  if (typeName == "Texture2D") return f.template operator()<Texture2D>();
  if (typeName == "Sprite") return f.template operator()<Sprite>();
  if (typeName == "AudioClip") return f.template operator()<AudioClip>();
  if (typeName == "Font") return f.template operator()<Font>();
  if (typeName == "GameObjectTemplate") return f.template operator()<GameObjectTemplate>();
  if (typeName == "SceneAsset") return f.template operator()<SceneAsset>();
  if (typeName == "Object") return f.template operator()<Object>();
  throw ArgumentError("There is no asset type '" + typeName + "'.", "type");
}

inline platform::assets::AssetType AssetTypeNamed(const std::string& typeName) {
  return WithAssetType(typeName, []<class T>() { return platform::assets::AssetType::Of<T>(); });
}

// A callback for a one-time event: the first call lets go of `f` (and with it a held Lua function).
template <class... A>
std::function<void(A...)> Once(std::function<void(A...)> f) {
  auto slot = std::make_shared<std::function<void(A...)>>(std::move(f));
  return [slot](A... args) {
    auto g = std::exchange(*slot, nullptr);
    if (g) g(args...);
  };
}

// Awaits `task` and hands its result to `done` (which may be empty).
template <class T>
platform::tasks::Task<void> Then(platform::tasks::Task<T> task, std::function<void(T)> done) {
  T result = co_await std::move(task);
  if (done) done(std::move(result));
}

// Any Lua value as text, the way D writes a message: nil is no text at all.
struct AnyText {
  std::optional<std::string> text;
};

}  // namespace bindings

namespace platform::interpreter {

template <>
struct Convert<bindings::AnyText> {
  static bindings::AnyText Check(lua_State* L, int i);
};

// Formatter values: integers that fit 32 bits as Int32, other numbers as Single, texts as text views
// (valid while the call runs), booleans as Boolean, nil as an absent text.
template <>
struct Convert<FormatValue> {
  static FormatValue Check(lua_State* L, int i);
};

template <>
struct Convert<platform::engine::Scene> {
  static int Push(lua_State* L, const platform::engine::Scene& scene);
};

template <>
struct Convert<platform::engine::Rect> {
  static int Push(lua_State* L, const platform::engine::Rect& rect);
  static platform::engine::Rect Check(lua_State* L, int i);
};

}  // namespace platform::interpreter
