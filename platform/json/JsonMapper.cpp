/*
 * Holds the mapper's parts that do not depend on the record type: parsing the text, building
 * nested key paths, and throwing MappingError with the path and the kind of value found. The
 * header's templates call them while filling fields.
 */
#include "platform/json/JsonMapper.h"

namespace platform::json {

namespace {

const char* KindName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::boolean: return "a boolean";
    // Signed and unsigned storage read as one kind in a message; a value outside the field's range
    // goes to OutOfRange instead.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "an integer";
    case nlohmann::json::value_t::number_float: return "a floating-point number";
    default: return "binary data";
  }
}

}  // namespace

nlohmann::json JsonMapper::ParseObject(std::string_view text) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Not only syntax: a number too large for a double (1e999) is an out_of_range error of the parse.
    throw MappingError(std::string("not JSON: ") + e.what());
  }
  if (!parsed.is_object()) throw MappingError(std::string("expected a JSON object, got ") + KindName(parsed));
  return parsed;
}

void JsonMapper::Mismatch(const std::string& path, const char* expected, const nlohmann::json& value) {
  throw MappingError(path + ": expected " + expected + ", got " + KindName(value));
}

void JsonMapper::OutOfRange(const std::string& path, const nlohmann::json& value, const char* type) {
  throw MappingError(path + ": " + value.dump() + " does not fit " + type);
}

// The path grows by one key per nested record: an empty path with port gives port, and servers[0]
// with url gives servers[0].url.
std::string JsonMapper::Join(const std::string& path, std::string_view key) {
  if (path.empty()) return std::string(key);
  return path + "." + std::string(key);
}

}  // namespace platform::json
