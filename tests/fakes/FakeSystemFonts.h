// The operating system's fonts for tests: the installed families are a set the test chooses, every call
// is recorded, and "Arial.ttf" is present unless the test removes it.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/SystemFonts.h"

namespace testing_support {

class FakeSystemFonts : public platform::engine::SystemFonts {
 public:
  struct Request {
    std::vector<std::string> families;
    int size;
  };

  std::set<std::string> installed;
  bool hasArial = true;
  std::vector<Request> requests;

  std::unique_ptr<platform::engine::Font> CreateDynamicFontFromOSFont(const std::vector<std::string>& families,
                                                                       int size) override {
    requests.push_back({families, size});
    for (const auto& family : families) {
      if (installed.count(family)) {
        auto font = std::make_unique<platform::engine::Font>(family, std::vector<std::uint8_t>{1, 2, 3});
        font->SetSize(size);
        return font;
      }
    }
    return nullptr;
  }

  platform::engine::Ref<platform::engine::Font> GetBuiltinFont(const std::string& fileName) override {
    if (!hasArial || fileName != "Arial.ttf") return nullptr;
    return platform::engine::Ref<platform::engine::Font>(arial_);
  }

 private:
  platform::engine::Font arial_{"Arial", {0}};
};

// Installs a FakeSystemFonts in `engine` and returns it.
inline FakeSystemFonts& InstallFakeFonts(platform::engine::Engine& engine) {
  auto fonts = std::make_unique<FakeSystemFonts>();
  auto& ref = *fonts;
  engine.SetFonts(std::move(fonts));
  return ref;
}

}  // namespace testing_support
