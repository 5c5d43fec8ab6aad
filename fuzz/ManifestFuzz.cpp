// Any text as a package manifest, parsed by each of the two JSON readers, from memory and read from a file
// as host play reads its cache: all four refuse it with the same error, or all four give the same records,
// whose file names are plain names, whose indices lie inside the manifest, and which, written back, parse
// to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzSupport.h"
#include "platform/assets/CompactManifest.h"
#include "platform/assets/PackageManifest.h"

namespace {

using platform::assets::CompactManifest;
using platform::assets::IsPlainFileName;
using platform::assets::PackageManifest;

// The records the manifest reads as, or the refusal with its error.
std::string Outcome(const std::shared_ptr<const CompactManifest>& manifest, const std::string& error) {
  if (!manifest) {
    FUZZ_CHECK(!error.empty());  // a refusal always says why
    return "refused: " + error;
  }
  return manifest->Expand().Serialize();
}

void CheckRecords(const CompactManifest& compact, const PackageManifest& manifest) {
  for (std::uint32_t b = 0; b < compact.BundleCount(); ++b) FUZZ_CHECK(compact.BundleClosure(b) == manifest.BundleClosure(b));
  for (auto& asset : manifest.assets) FUZZ_CHECK(compact.FindAsset(asset.location) != nullptr);
  FUZZ_CHECK(IsPlainFileName(manifest.packageName) && IsPlainFileName(manifest.packageVersion));
  for (std::uint32_t b = 0; b < manifest.bundles.size(); ++b) {
    FUZZ_CHECK(IsPlainFileName(manifest.bundles[b].fileName));
    const auto closure = manifest.BundleClosure(b);
    FUZZ_CHECK(!closure.empty() && closure.back() == b);
    for (auto c : closure) FUZZ_CHECK(c < manifest.bundles.size());
  }
  for (auto& asset : manifest.assets) {
    FUZZ_CHECK(asset.bundle < manifest.bundles.size());
    FUZZ_CHECK(manifest.FindAsset(asset.location) == &asset);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto path = fuzz::EmptyScratchFolder() / "manifest.json";
  std::ofstream(path, std::ios::binary) << text;

  // The reader that host play uses last, so that PackageManifest::Parse below reads with it.
  std::string outcome;
  std::shared_ptr<const CompactManifest> compact;
  for (auto reader : {CompactManifest::Reader::Events, CompactManifest::Reader::OnDemand}) {
    CompactManifest::UseReader(reader);
    std::string error, fileError;
    compact = CompactManifest::Parse(text, error);
    const std::string fromText = Outcome(compact, error);
    FUZZ_CHECK(Outcome(CompactManifest::ParseFile(path, size, fileError), fileError) == fromText);
    if (outcome.empty()) outcome = fromText;
    FUZZ_CHECK(fromText == outcome);  // the two readers agree
  }

  std::string error;
  auto manifest = PackageManifest::Parse(text, error);
  FUZZ_CHECK(!manifest == !compact);
  if (!manifest) return 0;
  FUZZ_CHECK(manifest->Serialize() == outcome);
  CheckRecords(*compact, *manifest);
  const std::string written = manifest->Serialize();
  std::string againError;
  auto again = PackageManifest::Parse(written, againError);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->Serialize() == written);
  return 0;
}
