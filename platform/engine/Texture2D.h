// A 2D texture: its encoded image and size in pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Object.h"

namespace platform::engine {

// An encoded image (PNG or similar) with its size in pixels; the headless engine does not decode it.
class Texture2D : public Object {
 public:
  Texture2D(std::string name, int width, int height, std::vector<std::uint8_t> encoded)
      : Object(std::move(name)), width_(width), height_(height), encoded_(std::move(encoded)) {}
  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  const std::vector<std::uint8_t>& EncodedBytes() const noexcept { return encoded_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> encoded_;
};

}  // namespace platform::engine
