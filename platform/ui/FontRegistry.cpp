/*
 * Resolves font names to fonts and remembers the answers in one process-wide state. GetFont hands
 * the name to the installed lookup or to DefaultLookup, whose last steps end in Accept, which
 * wraps an engine font or passes the name on to Fallback. Either way the result is entered under
 * the requested name, so the next DefaultLookup of that name can take it from the entries.
 */
#include "platform/ui/FontRegistry.h"

#include <map>
#include <stdexcept>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Text.h"
#include "platform/ui/ToolkitSettings.h"
#include "platform/ui/UIPackage.h"

namespace platform::ui {

namespace {

struct State {
  // Entries do not own their fonts: those the registry makes belong to made, the others to whoever
  // registered them.
  std::map<std::string, engine::Ref<UiFont>> entries;
  std::vector<std::unique_ptr<UiFont>> made;  // fonts the lookup made, kept as long as the interface lives
  FontRegistry::Lookup lookup;
};

State& Registry() {
  // Built on first use, so a registration during static initialisation elsewhere finds it ready.
  static State state;
  return state;
}

UiFont& Keep(const std::string& name, std::unique_ptr<DynamicFont> font) {
  auto& state = Registry();
  // The vector holds pointers, so the returned reference stays good as it grows. A font whose
  // entry is replaced stays here too, for callers that still refer to it.
  state.made.push_back(std::move(font));
  UiFont& kept = *state.made.back();
  state.entries[name] = engine::Ref<UiFont>(kept);
  return kept;
}

// Font assets of signed-distance text renderers carry this in their type name; the toolkit has none.
bool IsForeignFontAsset(const engine::Object& object) {
  return engine::SimpleTypeName(typeid(object)).ends_with("FontAsset");
}

}  // namespace

UiFont* FontRegistry::Find(const std::string& name) {
  auto& entries = Registry().entries;
  auto it = entries.find(name);
  return it == entries.end() ? nullptr : it->second.Get();
}

void FontRegistry::Register(UiFont& font) { RegisterAs(font.Name(), font); }

void FontRegistry::RegisterAs(const std::string& name, UiFont& font) { Registry().entries[name] = engine::Ref<UiFont>(font); }

UiFont& FontRegistry::GetFont(const std::string& name) {
  auto& lookup = Registry().lookup;
  return lookup ? lookup(name) : DefaultLookup(name);
}

void FontRegistry::SetLookup(Lookup lookup) { Registry().lookup = std::move(lookup); }

void FontRegistry::ResetForTests() {
  auto& state = Registry();
  state.entries.clear();
  state.made.clear();
}

UiFont& FontRegistry::DefaultLookup(const std::string& name) {
  if (UiFont* item = FromPackageItem(name)) return *item;
  if (UiFont* registered = Find(name)) return *registered;
  auto found = FromBuiltin(name);
  // A built-in object settles the lookup even when it is no font: Accept then goes to Fallback,
  // and the operating system is not asked.
  if (found) return Accept(name, found.Get());
  return Accept(name, nullptr, FromOperatingSystem(name));
}

UiFont* FontRegistry::FromPackageItem(const std::string& url) {
  if (!url.starts_with(ImageLoader::kPackageItemPrefix)) return nullptr;
  return UIPackage::GetItemAssetByURL(url).As<UiFont>().Get();
}

engine::Ref<engine::Object> FontRegistry::FromBuiltin(const std::string& name) {
  auto& builtin = engine::Engine::Current().Builtin();
  auto found = builtin.Load(name);
  if (!found) found = builtin.Load("Fonts/" + name);
  return found;
}

std::unique_ptr<engine::Font> FontRegistry::FromOperatingSystem(const std::string& name) {
  std::vector<std::string> families;
  if (name.find(',') == std::string::npos) {
    families.push_back(name);
  } else {
    // For "A, B," the commas are at 1 and 4, so the parts are "A", "B" and an empty one: the last
    // start, 5, equals the length, which substr accepts.
    std::size_t start = 0;
    for (;;) {
      const auto comma = name.find(',', start);
      const std::string_view part = std::string_view(name).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      families.emplace_back(engine::TrimWhiteSpace(part));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return engine::Engine::Current().Fonts().CreateDynamicFontFromOSFont(families, kOsFontSize);
}

UiFont& FontRegistry::Accept(const std::string& name, engine::Object* found, std::unique_ptr<engine::Font> own) {
  if (own) return Keep(name, std::make_unique<DynamicFont>(name, std::move(own)));
  if (auto* font = dynamic_cast<engine::Font*>(found)) return Keep(name, std::make_unique<DynamicFont>(name, font));
  if (found && IsForeignFontAsset(*found)) {
    engine::Engine::Current().GetLog().Warning("Font '" + name + "' is a " + engine::SimpleTypeName(typeid(*found)) +
                                               ": support for that text renderer is switched off in this toolkit.");
  }
  return Fallback(name);
}

UiFont& FontRegistry::Fallback(const std::string& name) {
  const std::string& defaultName = ToolkitSettings::defaultFont;
  if (name != defaultName) {
    // Asks the registry alone, since a full lookup of the default font could end up here again.
    if (UiFont* fallback = Find(defaultName)) {
      RegisterAs(name, *fallback);
      return *fallback;
    }
  }
  auto arial = engine::Engine::Current().Fonts().GetBuiltinFont("Arial.ttf");
  // Thrown before Keep, so a failed name leaves no entry and is tried afresh next time.
  if (!arial) throw std::runtime_error("Failed to load font '" + name + "'");
  return Keep(name, std::make_unique<DynamicFont>(name, arial));
}

}  // namespace platform::ui
