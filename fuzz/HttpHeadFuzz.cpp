// Any text as the head of an HTTP exchange, given line by line to the client's head reader as libcurl gives
// it (interim responses, redirects, the final one, trailers), its first line being the offset and size of a
// partial download. A head that completes has a status of 0 or 100 to 999 and a length of -1 or a byte
// count; a Content-Range that fits the download starts at its offset inside the file, and the range a
// correct server sends for it always fits.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/assets/DownloadJob.h"
#include "platform/engine/HttpClient.h"

namespace {

std::uint64_t Number(std::string_view& text) {
  std::uint64_t v = 0;
  auto end = text.find_first_of(" \n");
  std::from_chars(text.data(), text.data() + std::min(end, text.size()), v);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::uint64_t offset = Number(text);
  const std::uint64_t fileSize = Number(text);
  const bool follows = !text.empty() && text.front() == 'F';

  platform::engine::HttpHeadReader reader;
  while (!text.empty()) {
    auto end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    if (!reader.Take(line, follows)) continue;
    reader.complete = true;  // as the client marks it once the head is handed on
    const auto head = reader.Head();
    FUZZ_CHECK(head.status == 0 || (head.status >= 100 && head.status <= 999));
    FUZZ_CHECK(head.contentLength >= -1);
    if (platform::assets::detail::RangeFits(head.contentRange, offset, fileSize)) FUZZ_CHECK(offset < fileSize);
  }
  if (offset < fileSize) {
    const std::string sent = "bytes " + std::to_string(offset) + "-" + std::to_string(fileSize - 1) + "/" +
                             std::to_string(fileSize);
    FUZZ_CHECK(platform::assets::detail::RangeFits(sent, offset, fileSize));
    FUZZ_CHECK(platform::assets::detail::RangeFits("bytes " + sent.substr(6, sent.find('/') - 6) + "/*", offset, fileSize));
  }
  return 0;
}
