/*
 * Copies byte ranges, converts between text and bytes, and parses "key=value" pairs joined by '&'.
 * The conversions are not exact inverses: StringToUTFBytes copies the bytes unchanged, while
 * BytesToString decodes each code point, encodes it again through AppendUtf8 and trims the result.
 */
#include "core/DataUtils.h"

#include <cstring>

#include "platform/engine/Errors.h"
#include "platform/engine/Text.h"

using platform::engine::ArgumentError;
using platform::engine::ArgumentOutOfRangeError;

namespace {

// Gives one part more than there are separators, empty parts included: "a==b" split at '=' gives
// "a", "" and "b", and empty text gives one empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they are written as the
  // replacement character U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC takes this three-byte branch and becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void DataUtils::CopyBytes(std::vector<std::uint8_t>& copyTo, int offsetTo, const std::vector<std::uint8_t>& copyFrom,
                          int offsetFrom, int count) {
  // The negative checks come before the casts below, where -1 would turn into a huge unsigned
  // value. Nothing is written until every check has passed.
  if (count < 0) throw ArgumentOutOfRangeError("Non-negative number required.", "length");
  if (offsetFrom < 0) throw ArgumentOutOfRangeError("Non-negative number required.", "sourceIndex");
  if (offsetTo < 0) throw ArgumentOutOfRangeError("Non-negative number required.", "destinationIndex");
  if (static_cast<std::size_t>(offsetFrom) + static_cast<std::size_t>(count) > copyFrom.size())
    throw ArgumentError("Source array was not long enough. Check the source index, length, and the array's lower bounds.", "sourceArray");
  if (static_cast<std::size_t>(offsetTo) + static_cast<std::size_t>(count) > copyTo.size())
    throw ArgumentError("Destination array was not long enough. Check the destination index, length, and the array's lower bounds.", "destinationArray");
  // memmove allows both arguments to be the same vector with overlapping ranges. A zero count is
  // skipped because an empty vector's data() may be null.
  if (count > 0) std::memmove(copyTo.data() + offsetTo, copyFrom.data() + offsetFrom, static_cast<std::size_t>(count));
}

std::vector<std::uint8_t> DataUtils::StringToBytes(const std::string& str) { return StringToUTFBytes(str); }

std::vector<std::uint8_t> DataUtils::StringToUTFBytes(const std::string& str) {
  return std::vector<std::uint8_t>(str.begin(), str.end());
}

std::string DataUtils::BytesToString(const std::vector<std::uint8_t>& bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string decoded;
  decoded.reserve(raw.size());
  // NextCodePoint advances i itself, which is why the loop has no increment.
  for (std::size_t i = 0; i < raw.size();) AppendUtf8(decoded, platform::engine::NextCodePoint(raw, i));
  return std::string(platform::engine::TrimWhiteSpace(decoded));
}

std::optional<std::unordered_map<std::string, std::string>> DataUtils::HttpGetInfo(const std::string& info) {
  if (info.empty()) return std::nullopt;
  std::unordered_map<std::string, std::string> table;
  for (const auto& piece : Split(info, '&')) {
    const auto parts = Split(piece, '=');
    // A piece without '=' is skipped, and text after a second '=' is dropped. "a=1&b&a=2&c=3=4"
    // gives a=1 and c=3, because try_emplace keeps the first value of a repeated key.
    if (parts.size() < 2) continue;
    table.try_emplace(parts[0], parts[1]);
  }
  return table;
}
