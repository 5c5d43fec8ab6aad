#include "platform/engine/GameObject.h"

#include "platform/engine/Engine.h"

namespace platform::engine {

GameObject::GameObject(Engine& engine, std::string name, int scene)
    : Object(std::move(name)), engine_(engine), scene_(scene) {}

GameObject::~GameObject() {
  // Components go in reverse order of addition.
  while (!components_.empty()) components_.pop_back();
}

void GameObject::Attach(std::unique_ptr<Component> c, const Hooks::Table* hooks) {
  c->owner_ = this;
  c->hooks_ = hooks;
  engine_.Register(*c);
  components_.push_back(std::move(c));
}

void GameObject::CallCreate(const std::function<void()>& create) {
  try {
    create();
  } catch (...) {
    engine_.GetLog().Exception(std::current_exception());
  }
}

}  // namespace platform::engine
