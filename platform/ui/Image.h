// An image: shows an image item of an interface package ("ui://package/item", or an item of its own package).
#pragma once
#include <memory>
#include <string>

#include "platform/ui/UiTexture.h"
#include "platform/ui/Widget.h"

namespace platform::ui {

class Image : public Widget {
 public:
  Image() = default;

  const std::string& Source() const noexcept { return source_; }
  // Shows the item at the "ui://" address `source`; nothing when there is no such image item.
  void SetSource(std::string source);
  const UiTexture* Texture() const noexcept { return texture_.get(); }

 private:
  std::string source_;
  std::unique_ptr<UiTexture> texture_;
};

}  // namespace platform::ui
