// A text asset: raw bytes, readable as their whole text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Object.h"

namespace platform::engine {

class TextAsset : public Object {
 public:
  TextAsset(std::string name, std::vector<std::uint8_t> bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {}

  const std::vector<std::uint8_t>& Bytes() const noexcept { return bytes_; }
  // The bytes as UTF-8 text, unchanged (a leading byte-order mark is dropped).
  std::string Text() const {
    std::size_t skip = bytes_.size() >= 3 && bytes_[0] == 0xEF && bytes_[1] == 0xBB && bytes_[2] == 0xBF ? 3 : 0;
    return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(skip), bytes_.end());
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace platform::engine
