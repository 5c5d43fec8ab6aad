// Metadata images: this project's small format describing a precompiled assembly, its name and the names
// it exports. Little-endian:
//   "MDIM"  u16 format version (1)  u16 name length, name (UTF-8)  u32 export count,
//   per export: u16 length, name (UTF-8)  u32 CRC-32 of every byte before it
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::interpreter {

struct MetadataImage {
  std::string assemblyName;
  std::vector<std::string> exports;
};

inline constexpr std::uint16_t kMetadataImageVersion = 1;

// The image's bytes; throws std::invalid_argument for an empty name or a name or export past 65535 bytes.
std::vector<std::uint8_t> WriteMetadataImage(const MetadataImage& image);
// The image, or nullopt with `error` for bytes that are not a whole, undamaged image of this version.
std::optional<MetadataImage> ReadMetadataImage(std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace platform::interpreter
