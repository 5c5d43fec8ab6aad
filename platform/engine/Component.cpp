#include "platform/engine/Component.h"

#include "platform/engine/Engine.h"

namespace platform::engine {

std::uint64_t Component::StartRoutine(tasks::Routine routine) {
  Engine& engine = owner_->GetEngine();
  Ref<Component> self(this);
  return engine.Tasks().StartRoutine(
      std::move(routine), [self] { return self && !self->GetGameObject().IsBeingDestroyed(); },
      [&engine](std::exception_ptr error) {
        if (error) engine.GetLog().Exception(error);
      });
}

void Component::StopRoutine(std::uint64_t id) { owner_->GetEngine().Tasks().StopRoutine(id); }

}  // namespace platform::engine
