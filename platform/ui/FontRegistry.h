// The font registry: font name to font, exact names, shared by the whole interface; and the lookup that
// text fields call when a format is applied and when they lay out or redraw without a font. The system may
// install its own lookup; the pieces below are the steps a lookup is made of. Main thread, no lock.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Font.h"
#include "platform/engine/Object.h"
#include "platform/ui/UiFont.h"

namespace platform::ui {

class FontRegistry {
 public:
  // Returns a font for the name, never null; a failure is an error (std::runtime_error).
  using Lookup = std::function<UiFont&(const std::string& name)>;

  // The font registered under `name`, or null.
  static UiFont* Find(const std::string& name);
  // Enters `font` under the name it carries (replacing that entry). `font` must outlive the interface:
  // registry-made fonts and package fonts do.
  static void Register(UiFont& font);
  // Enters `font` under `name` as well (replacing that entry).
  static void RegisterAs(const std::string& name, UiFont& font);

  // What text fields call: the installed lookup, else DefaultLookup.
  static UiFont& GetFont(const std::string& name);
  // Installs `lookup` in place of the toolkit's own; an empty one restores it.
  static void SetLookup(Lookup lookup);
  // The toolkit's own lookup: a "ui://" package font, the registry, the built-in resources, the operating
  // system, then the fallback.
  static UiFont& DefaultLookup(const std::string& name);

  // Steps of a lookup.
  // The font item at a "ui://" address, or null (no item, or one that is not a font).
  static UiFont* FromPackageItem(const std::string& url);
  // The built-in resource at `name`, else at "Fonts/" + `name`; any kind of object, or null.
  static engine::Ref<engine::Object> FromBuiltin(const std::string& name);
  // A dynamic font at size 16 from the operating system: `name` is one family, or a comma list of them
  // (each part trimmed; empty parts stay). Null when none is installed.
  static std::unique_ptr<engine::Font> FromOperatingSystem(const std::string& name);
  // Settles a lookup: an engine font (`found` or `own`) becomes a new dynamic font named `name`, entered
  // under `name`; anything else (with a warning for a font asset of a text renderer this toolkit is built
  // without) goes to Fallback.
  static UiFont& Accept(const std::string& name, engine::Object* found, std::unique_ptr<engine::Font> own = nullptr);
  // A name that nothing supplies: a second name of the registered default font, else (or for the default
  // font's own name) the engine's built-in "Arial.ttf" under `name`; "Failed to load font '<name>'" when
  // that is absent too.
  static UiFont& Fallback(const std::string& name);

  // Forgets every entry and the fonts the registry made; the installed lookup stays (it is the
  // application's). For tests, each of which starts with an empty registry.
  static void ResetForTests();

  static constexpr int kOsFontSize = 16;
};

}  // namespace platform::ui
