// A sprite: a named rectangle of a texture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Gui.h"  // Rect
#include "platform/engine/Texture2D.h"

namespace platform::engine {

// A named rectangle of a texture. The texture is borrowed: null once it has been unloaded.
class Sprite : public Object {
 public:
  Sprite(std::string name, Ref<Texture2D> texture, Rect rect)
      : Object(std::move(name)), texture_(std::move(texture)), rect_(rect) {}
  Ref<Texture2D> Texture() const noexcept { return texture_; }
  const Rect& GetRect() const noexcept { return rect_; }

 private:
  Ref<Texture2D> texture_;
  Rect rect_;
};

}  // namespace platform::engine
