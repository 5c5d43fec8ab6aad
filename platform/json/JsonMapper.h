// The JSON object mapper: fills a record's public fields from a JSON object by field name (see Fields.h).
// Keys the record does not name are passed over; a key the text lacks leaves its field as it was (a new
// record: its default). Text that is not a JSON object, or a value of another kind than its field's (a string
// for an integer, a fraction or an out-of-range number for an integer, null for anything but an optional),
// raises MappingError naming the key; the record may then be partly filled.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/Fields.h"

namespace platform::json {

// The text could not be mapped onto the record; what() names the key and the kinds.
class MappingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonMapper {
 public:
  // A new record (its parameterless constructor) filled from `text`. MappingError on a mismatch.
  template <MappedRecord Record>
  static Record ToObject(std::string_view text) {
    Record record{};
    Fill(text, record);
    return record;
  }

  // Fills `record` from `text`. MappingError on a mismatch.
  template <MappedRecord Record>
  static void Fill(std::string_view text, Record& record) {
    FillObject(ParseObject(text), record, "");
  }

 private:
  // `text` parsed; MappingError when it is not JSON or not an object.
  static nlohmann::json ParseObject(std::string_view text);
  [[noreturn]] static void Mismatch(const std::string& path, const char* expected, const nlohmann::json& value);
  [[noreturn]] static void OutOfRange(const std::string& path, const nlohmann::json& value, const char* type);
  static std::string Join(const std::string& path, std::string_view key);

  template <class Record>
  static void FillObject(const nlohmann::json& object, Record& record, const std::string& path) {
    std::apply([&](const auto&... field) { (FillField(object, record, field, path), ...); }, Fields<Record>::list);
  }

  template <class Record, class T>
  static void FillField(const nlohmann::json& object, Record& record, const Field<Record, T>& field,
                        const std::string& path) {
    auto it = object.find(field.key);
    if (it == object.end()) return;
    Read(*it, record.*field.member, Join(path, field.key));
  }

  template <class T>
  static void Read(const nlohmann::json& value, T& out, const std::string& path) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (!value.is_string()) Mismatch(path, "a string", value);
      out = value.get_ref<const std::string&>();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!value.is_boolean()) Mismatch(path, "true or false", value);
      out = value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      if (!value.is_number_integer()) Mismatch(path, "an integer", value);
      if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (!std::in_range<T>(v)) OutOfRange(path, value, IntegerName<T>());
        out = static_cast<T>(v);
      } else {
        const auto v = value.get<std::int64_t>();
        if (!std::in_range<T>(v)) OutOfRange(path, value, IntegerName<T>());
        out = static_cast<T>(v);
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!value.is_number()) Mismatch(path, "a number", value);
      out = value.get<T>();
    } else if constexpr (IsOptional<T>::value) {
      if (value.is_null()) {
        out.reset();
      } else {
        typename T::value_type inner{};
        Read(value, inner, path);
        out = std::move(inner);
      }
    } else if constexpr (IsVector<T>::value) {
      if (!value.is_array()) Mismatch(path, "an array", value);
      T items;
      items.reserve(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) {
        typename T::value_type item{};
        Read(value[i], item, path + "[" + std::to_string(i) + "]");
        items.push_back(std::move(item));
      }
      out = std::move(items);
    } else {
      static_assert(MappedRecord<T>, "JsonMapper: the field's type is neither a value the mapper knows nor a record "
                                     "with Fields");
      if (!value.is_object()) Mismatch(path, "an object", value);
      FillObject(value, out, path);
    }
  }

  template <class T>
  static const char* IntegerName() {
    if constexpr (std::is_signed_v<T>) {
      switch (sizeof(T)) {
        case 1: return "a signed 8-bit integer";
        case 2: return "a signed 16-bit integer";
        case 4: return "a signed 32-bit integer";
        default: return "a signed 64-bit integer";
      }
    } else {
      switch (sizeof(T)) {
        case 1: return "an unsigned 8-bit integer";
        case 2: return "an unsigned 16-bit integer";
        case 4: return "an unsigned 32-bit integer";
        default: return "an unsigned 64-bit integer";
      }
    }
  }

  template <class T>
  struct IsOptional : std::false_type {};
  template <class T>
  struct IsOptional<std::optional<T>> : std::true_type {};
  template <class T>
  struct IsVector : std::false_type {};
  template <class T, class A>
  struct IsVector<std::vector<T, A>> : std::true_type {};
};

}  // namespace platform::json
