// Byte and text helpers: copying runs of bytes, encoding and decoding text (UTF-8, the default encoding
// here) and splitting a key=value&key=value query into a table.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Appends code point `c` to `out` as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

class DataUtils {
 public:
  // Copies `count` bytes of copyFrom[offsetFrom..] into copyTo[offsetTo..]; overlapping ranges of one array
  // copy as if through a buffer. A negative value is ArgumentOutOfRangeError, a range past an end ArgumentError.
  static void CopyBytes(std::vector<std::uint8_t>& copyTo, int offsetTo, const std::vector<std::uint8_t>& copyFrom,
                        int offsetFrom, int count);
  // `str` in the default text encoding (UTF-8).
  static std::vector<std::uint8_t> StringToBytes(const std::string& str);
  // `str` as UTF-8, without a byte-order mark.
  static std::vector<std::uint8_t> StringToUTFBytes(const std::string& str);
  // `bytes` decoded as UTF-8 (a bad sequence becomes U+FFFD), white space stripped at both ends.
  static std::string BytesToString(const std::vector<std::uint8_t>& bytes);
  // The pairs of `info`, first occurrence of a key winning; nothing is trimmed or decoded. Empty for "".
  static std::optional<std::unordered_map<std::string, std::string>> HttpGetInfo(const std::string& info);
};
