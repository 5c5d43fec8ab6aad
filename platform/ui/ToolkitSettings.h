// The toolkit's defaults, shared by the whole interface. Main thread.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ImageLoader.h"

namespace platform::ui {

struct ToolkitSettings {
  // The font of texts whose format names none.
  static inline std::string defaultFont = "Arial";
  // Whether links in HTML texts are underlined.
  static inline bool linkUnderline = true;
  // Makes the image loaders of packages; the base class unless a class has been registered.
  static inline std::function<std::unique_ptr<ImageLoader>()> loaderFactory;

  // Registers T (an ImageLoader with a public parameterless constructor) as the class of image loaders.
  template <class T>
  static void SetLoaderClass() {
    loaderFactory = [] { return std::make_unique<T>(); };
  }
  static std::unique_ptr<ImageLoader> MakeLoader() {
    return loaderFactory ? loaderFactory() : std::make_unique<ImageLoader>();
  }
};

}  // namespace platform::ui
