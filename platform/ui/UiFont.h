// The toolkit's fonts: a font carries the name it is registered under; a dynamic font wraps an engine font.
#pragma once
#include <memory>
#include <string>

#include "platform/engine/Font.h"
#include "platform/engine/Object.h"

namespace platform::ui {

class UiFont : public engine::Object {
 public:
  explicit UiFont(std::string name) : engine::Object(std::move(name)) {}
};

class DynamicFont : public UiFont {
 public:
  // Borrows `font`, which stays its owner's (the built-in resources, a package, the engine).
  DynamicFont(std::string name, engine::Ref<engine::Font> font) : UiFont(std::move(name)), native_(std::move(font)) {}
  // Owns `font` (one made from the operating system's families).
  DynamicFont(std::string name, std::unique_ptr<engine::Font> font)
      : UiFont(std::move(name)), owned_(std::move(font)), native_(owned_.get()) {}

  // The engine font; null once its owner has destroyed it.
  const engine::Ref<engine::Font>& NativeFont() const noexcept { return native_; }

 private:
  std::unique_ptr<engine::Font> owned_;
  engine::Ref<engine::Font> native_;
};

}  // namespace platform::ui
