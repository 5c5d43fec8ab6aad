#include "platform/ui/FontRegistry.h"

#include <algorithm>
#include <map>
#include <utility>
#include <stdexcept>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/ui/ToolkitSettings.h"
#include "platform/ui/UIPackage.h"

namespace platform::ui {

namespace {

struct State {
  std::map<std::string, engine::Ref<UiFont>> entries;
  std::vector<std::unique_ptr<UiFont>> made;  // fonts the lookup made, kept as long as the interface lives
  FontRegistry::Lookup lookup;
};

State& Registry() {
  static State state;
  return state;
}

// The class library's white space (Char.IsWhiteSpace): the Unicode space, line and paragraph separators
// and the controls U+0009 to U+000D and U+0085.
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `at` and its length in bytes; a byte that starts no whole, shortest UTF-8
// sequence reads as U+FFFD, one byte long.
std::pair<char32_t, std::size_t> CodePointAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return {0xFFFD, 1};
  char32_t c = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  return c < kShortest[length] ? std::pair<char32_t, std::size_t>{0xFFFD, 1} : std::pair{c, length};
}

// `text` without white space at either end, as String.Trim gives it.
std::string Trim(const std::string& text) {
  std::size_t first = text.size(), last = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = CodePointAt(text, at);
    if (!IsWhiteSpace(c)) {
      first = std::min(first, at);
      last = at + length;
    }
    at += length;
  }
  return first < last ? text.substr(first, last - first) : std::string();
}

UiFont& Keep(const std::string& name, std::unique_ptr<DynamicFont> font) {
  auto& state = Registry();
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
    std::size_t start = 0;
    for (;;) {
      const auto comma = name.find(',', start);
      families.push_back(Trim(name.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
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
    if (UiFont* fallback = Find(defaultName)) {
      RegisterAs(name, *fallback);
      return *fallback;
    }
  }
  auto arial = engine::Engine::Current().Fonts().GetBuiltinFont("Arial.ttf");
  if (!arial) throw std::runtime_error("Failed to load font '" + name + "'");
  return Keep(name, std::make_unique<DynamicFont>(name, arial));
}

}  // namespace platform::ui
