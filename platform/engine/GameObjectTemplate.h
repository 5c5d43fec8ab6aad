// Scene-object templates: a description (name, components by type name with their settings, children)
// from which instances are made, and the registry that turns component type names into components.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"

namespace platform::engine {

class Engine;
class GameObject;

struct ComponentDescription {
  std::string type;           // the registered type name
  nlohmann::json properties;  // handed to the component's factory
};

struct GameObjectDescription {
  std::string name;
  std::vector<ComponentDescription> components;
  std::vector<GameObjectDescription> children;  // instantiated as objects of their own, after the parent
};

// Parses the template's JSON form {"name": ..., "components": [{"type": ..., "properties": {...}}],
// "children": [...]}; throws std::invalid_argument with a message on bad input.
GameObjectDescription ParseGameObjectDescription(const nlohmann::json& json);
nlohmann::json ToJson(const GameObjectDescription& description);

// Component type name -> factory that adds the component to an object. Process-wide; main thread.
class ComponentRegistry {
 public:
  using Factory = std::function<void(GameObject& target, const nlohmann::json& properties)>;

  // A later registration under the same name replaces the earlier one.
  static void Register(const std::string& typeName, Factory factory);
  template <class T>
  static void Register(const std::string& typeName);
  static bool Contains(const std::string& typeName);
  // Adds the component; false (nothing added) for an unknown type name.
  static bool AddTo(GameObject& target, const std::string& typeName, const nlohmann::json& properties);
  // Forgets every registration: for tests, each of which registers its own types.
  static void ResetForTests();

 private:
  static std::map<std::string, Factory>& Table();
};

class GameObjectTemplate : public Object {
 public:
  GameObjectTemplate(std::string name, GameObjectDescription description)
      : Object(std::move(name)), description_(std::move(description)) {}
  const GameObjectDescription& Description() const noexcept { return description_; }

  // Makes an instance in the active scene. Unknown component types are skipped with one warning line each.
  GameObject& Instantiate(Engine& engine) const;

 private:
  GameObjectDescription description_;
};

}  // namespace platform::engine

#include "platform/engine/GameObject.h"

template <class T>
void platform::engine::ComponentRegistry::Register(const std::string& typeName) {
  Register(typeName, [](GameObject& target, const nlohmann::json&) { target.AddComponent<T>(); });
}
