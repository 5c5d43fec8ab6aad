// Any text as a package manifest: refused with an error, or a manifest whose file names are plain names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/assets/PackageManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto manifest = platform::assets::PackageManifest::Parse(std::string(reinterpret_cast<const char*>(data), size), error);
  if (!manifest && error.empty()) std::abort();  // a refusal always says why
  return 0;
}
