#include "platform/engine/GameObjectTemplate.h"

#include <stdexcept>

#include "platform/engine/Engine.h"

namespace platform::engine {

GameObjectDescription ParseGameObjectDescription(const nlohmann::json& json) {
  if (!json.is_object()) throw std::invalid_argument("a scene-object template must be a JSON object");
  GameObjectDescription d;
  if (json.contains("name")) {
    if (!json["name"].is_string()) throw std::invalid_argument("\"name\" must be a string");
    d.name = json["name"].get<std::string>();
  }
  if (json.contains("components")) {
    if (!json["components"].is_array()) throw std::invalid_argument("\"components\" must be an array");
    for (auto& c : json["components"]) {
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
        throw std::invalid_argument("each component needs a \"type\" string");
      d.components.push_back({c["type"].get<std::string>(), c.value("properties", nlohmann::json::object())});
    }
  }
  if (json.contains("children")) {
    if (!json["children"].is_array()) throw std::invalid_argument("\"children\" must be an array");
    for (auto& c : json["children"]) d.children.push_back(ParseGameObjectDescription(c));
  }
  return d;
}

nlohmann::json ToJson(const GameObjectDescription& d) {
  nlohmann::json j = {{"name", d.name}, {"components", nlohmann::json::array()}};
  for (auto& c : d.components) j["components"].push_back({{"type", c.type}, {"properties", c.properties}});
  if (!d.children.empty()) {
    j["children"] = nlohmann::json::array();
    for (auto& c : d.children) j["children"].push_back(ToJson(c));
  }
  return j;
}

std::map<std::string, ComponentRegistry::Factory>& ComponentRegistry::Table() {
  static std::map<std::string, Factory> table;
  return table;
}

void ComponentRegistry::Register(const std::string& typeName, Factory factory) { Table()[typeName] = std::move(factory); }

void ComponentRegistry::ResetForTests() { Table().clear(); }

bool ComponentRegistry::Contains(const std::string& typeName) { return Table().count(typeName) != 0; }

bool ComponentRegistry::AddTo(GameObject& target, const std::string& typeName, const nlohmann::json& properties) {
  auto it = Table().find(typeName);
  if (it == Table().end()) return false;
  it->second(target, properties);
  return true;
}

namespace {
GameObject& Build(Engine& engine, const GameObjectDescription& d, const std::string& templateName) {
  GameObject& go = engine.CreateGameObject(d.name.empty() ? templateName : d.name);
  for (auto& c : d.components) {
    if (!ComponentRegistry::AddTo(go, c.type, c.properties))
      engine.GetLog().Warning("The component type '" + c.type + "' of '" + go.Name() + "' is not registered; skipped");
  }
  for (auto& child : d.children) Build(engine, child, child.name);
  return go;
}
}  // namespace

GameObject& GameObjectTemplate::Instantiate(Engine& engine) const { return Build(engine, description_, Name()); }

}  // namespace platform::engine
