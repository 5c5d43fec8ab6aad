#include "platform/engine/SystemFonts.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <fstream>
#include <optional>

namespace platform::engine {

namespace {

struct Match {
  std::string family;
  std::string file;
};

// The installed font that fontconfig picks for `family`; with `exact`, only a font of that very family
// (fontconfig otherwise answers every request with its nearest substitute).
std::optional<Match> FindFont(const std::string& family, bool exact) {
  if (!FcInit()) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return std::nullopt;
  std::optional<Match> match;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
    // A font may carry several family names (localised ones among them); the first is its own.
    std::optional<std::string> matched;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
      const char* text = reinterpret_cast<const char*>(name);
      if (!exact && i == 0) matched = text;
      if (exact && strcasecmp(text, family.c_str()) == 0) matched = text;
    }
    if (matched) match = Match{*matched, reinterpret_cast<const char*>(file)};
  }
  FcPatternDestroy(found);
  return match;
}

// In one read: a font file is most of a megabyte, and a byte at a time costs the first frame a millisecond.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0 || !in.seekg(0)) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

}  // namespace

SystemFonts::~SystemFonts() = default;

std::unique_ptr<Font> SystemFonts::CreateDynamicFontFromOSFont(const std::vector<std::string>& families, int size) {
  for (const auto& family : families) {
    if (family.empty()) continue;
    auto match = FindFont(family, true);
    if (!match) continue;
    auto data = ReadFile(match->file);
    if (!data) continue;
    auto font = std::make_unique<Font>(match->family, std::move(*data));
    font->SetSize(size);
    return font;
  }
  return nullptr;
}

Ref<Font> SystemFonts::GetBuiltinFont(const std::string& fileName) {
  if (auto it = builtin_.find(fileName); it != builtin_.end()) return Ref<Font>(it->second.get());
  const std::string family = fileName.substr(0, fileName.rfind('.'));
  auto match = FindFont(family, false);
  if (!match) return nullptr;
  auto data = ReadFile(match->file);
  if (!data) return nullptr;
  auto& slot = builtin_[fileName];
  slot = std::make_unique<Font>(family, std::move(*data));
  return Ref<Font>(slot.get());
}

}  // namespace platform::engine
