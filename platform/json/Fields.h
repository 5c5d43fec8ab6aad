// How a record names its fields for the JSON object mapper: one line a field, the key being the field's name.
//
//   template <>
//   struct platform::json::Fields<ServerJson> : platform::json::FieldsOf<ServerJson> {
//     static constexpr auto list = std::tuple{
//         JSON_FIELD(url),
//         JSON_FIELD(port),
//     };
//   };
//
// Field types the mapper fills: std::string, bool, integers, floating point, std::optional of one of them
// (JSON null empties it), std::vector of one of them, and records that name their fields the same way.
#pragma once
#include <string_view>
#include <tuple>

namespace platform::json {

// One public field of `Record` under the JSON key `key`.
template <class Record, class T>
struct Field {
  std::string_view key;
  T Record::*member;
};

// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class Record, class T>
Field(std::string_view, T Record::*) -> Field<Record, T>;

// Specialise for each record the mapper fills, deriving from FieldsOf, with a tuple `list` of JSON_FIELD.
template <class Record>
struct Fields;

template <class Record>
struct FieldsOf {
  using Mapped = Record;
};

template <class T>
concept MappedRecord = requires { Fields<T>::list; };

}  // namespace platform::json

// The field `name` of the record whose Fields are being declared, under the key "name".
#define JSON_FIELD(name) ::platform::json::Field{#name, &Mapped::name}
