// The toolkit's texture wrapper: what a loader or image shows, made from an engine texture.
#pragma once
#include "platform/engine/Object.h"
#include "platform/engine/Texture2D.h"

namespace platform::ui {

class UiTexture {
 public:
  // Wraps `texture`, which stays the engine's (or its package's); the wrapper does not keep it loaded.
  explicit UiTexture(engine::Ref<engine::Texture2D> texture) : native_(std::move(texture)) {}

  // The engine texture, or null once it has been destroyed.
  const engine::Ref<engine::Texture2D>& Native() const noexcept { return native_; }
  int Width() const noexcept { return native_ ? native_->Width() : 0; }
  int Height() const noexcept { return native_ ? native_->Height() : 0; }

 private:
  engine::Ref<engine::Texture2D> native_;
};

}  // namespace platform::ui
