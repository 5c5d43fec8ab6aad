#include "platform/assets/PackageManifest.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <functional>
#include <set>

#include "platform/assets/Sha256.h"

namespace platform::assets {

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string("/\\\0:", 4)) != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

const AssetRecord* PackageManifest::FindAsset(const std::string& location) const {
  for (auto& a : assets)
    if (a.location == location) return &a;
  return nullptr;
}

std::vector<std::uint32_t> PackageManifest::BundleClosure(std::uint32_t bundle) const {
  std::vector<std::uint32_t> out;
  std::vector<bool> seen(bundles.size());
  std::function<void(std::uint32_t)> visit = [&](std::uint32_t b) {
    if (b >= bundles.size() || seen[b]) return;
    seen[b] = true;
    for (auto d : bundles[b].dependencies) visit(d);
    out.push_back(b);
  };
  visit(bundle);
  return out;
}

std::string PackageManifest::VersionFileName(const std::string& packageName) { return packageName + ".version"; }

std::string PackageManifest::ManifestFileName(const std::string& packageName, const std::string& version) {
  return packageName + "_" + version + ".manifest.json";
}

std::string PackageManifest::ManifestHashFileName(const std::string& packageName, const std::string& version) {
  return packageName + "_" + version + ".manifest.sha256";
}

std::string PackageManifest::HashFileText(const std::string& manifestText, const std::string& manifestFileName) {
  Sha256 hash;
  hash.Update(manifestText.data(), manifestText.size());
  return hash.FinalHex() + "  " + manifestFileName + "\n";
}

std::optional<std::string> PackageManifest::ParseHashFile(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  auto end = text.find_first_of(" \t\r\n", begin);
  std::string word = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!IsSha256Hex(word)) return std::nullopt;
  return word;
}

namespace {

using nlohmann::json;

std::string Str(const json& j, const char* key, const std::string& where) {
  if (!j.contains(key) || !j[key].is_string()) throw std::invalid_argument(where + ": \"" + key + "\" must be a string");
  return j[key].get<std::string>();
}

std::uint64_t Num(const json& j, const char* key, const std::string& where, std::uint64_t max) {
  if (!j.contains(key) || !j[key].is_number_unsigned() || j[key].get<std::uint64_t>() > max)
    throw std::invalid_argument(where + ": \"" + key + "\" must be a number from 0 to " + std::to_string(max));
  return j[key].get<std::uint64_t>();
}

const json& Arr(const json& j, const char* key, const std::string& where) {
  if (!j.contains(key) || !j[key].is_array()) throw std::invalid_argument(where + ": \"" + key + "\" must be an array");
  return j[key];
}

}  // namespace

