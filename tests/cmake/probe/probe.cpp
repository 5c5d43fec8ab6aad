// Prints the generated header's texts as hex, so that the test compares bytes.
#include <cstdio>

#include "LauncherSettings.h"

namespace {
void Hex(const char* name, const unsigned char* p, std::size_t n) {
  std::printf("%s ", name);
  for (std::size_t i = 0; i < n; ++i) std::printf("%02x", p[i]);
  std::printf("\n");
}
}  // namespace

int main() {
  Hex("password", reinterpret_cast<const unsigned char*>(settings::kBundlePassword.data()), settings::kBundlePassword.size());
  Hex("hotdll", reinterpret_cast<const unsigned char*>(settings::kHotDllName.data()), settings::kHotDllName.size());
  Hex("salt", settings::kBundleSalt.data(), settings::kBundleSalt.size());
  return 0;
}
