/*
 * Turns a package's content folder into bundle bytes in two stages. Load parses the JSON
 * description into plain structs, checking field types, names, kinds, paths and dependencies, but
 * opens no source file. BuildBundleBytes then takes one bundle from that result, makes a payload
 * from each source and hands it to the engine's bundle writer. The helpers report trouble by
 * throwing with text that says where it happened; the two public functions catch that and return
 * nullopt with the error set. No state is kept between calls.
 */
#include "platform/assets/ContentDescription.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <set>

#include "platform/engine/GameObjectTemplate.h"

namespace platform::assets {

namespace {

using nlohmann::json;

// Judges the text alone; the file need not exist. Backslashes are refused so that "/" is the one
// separator on every platform.
bool SafeRelative(const std::string& file) {
  if (file.empty() || file.front() == '/' || file.find('\\') != std::string::npos) return false;
  // Compares whole path components, so "a..b/c.png" passes, while "a/../b.png" is refused even
  // though it would resolve inside the folder.
  for (auto& part : std::filesystem::path(file))
    if (part == "..") return false;
  return true;
}

// The JSON library's own type errors name neither the entry nor the field: every field is read through
// these, which say both.
[[noreturn]] void FieldError(const std::string& where, const char* key, const char* expected, const json& found) {
  throw std::invalid_argument(where + ": \"" + key + "\" must be " + expected + ", not " + found.dump());
}

// Hands back the same reference, so a caller can wrap it around an element inside the Req call
// that reads its first field.
const json& Entry(const json& j, const std::string& where) {
  if (!j.is_object()) throw std::invalid_argument(where + " must be an object, not " + j.dump());
  return j;
}

// The contains check must come first: indexing a const json with a key it lacks is undefined. On a
// value that is not an object contains is false, so that ends in the same error.
std::string Req(const json& j, const char* key, const std::string& where) {
  if (!j.contains(key)) throw std::invalid_argument(where + ": \"" + key + "\" must be a non-empty string");
  const json& v = j[key];
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) FieldError(where, key, "a non-empty string", v);
  return v.get<std::string>();
}

bool OptBool(const json& j, const char* key, const std::string& where) {
  if (!j.contains(key)) return false;
  if (!j[key].is_boolean()) FieldError(where, key, "true or false", j[key]);
  return j[key].get<bool>();
}

// The empty array is static because a reference is returned: callers loop over it after this
// function has ended. An absent key therefore reads as no elements, while a present key of another
// type, null included, is an error.
const json& OptArray(const json& j, const char* key, const std::string& where) {
  static const json kEmpty = json::array();
  if (!j.contains(key)) return kEmpty;
  if (!j[key].is_array()) FieldError(where, key, "an array", j[key]);
  return j[key];
}

std::vector<std::string> OptStrings(const json& j, const char* key, const std::string& where) {
  std::vector<std::string> out;
  for (auto& v : OptArray(j, key, where)) {
    if (!v.is_string()) FieldError(where, key, "an array of strings", j[key]);
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::vector<float> OptNumbers(const json& j, const char* key, const std::string& where) {
  std::vector<float> out;
  for (auto& v : OptArray(j, key, where)) {
    if (!v.is_number()) FieldError(where, key, "an array of numbers", j[key]);
    out.push_back(v.get<float>());
  }
  return out;
}

engine::AssetKind Kind(const json& j, const std::string& where) {
  auto kind = engine::ParseAssetKind(Req(j, "kind", where));
  if (!kind) throw std::invalid_argument(where + ": unknown kind '" + j["kind"].get<std::string>() + "'");
  return *kind;
}

std::string File(const json& j, const std::string& where) {
  std::string file = Req(j, "file", where);
  if (!SafeRelative(file)) throw std::invalid_argument(where + ": the file '" + file + "' leaves the content folder");
  return file;
}

// Nullopt means the file could not be opened; an empty file gives an empty vector.
std::optional<std::vector<std::uint8_t>> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
// Little-endian, for n from 0 to 4. The two bytes 0x44 0xAC give 0xAC44, which is 44100.
std::uint32_t Le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint32_t{p[i]} << (8 * i);
  return v;
}

// The first 24 bytes are an 8-byte signature, the chunk's length and type, then width at 16 and
// height at 20, both big-endian. The length test comes first and guards the reads after it. Pixels
// are not decoded here: the whole PNG goes to the writer with its size.
std::vector<std::uint8_t> TexturePayload(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < 24 || !std::equal(kSig, kSig + 8, png.begin()) || std::string(png.begin() + 12, png.begin() + 16) != "IHDR")
    throw std::invalid_argument("not a PNG image");
  return engine::AssetBundleWriter::TexturePayload(static_cast<int>(Be32(&png[16])), static_cast<int>(Be32(&png[20])), png);
}

std::vector<std::uint8_t> AudioPayload(const std::vector<std::uint8_t>& wav) {
  if (wav.size() < 12 || std::string(wav.begin(), wav.begin() + 4) != "RIFF" || std::string(wav.begin() + 8, wav.begin() + 12) != "WAVE")
    throw std::invalid_argument("not a WAV file");
  int channels = 0, frequency = 0, bits = 0, format = 0;
  std::size_t at = 12;
  // Walks the RIFF chunks, each a 4-byte id and a 4-byte size before its body. The loop condition
  // keeps `at` within the file after the header is skipped, so the subtraction in the truncation
  // test cannot wrap.
  while (at + 8 <= wav.size()) {
    std::string id(wav.begin() + static_cast<std::ptrdiff_t>(at), wav.begin() + static_cast<std::ptrdiff_t>(at + 4));
    std::size_t size = Le(&wav[at + 4], 4);
    at += 8;
    if (size > wav.size() - at) throw std::invalid_argument("truncated WAV chunk '" + id + "'");
    if (id == "fmt " && size >= 16) {
      format = static_cast<int>(Le(&wav[at], 2));
      channels = static_cast<int>(Le(&wav[at + 2], 2));
      frequency = static_cast<int>(Le(&wav[at + 4], 4));
      bits = static_cast<int>(Le(&wav[at + 14], 2));
    } else if (id == "data") {
      // The format fields start at zero, so a data chunk that comes before any usable "fmt " chunk
      // is refused here too.
      if (format != 1 || bits != 16 || channels < 1) throw std::invalid_argument("only 16-bit PCM WAV is supported");
      // An odd last byte is dropped: 5 bytes give 2 samples.
      std::vector<std::int16_t> samples(size / 2);
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(Le(&wav[at + 2 * i], 2));
      return engine::AssetBundleWriter::AudioPayload(channels, frequency, samples);
    }
    // Chunk bodies are padded to an even length, and the size leaves the pad byte out: a 5-byte
    // body at 20 puts the next header at 26.
    at += size + (size & 1);
  }
  throw std::invalid_argument("WAV file without data");
}

std::vector<std::uint8_t> Payload(engine::AssetKind kind, const std::filesystem::path& folder, const std::string& file,
                                  const std::vector<float>& rect) {
  // Sprites are settled before any file is read, since their payload is only the rectangle.
  if (kind == engine::AssetKind::Sprite) {
    if (rect.size() != 4) throw std::invalid_argument("a sprite needs \"rect\": [x, y, width, height]");
    return engine::AssetBundleWriter::SpritePayload(rect[0], rect[1], rect[2], rect[3]);
  }
  auto bytes = ReadAll(folder / file);
  if (!bytes) throw std::invalid_argument("cannot read '" + (folder / file).string() + "'");
  switch (kind) {
    case engine::AssetKind::Texture2D: return TexturePayload(*bytes);
    case engine::AssetKind::AudioClip: return AudioPayload(*bytes);
    case engine::AssetKind::GameObjectTemplate:
    case engine::AssetKind::Scene: {
      // Checked and normalised here so that a bad template fails the build, not the game.
      auto j = json::parse(bytes->begin(), bytes->end(), nullptr, false);
      if (j.is_discarded()) throw std::invalid_argument("'" + file + "' is not valid JSON");
      if (kind == engine::AssetKind::GameObjectTemplate) {
        j = engine::ToJson(engine::ParseGameObjectDescription(j));
      } else {
        if (!j.is_object() || !j.contains("objects") || !j["objects"].is_array())
          throw std::invalid_argument("'" + file + "': a scene needs an \"objects\" array");
        json objects = json::array();
        for (auto& o : j["objects"]) objects.push_back(engine::ToJson(engine::ParseGameObjectDescription(o)));
        // Only "objects" is carried over; other keys of the scene file do not reach the bundle.
        j = json{{"objects", objects}};
      }
      std::string text = j.dump();
      return {text.begin(), text.end()};
    }
    default: return *bytes;
  }
}

}  // namespace

