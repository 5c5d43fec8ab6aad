/*
 * Writes and reads the binary metadata image: magic, version, assembly name, export count, export
 * names, and a CRC-32 of everything before it. Numbers are little-endian, and each text carries a
 * 16-bit length. The reader verifies the checksum before it parses the fields.
 */
#include "platform/interpreter/MetadataImage.h"

#include <stdexcept>

#include <zlib.h>

namespace platform::interpreter {

namespace {
constexpr std::uint8_t kMagic[4] = {'M', 'D', 'I', 'M'};

// Low byte first: 0x1234 is stored as 0x34, 0x12.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  if (text.size() > 0xFFFF) throw std::invalid_argument("a metadata image name is longer than 65535 bytes");
  Put16(out, static_cast<std::uint16_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}
std::uint32_t Crc(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Reads forward through the image; every read checks the end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // pos_ never passes the end, so the subtraction cannot wrap, whereas pos_ + n might.
  bool Has(std::size_t n) const { return bytes_.size() - pos_ >= n; }
  // Does not check the end itself; the caller must know that width bytes remain.
  std::uint32_t Read(int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(bytes_[pos_++]) << (8 * i);
    return v;
  }
  bool Text(std::string& out) {
    if (!Has(2)) return false;
    std::size_t n = Read(2);
    if (!Has(n)) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return true;
  }
  std::size_t Position() const { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};
}  // namespace

std::vector<std::uint8_t> WriteMetadataImage(const MetadataImage& image) {
  if (image.assemblyName.empty()) throw std::invalid_argument("a metadata image needs an assembly name");
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  Put16(out, kMetadataImageVersion);
  PutText(out, image.assemblyName);
  Put32(out, static_cast<std::uint32_t>(image.exports.size()));
  for (auto& e : image.exports) PutText(out, e);
  // The checksum is computed before Put32 appends anything, so it covers all but itself.
  Put32(out, Crc(out));
  return out;
}

std::optional<MetadataImage> ReadMetadataImage(std::span<const std::uint8_t> bytes, std::string& error) {
  // The sum, 16, is an image with an empty name and no exports. It leaves the body at least 12
  // bytes, so the magic and version can be read without asking Has.
  if (bytes.size() < 4 + 2 + 2 + 4 + 4 || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
    error = "not a metadata image";
    return std::nullopt;
  }
  auto body = bytes.first(bytes.size() - 4);
  Reader tail(bytes.last(4));
  if (tail.Read(4) != Crc(body)) {
    error = "the metadata image is damaged (checksum mismatch)";
    return std::nullopt;
  }
  Reader r(body);
  r.Read(4);
  if (auto version = r.Read(2); version != kMetadataImageVersion) {
    error = "unsupported metadata image version " + std::to_string(version);
    return std::nullopt;
  }
  MetadataImage image;
  if (!r.Text(image.assemblyName) || image.assemblyName.empty() || !r.Has(4)) {
    error = "the metadata image has no assembly name";
    return std::nullopt;
  }
  std::uint32_t count = r.Read(4);
  // The list grows name by name, so a count larger than the data ends in an error at the first
  // missing name, not in a huge allocation up front.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    if (!r.Text(name)) {
      error = "the metadata image ends inside its export list";
      return std::nullopt;
    }
    image.exports.push_back(std::move(name));
  }
  // A count smaller than the real list would otherwise drop the remaining names silently.
  if (r.Position() != body.size()) {
    error = "the metadata image has bytes after its export list";
    return std::nullopt;
  }
  return image;
}

}  // namespace platform::interpreter
