#include "core/DataUtils.h"

#include <cstring>

#include "platform/engine/Errors.h"

using platform::engine::ArgumentError;
using platform::engine::ArgumentOutOfRangeError;

namespace {

// One code point of `s` at `i` (advanced past it); a bad sequence gives U+FFFD and skips one byte.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  int len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (len == 1) {
    ++i;
    return lead;
  }
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = lead & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(len);
  return c;
}

// The class library's white space: the Unicode separators and the control characters that count as space.
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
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
  if (count < 0) throw ArgumentOutOfRangeError("Non-negative number required.", "length");
  if (offsetFrom < 0) throw ArgumentOutOfRangeError("Non-negative number required.", "sourceIndex");
  if (offsetTo < 0) throw ArgumentOutOfRangeError("Non-negative number required.", "destinationIndex");
  if (static_cast<std::size_t>(offsetFrom) + static_cast<std::size_t>(count) > copyFrom.size())
    throw ArgumentError("Source array was not long enough. Check the source index, length, and the array's lower bounds.", "sourceArray");
  if (static_cast<std::size_t>(offsetTo) + static_cast<std::size_t>(count) > copyTo.size())
    throw ArgumentError("Destination array was not long enough. Check the destination index, length, and the array's lower bounds.", "destinationArray");
  if (count > 0) std::memmove(copyTo.data() + offsetTo, copyFrom.data() + offsetFrom, static_cast<std::size_t>(count));
}

std::vector<std::uint8_t> DataUtils::StringToBytes(const std::string& str) { return StringToUTFBytes(str); }

std::vector<std::uint8_t> DataUtils::StringToUTFBytes(const std::string& str) {
  return std::vector<std::uint8_t>(str.begin(), str.end());
}

std::string DataUtils::BytesToString(const std::vector<std::uint8_t>& bytes) {
  const std::string raw(bytes.begin(), bytes.end());
  std::vector<char32_t> cps;
  cps.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) cps.push_back(NextCodePoint(raw, i));
  std::size_t first = 0, last = cps.size();
  while (first < last && IsWhiteSpace(cps[first])) ++first;
  while (last > first && IsWhiteSpace(cps[last - 1])) --last;
  std::string out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) AppendUtf8(out, cps[i]);
  return out;
}

std::optional<std::unordered_map<std::string, std::string>> DataUtils::HttpGetInfo(const std::string& info) {
  if (info.empty()) return std::nullopt;
  std::unordered_map<std::string, std::string> table;
  for (const auto& piece : Split(info, '&')) {
    const auto parts = Split(piece, '=');
    if (parts.size() < 2) continue;
    table.try_emplace(parts[0], parts[1]);
  }
  return table;
}