std::optional<ContentDescription> ContentDescription::Load(const std::filesystem::path& folder, std::string& error) {
  auto bytes = ReadAll(folder / kFileName);
  if (!bytes) {
    error = "no content description at '" + (folder / kFileName).string() + "'";
    return std::nullopt;
  }
  json j = json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the content description '" + (folder / kFileName).string() + "' is not valid JSON";
    return std::nullopt;
  }
  try {
    ContentDescription d;
    d.packageName = Req(j, "package", "content");
    d.packageVersion = Req(j, "version", "content");
    // Both sets live outside the bundle loop, so a location must be unique across the whole
    // package, not just within its bundle.
    std::set<std::string> bundleNames, locations;
    if (!j.contains("bundles") || !j["bundles"].is_array()) throw std::invalid_argument("content: \"bundles\" must be an array");
    for (auto& b : j["bundles"]) {
      ContentBundle cb;
      cb.name = Req(Entry(b, "a bundle"), "name", "bundle");
      std::string where = "bundle '" + cb.name + "'";
      if (!bundleNames.insert(cb.name).second) throw std::invalid_argument(where + " is listed twice");
      cb.encrypted = OptBool(b, "encrypted", where);
      cb.dependencies = OptStrings(b, "dependencies", where);
      for (auto& a : OptArray(b, "assets", where)) {
        ContentAsset ca;
        ca.location = Req(Entry(a, where + ": an asset"), "location", where);
        std::string at = where + ": asset '" + ca.location + "'";
        if (!locations.insert(ca.location).second) throw std::invalid_argument(at + " is listed twice");
        ca.kind = Kind(a, at);
        ca.file = File(a, at);
        for (auto& s : OptArray(a, "subAssets", at)) {
          ContentSubAsset cs;
          cs.name = Req(Entry(s, at + ": a sub-asset"), "name", at);
          std::string sub = at + " / " + cs.name;
          cs.kind = Kind(s, sub);
          // The number of rect values is not checked until the payload is made.
          if (cs.kind == engine::AssetKind::Sprite) cs.rect = OptNumbers(s, "rect", sub);
          else cs.file = File(s, sub);
          ca.subAssets.push_back(std::move(cs));
        }
        cb.assets.push_back(std::move(ca));
      }
      d.bundles.push_back(std::move(cb));
    }
    // Runs once every bundle name is known, so a bundle may depend on one listed after it. A
    // bundle that names itself gets the same error.
    for (auto& b : d.bundles)
      for (auto& dep : b.dependencies)
        if (!bundleNames.count(dep) || dep == b.name)
          throw std::invalid_argument("bundle '" + b.name + "' depends on an unknown bundle '" + dep + "'");
    return d;
  } catch (const std::exception& ex) {
    error = "content description '" + (folder / kFileName).string() + "': " + ex.what();
    return std::nullopt;
  }
}

// Works on plain bytes only: the bundle's encrypted flag and dependencies are not consulted.
std::optional<std::vector<std::uint8_t>> BuildBundleBytes(const std::filesystem::path& folder,
                                                          const ContentBundle& bundle, std::string& error) {
  try {
    engine::AssetBundleWriter writer;
    for (auto& a : bundle.assets) {
      // The asset goes in before its sub-assets because they need the index Add returns as their
      // parent. It is given an empty rect, so a sprite listed as a top-level asset fails the
      // build.
      std::uint32_t parent = writer.Add(a.location, a.kind, Payload(a.kind, folder, a.file, {}));
      for (auto& s : a.subAssets) writer.Add(s.name, s.kind, Payload(s.kind, folder, s.file, s.rect), parent);
    }
    return writer.Finish();
  } catch (const std::exception& ex) {
    error = "bundle '" + bundle.name + "': " + ex.what();
    return std::nullopt;
  }
}

}  // namespace platform::assets
