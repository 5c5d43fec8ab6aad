/*
 * Resolves an extensionless path to a file under the root, runs the loader registered for its
 * extension and keeps the object in a map keyed by the path as given. The constructor fills the
 * loader table, which Find consults too, so an extension has to be registered before its files can
 * be found. The map owns the objects; callers get a Ref built from the stored pointer. Failed
 * loads are not remembered, so the next Load searches the disk again.
 */
#include "platform/engine/Resources.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/engine/Font.h"
#include "platform/engine/Log.h"
#include "platform/engine/TextAsset.h"
#include "platform/engine/Texture2D.h"

namespace platform::engine {

namespace fs = std::filesystem;

namespace {
// A leading slash must be refused because joining an absolute path to the root would discard the
// root. Whole components are compared, so "a..b" passes while "a/../b" is refused even though it
// stays inside.
bool SafeRelative(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos)
    return false;
  for (auto& part : fs::path(path)) {
    if (part == "..") return false;
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::unique_ptr<Object> LoadText(const fs::path& file, const std::string& name) {
  auto bytes = ReadBytes(file);
  if (!bytes) return nullptr;
  return std::make_unique<TextAsset>(name, std::move(*bytes));
}

std::unique_ptr<Object> LoadFont(const fs::path& file, const std::string& name) {
  auto bytes = ReadBytes(file);
  if (!bytes) return nullptr;
  return std::make_unique<Font>(name, std::move(*bytes));
}

// A PNG keeps its size in the header chunk, big-endian, right after the signature.
std::unique_ptr<Object> LoadPng(const fs::path& file, const std::string& name) {
  auto bytes = ReadBytes(file);
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The size check comes before the signature compare and covers the later reads: the height ends
  // at byte 23, so 24 bytes are the least that be32 may touch.
  if (!bytes || bytes->size() < 24 || !std::equal(kSignature, kSignature + 8, bytes->begin()))
    throw std::runtime_error("not a PNG image");
  // Joins four bytes, highest first: 00 00 01 00 gives 256.
  auto be32 = [&](std::size_t at) {
    return static_cast<int>(((*bytes)[at] << 24) | ((*bytes)[at + 1] << 16) | ((*bytes)[at + 2] << 8) | (*bytes)[at + 3]);
  };
  const int width = be32(16), height = be32(20);
  return std::make_unique<Texture2D>(name, width, height, std::move(*bytes));
}
}  // namespace

Resources::Resources(fs::path root, Log& log) : root_(std::move(root)), log_(log) {
  for (const char* ext : {".txt", ".bytes", ".json", ".xml", ".csv", ".lua", ".html", ".yaml"}) {
    loaders_[ext] = LoadText;
  }
  for (const char* ext : {".ttf", ".otf", ".ttc"}) loaders_[ext] = LoadFont;
  loaders_[".png"] = LoadPng;
}

void Resources::RegisterLoader(const std::string& extension, Loader loader) { loaders_[extension] = std::move(loader); }

fs::path Resources::Find(const std::string& path) const {
  if (root_.empty() || !SafeRelative(path)) return {};
  const fs::path wanted = root_ / path;
  const fs::path dir = wanted.parent_path();
  // The last component is compared whole with each file's stem, which lacks only the final
  // extension: "a.b" finds a.b.txt.
  const std::string stem = wanted.filename().string();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  // Deterministic choice when several files share the stem: the first by name with a known loader.
  std::vector<fs::path> candidates;
  for (auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const fs::path& p = entry.path();
    if (p.stem().string() == stem && loaders_.count(p.extension().string())) candidates.push_back(p);
  }
  if (candidates.empty()) return {};
  // Directory order is unspecified, hence the sort: with logo.json and logo.png present, logo.json
  // wins.
  std::sort(candidates.begin(), candidates.end());
  return candidates.front();
}

Ref<Object> Resources::Load(const std::string& path) {
  if (auto it = loaded_.find(path); it != loaded_.end()) return Ref<Object>(it->second.get());
  const fs::path file = Find(path);
  if (file.empty()) return nullptr;
  std::unique_ptr<Object> object;
  try {
    // The at() lookup finds a loader because Find returns only files whose extension is
    // registered. A loader reports failure by throwing, which is logged, or by returning null,
    // which is not.
    object = loaders_.at(file.extension().string())(file, fs::path(path).filename().string());
  } catch (const std::exception& e) {
    log_.Error("Resources: cannot load " + file.string() + ": " + e.what());
    return nullptr;
  }
  if (!object) return nullptr;
  return Add(path, std::move(object));
}

bool Resources::Unload(const Ref<Object>& object) {
  if (!object) return false;
  for (auto it = loaded_.begin(); it != loaded_.end(); ++it) {
    if (it->second.get() == object.Get()) {
      loaded_.erase(it);
      return true;
    }
  }
  return false;
}

// An object already stored under the path is destroyed by the assignment.
Ref<Object> Resources::Add(const std::string& path, std::unique_ptr<Object> object) {
  auto& slot = loaded_[path];
  slot = std::move(object);
  return Ref<Object>(slot.get());
}

}  // namespace platform::engine
