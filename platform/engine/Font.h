// A font asset: the font file under its family name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Object.h"

namespace platform::engine {

// A font file (TrueType or similar) under its family name.
class Font : public Object {
 public:
  Font(std::string name, std::vector<std::uint8_t> fontData) : Object(std::move(name)), data_(std::move(fontData)) {}
  const std::vector<std::uint8_t>& FontData() const noexcept { return data_; }
  // The size a dynamic font was made at; 0 for a font asset.
  int Size() const noexcept { return size_; }
  void SetSize(int size) noexcept { size_ = size; }

 private:
  std::vector<std::uint8_t> data_;
  int size_ = 0;
};

}  // namespace platform::engine
