/*
 * Turns a package manifest to and from text and builds and reads the small files that go with it.
 * Parsing and the dependency walk are handed to CompactManifest, while writing JSON is done here
 * from the plain records. A version read from outside must pass the plain-name check, because it
 * becomes part of the manifest's and hash file's names.
 */
#include "platform/assets/PackageManifest.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "platform/assets/CompactManifest.h"
#include "platform/assets/Sha256.h"

namespace platform::assets {

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 4 keeps the NUL in the set; without it the string would end there and ":"
  // would be lost too.
  if (name.find_first_of(std::string("/\\\0:", 4)) != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

// Linear scan; the first of duplicate locations wins. The pointer goes into `assets`, so changing
// that vector can invalidate it.
const AssetRecord* PackageManifest::FindAsset(const std::string& location) const {
  for (auto& a : assets)
    if (a.location == location) return &a;
  return nullptr;
}

// Converts the whole manifest on each call, so repeated queries are better made on one
// CompactManifest.
std::vector<std::uint32_t> PackageManifest::BundleClosure(std::uint32_t bundle) const {
  return CompactManifest::From(*this)->BundleClosure(bundle);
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
  // Lower case lets callers compare with FinalHex() as plain strings; the unsigned cast keeps
  // tolower defined for negative chars.
  for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!IsSha256Hex(word)) return std::nullopt;
  return word;
}

std::string PackageManifest::TrimmedVersionText(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  // A last non-blank exists once `begin` does: " 1.2\n" gives begin 1, last 3, length 3.
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

std::optional<std::string> PackageManifest::ParseVersionFile(const std::string& text) {
  std::string version = TrimmedVersionText(text);
  // Blank text trims to empty and is refused here.
  if (!IsPlainFileName(version)) return std::nullopt;
  return version;
}

std::optional<PackageManifest> PackageManifest::Parse(const std::string& text, std::string& error) {
  auto m = CompactManifest::Parse(text, error);
  if (!m) return std::nullopt;
  return m->Expand();
}

std::string PackageManifest::Serialize() const {
  using nlohmann::json;
  // json objects keep their keys sorted, so output order doesn't depend on insertion; arrays keep
  // the vectors' order, which bundle indices rely on.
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
