// The operating system's fonts, found through fontconfig: dynamic fonts made from family names, and the
// engine's own built-in font files, which stand for the machine's closest match. Main thread.
// Tests replace it (Engine::SetFonts) to control which families a machine has.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Font.h"
#include "platform/engine/Object.h"

namespace platform::engine {

class SystemFonts {
 public:
  SystemFonts() = default;
  virtual ~SystemFonts();
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;

  // A dynamic font at `size` from the first of `families` that is installed (family names compare without
  // regard to case); null when none of them is. The caller owns it.
  virtual std::unique_ptr<Font> CreateDynamicFontFromOSFont(const std::vector<std::string>& families, int size);
  // The engine's built-in font `fileName` ("Arial.ttf"): the machine's closest match to its family, loaded
  // once and kept by the engine; null when the machine has no font at all.
  virtual Ref<Font> GetBuiltinFont(const std::string& fileName);

 private:
  std::map<std::string, std::unique_ptr<Font>> builtin_;
};

}  // namespace platform::engine
