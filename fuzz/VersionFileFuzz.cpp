// Any text as a version file and as a manifest's hash file. The package version file names a plain version
// with no white space around it, and that version read again is itself; the resource server's version.txt
// names a folder inside its text with no white space around it; a hash file names 64 lower-case hex digits,
// and the hash file written for any manifest reads back as that manifest's SHA-256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "launch/GameLanch.h"
#include "platform/assets/PackageManifest.h"
#include "platform/assets/Sha256.h"

namespace {

// The version file's white space, and version.txt's (the class library's trim).
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool White(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::assets::PackageManifest;
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (auto version = PackageManifest::ParseVersionFile(text)) {
    FUZZ_CHECK(platform::assets::IsPlainFileName(*version) && !Blank(version->front()) && !Blank(version->back()));
    FUZZ_CHECK(text.find(*version) != std::string::npos);
    FUZZ_CHECK(PackageManifest::ParseVersionFile(*version) == version);
  }

  const std::string_view folder = VersionFolderName(text);
  if (!folder.empty()) {
    FUZZ_CHECK(!White(folder.front()) && !White(folder.back()));
    FUZZ_CHECK(folder.data() >= text.data() && folder.data() + folder.size() <= text.data() + text.size());
  }

  if (auto hash = PackageManifest::ParseHashFile(text)) {
    FUZZ_CHECK(hash->size() == 64 && hash->find_first_not_of("0123456789abcdef") == std::string::npos);
  }
  platform::assets::Sha256 sha;
  sha.Update(text.data(), text.size());
  const std::string written = PackageManifest::HashFileText(text, "DefaultPackage_1.manifest.json");
  FUZZ_CHECK(PackageManifest::ParseHashFile(written) == sha.FinalHex());
  return 0;
}