std::optional<PackageManifest> PackageManifest::Parse(const std::string& text, std::string& error) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the manifest is not valid JSON";
    return std::nullopt;
  }
  try {
    PackageManifest m;
    if (Num(j, "formatVersion", "manifest", 1000) != kFormatVersion)
      throw std::invalid_argument("manifest: unsupported format version");
    m.packageName = Str(j, "packageName", "manifest");
    m.packageVersion = Str(j, "packageVersion", "manifest");
    if (!IsPlainFileName(m.packageName) || !IsPlainFileName(m.packageVersion))
      throw std::invalid_argument("manifest: the package name and version must be plain names");
    std::set<std::string> names;
    for (auto& b : Arr(j, "bundles", "manifest")) {
      std::string where = "bundle " + std::to_string(m.bundles.size());
      if (!b.is_object()) throw std::invalid_argument(where + " is not an object");
      BundleRecord r;
      r.bundleName = Str(b, "bundleName", where);
      r.fileName = Str(b, "fileName", where);
      if (!IsPlainFileName(r.fileName))
        throw std::invalid_argument(where + ": the file name '" + r.fileName + "' is not a plain file name");
      if (!names.insert(r.fileName).second) throw std::invalid_argument(where + ": the file name is listed twice");
      r.fileSize = Num(b, "fileSize", where, std::uint64_t{1} << 40);
      r.fileCRC = static_cast<std::uint32_t>(Num(b, "fileCRC", where, 0xFFFFFFFFu));
      r.fileHash = Str(b, "fileHash", where);
      // The hash names the file's temporary in the cache, so it is checked as strictly as the hash file's.
      for (auto& c : r.fileHash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!IsSha256Hex(r.fileHash))
        throw std::invalid_argument(where + ": \"fileHash\" must be a SHA-256 of 64 hexadecimal digits");
      if (!b.contains("encrypted") || !b["encrypted"].is_boolean()) throw std::invalid_argument(where + ": \"encrypted\" must be true or false");
      r.encrypted = b["encrypted"].get<bool>();
      for (auto& d : Arr(b, "dependencies", where)) {
        if (!d.is_number_unsigned()) throw std::invalid_argument(where + ": dependencies must be bundle indices");
        r.dependencies.push_back(d.get<std::uint32_t>());
      }
      m.bundles.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < m.bundles.size(); ++i)
      for (auto d : m.bundles[i].dependencies)
        if (d >= m.bundles.size() || d == i) throw std::invalid_argument("bundle " + std::to_string(i) + ": bad dependency");
    // Dependency cycles would make a load wait on itself.
    std::vector<int> mark(m.bundles.size());
    std::function<void(std::size_t)> visit = [&](std::size_t b) {
      if (mark[b] == 2) return;
      if (mark[b] == 1) throw std::invalid_argument("the bundle dependencies form a cycle");
      mark[b] = 1;
      for (auto d : m.bundles[b].dependencies) visit(d);
      mark[b] = 2;
    };
    for (std::size_t i = 0; i < m.bundles.size(); ++i) visit(i);
    std::set<std::string> locations;
    for (auto& a : Arr(j, "assets", "manifest")) {
      std::string where = "asset " + std::to_string(m.assets.size());
      if (!a.is_object()) throw std::invalid_argument(where + " is not an object");
      AssetRecord r;
      r.location = Str(a, "location", where);
      auto kind = engine::ParseAssetKind(Str(a, "kind", where));
      if (!kind) throw std::invalid_argument(where + ": unknown kind");
      r.kind = *kind;
      r.bundle = static_cast<std::uint32_t>(Num(a, "bundle", where, 0xFFFFFFFFu));
      if (r.bundle >= m.bundles.size()) throw std::invalid_argument(where + ": bundle index out of range");
      for (auto& s : Arr(a, "subAssets", where)) {
        if (!s.is_string()) throw std::invalid_argument(where + ": sub-asset names must be strings");
        r.subAssets.push_back(s.get<std::string>());
      }
      if (!locations.insert(r.location).second) throw std::invalid_argument(where + ": the location is listed twice");
      m.assets.push_back(std::move(r));
    }
    return m;
  } catch (const std::exception& ex) {
    error = ex.what();
    return std::nullopt;
  }
}

std::string PackageManifest::Serialize() const {
  json j;
  j["formatVersion"] = kFormatVersion;
  j["packageName"] = packageName;
  j["packageVersion"] = packageVersion;
  j["bundles"] = json::array();
  for (auto& b : bundles)
    j["bundles"].push_back({{"bundleName", b.bundleName}, {"fileName", b.fileName}, {"fileSize", b.fileSize},
                            {"fileCRC", b.fileCRC}, {"fileHash", b.fileHash}, {"encrypted", b.encrypted},
                            {"dependencies", b.dependencies}});
  j["assets"] = json::array();
  for (auto& a : assets)
    j["assets"].push_back({{"location", a.location}, {"kind", engine::ToString(a.kind)}, {"bundle", a.bundle},
                           {"subAssets", a.subAssets}});
  return j.dump(2) + "\n";
}

}  // namespace platform::assets
