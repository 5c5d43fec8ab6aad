#include "tools/ContentBuild.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <fstream>

#include "LauncherSettings.h"
#include "platform/assets/ContentDescription.h"
#include "platform/assets/KeyDerivation.h"
#include "platform/assets/Sha256.h"

namespace tools {

namespace {

using platform::assets::BundleRecord;
using platform::assets::PackageManifest;

constexpr std::size_t kKeyLength = 256;
constexpr std::uint32_t kIterations = 10000;

std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
  platform::assets::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.FinalHex();
}

// Writes every file whole (a temporary name first) and, unless Commit() is called, takes back on
// destruction what it wrote: the files that were not there before, any temporary file, and the folders
// it made. A file that existed is replaced only by a whole new one.
class OutputWriter {
 public:
  explicit OutputWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  ~OutputWriter() {
    if (committed_) return;
    std::error_code ec;
    for (auto& f : created_) std::filesystem::remove(f, ec);
    // Deepest first; remove() leaves a folder that holds anything else.
    for (auto& d : madeFolders_) std::filesystem::remove(d, ec);
  }

  void Write(const std::string& name, const void* data, std::size_t size) {
    if (!opened_) Open();
    auto path = folder_ / name;
    auto temp = path;
    temp += ".part";
    bool existed = std::filesystem::exists(std::filesystem::symlink_status(path));
    created_.push_back(temp);
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
      out.close();
      if (!out) throw std::runtime_error("cannot write '" + temp.string() + "'");
    }
    std::filesystem::rename(temp, path);
    created_.pop_back();
    if (!existed) created_.push_back(path);
  }

  void Commit() { committed_ = true; }

 private:
  void Open() {
    for (auto p = std::filesystem::absolute(folder_); !std::filesystem::exists(p); p = p.parent_path()) {
      madeFolders_.push_back(p);
      if (p == p.parent_path()) break;
    }
    std::filesystem::create_directories(folder_);
    opened_ = true;
  }

  std::filesystem::path folder_;
  std::vector<std::filesystem::path> created_;
  std::vector<std::filesystem::path> madeFolders_;  // deepest first
  bool opened_ = false;
  bool committed_ = false;
};

// A name that stands in a file name and, as it is, in the resource server's address: white space, control
// characters, '#', '%' and '?' would make every player's fetch of the file fail.
bool AddressableName(const std::string& name) {
  return platform::assets::IsPlainFileName(name) && std::none_of(name.begin(), name.end(), [](char c) {
           const auto u = static_cast<unsigned char>(c);
           return u <= 0x20 || u == 0x7f || c == '#' || c == '%' || c == '?';
         });
}

constexpr const char* kNameRule = "no folder separators, '..', white space, control characters, '#', '%' or '?'";

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::size_t pieceLimit) {
  // zlib takes a 32-bit length: a longer buffer goes in pieces.
  pieceLimit = std::clamp<std::size_t>(pieceLimit, 1, std::numeric_limits<uInt>::max());
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t done = 0; done < bytes.size();) {
    auto piece = std::min(bytes.size() - done, pieceLimit);
    crc = crc32(crc, bytes.data() + done, static_cast<uInt>(piece));
    done += piece;
  }
  return static_cast<std::uint32_t>(crc);
}

void Encipher(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& key) {
  for (std::size_t p = 0; p < bytes.size(); ++p) bytes[p] ^= key[p % key.size()];
}

ContentBuildResult BuildPackage(const ContentBuildOptions& options) {
  ContentBuildResult result;
  auto description = platform::assets::ContentDescription::Load(options.contentFolder, result.error);
  if (!description) return result;
  PackageManifest& m = result.manifest;
  m.packageName = description->packageName;
  m.packageVersion = options.versionOverride.empty() ? description->packageVersion : options.versionOverride;
  if (!AddressableName(m.packageName) || !AddressableName(m.packageVersion)) {
    result.error = "the package name and version must be plain names (" + std::string(kNameRule) + "): name '" +
                   m.packageName + "', version '" + m.packageVersion + "'";
    return result;
  }
  // Everything is made and checked in memory before the output folder is touched.
  std::vector<std::uint8_t> key;
  std::vector<std::vector<std::uint8_t>> files;
  for (auto& b : description->bundles) {
    auto bytes = platform::assets::BuildBundleBytes(options.contentFolder, b, result.error);
    if (!bytes) return result;
    BundleRecord r;
    r.bundleName = b.name;
    r.fileSize = bytes->size();
    r.fileCRC = Crc32(*bytes);
    r.encrypted = b.encrypted;
    if (b.encrypted) {
      if (key.empty()) {
        std::string password = options.password.empty() ? std::string(settings::kBundlePassword) : options.password;
        std::vector<std::uint8_t> salt = options.salt;
        if (salt.empty()) salt.assign(settings::kBundleSalt.begin(), settings::kBundleSalt.end());
        key = platform::assets::Pbkdf2HmacSha256(
            std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()), salt, kIterations, kKeyLength);
      }
      Encipher(*bytes, key);
    }
    // The hash is of the stored file, so a downloaded file can be checked before it is deciphered.
    r.fileHash = Sha256Hex(*bytes);
    char crcHex[9];
    std::snprintf(crcHex, sizeof crcHex, "%08x", r.fileCRC);
    r.fileName = b.name + "_" + crcHex + ".bundle";
    if (!AddressableName(r.fileName)) {
      result.error = "the bundle name '" + b.name + "' does not make a plain file name (" + std::string(kNameRule) + ")";
      return result;
    }
    for (auto& dep : b.dependencies)
      for (std::size_t i = 0; i < description->bundles.size(); ++i)
        if (description->bundles[i].name == dep) r.dependencies.push_back(static_cast<std::uint32_t>(i));
    m.bundles.push_back(std::move(r));
    files.push_back(std::move(*bytes));
  }
  for (std::size_t i = 0; i < description->bundles.size(); ++i)
    for (auto& a : description->bundles[i].assets) {
      platform::assets::AssetRecord r{a.location, a.kind, static_cast<std::uint32_t>(i), {}};
      for (auto& s : a.subAssets) r.subAssets.push_back(s.name);
      m.assets.push_back(std::move(r));
    }
  std::string manifestText = m.Serialize();
  try {
    OutputWriter out(options.outputFolder);
    for (std::size_t i = 0; i < files.size(); ++i) out.Write(m.bundles[i].fileName, files[i].data(), files[i].size());
    std::string manifestName = PackageManifest::ManifestFileName(m.packageName, m.packageVersion);
    out.Write(manifestName, manifestText.data(), manifestText.size());
    std::string hashText = PackageManifest::HashFileText(manifestText, manifestName);
    out.Write(PackageManifest::ManifestHashFileName(m.packageName, m.packageVersion), hashText.data(), hashText.size());
    // The version file last: a folder with it names a complete version.
    out.Write(PackageManifest::VersionFileName(m.packageName), m.packageVersion.data(), m.packageVersion.size());
    out.Commit();
  } catch (const std::exception& ex) {
    result.error = ex.what();
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace tools
