// The wanted type of a load: a name for messages and a test that an object is of that type.
#pragma once
#include <functional>
#include <string>

#include "platform/engine/Object.h"

namespace platform::assets {

class AssetType {
 public:
  // T: TextAsset, Texture2D, Sprite, AudioClip, Font, GameObjectTemplate, SceneAsset, or engine::Object ("any").
  template <class T>
  static AssetType Of() {
    return AssetType(TypeNameOf<T>(), [](const engine::Object* o) { return dynamic_cast<const T*>(o) != nullptr; });
  }

  const std::string& Name() const noexcept { return name_; }
  bool Matches(const engine::Object* object) const { return object && matches_(object); }
  bool IsAny() const noexcept { return name_ == "Object"; }

 private:
  AssetType(std::string name, std::function<bool(const engine::Object*)> matches)
      : name_(std::move(name)), matches_(std::move(matches)) {}
  template <class T>
  static std::string TypeNameOf();

  std::string name_;
  std::function<bool(const engine::Object*)> matches_;
};

std::string SimpleName(const std::type_info& info);

template <class T>
std::string AssetType::TypeNameOf() {
  return SimpleName(typeid(T));
}

}  // namespace platform::assets
