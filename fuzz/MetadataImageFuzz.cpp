// Any bytes as a metadata image, as they come and with their right checksum appended (so that the body's
// parse is reached): refused with an error, or an image that, written again, gives back the same bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/interpreter/MetadataImage.h"

namespace {

void Read(std::span<const std::uint8_t> bytes) {
  std::string error;
  auto image = platform::interpreter::ReadMetadataImage(bytes, error);
  if (!image) {
    FUZZ_CHECK(!error.empty());  // a refusal always says why
    return;
  }
  const auto written = platform::interpreter::WriteMetadataImage(*image);
  FUZZ_CHECK(std::equal(written.begin(), written.end(), bytes.begin(), bytes.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Read({data, size});
  std::vector<std::uint8_t> sealed(data, data + size);
  const auto crc = static_cast<std::uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
  for (int i = 0; i < 4; ++i) sealed.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  Read(sealed);
  return 0;
}
