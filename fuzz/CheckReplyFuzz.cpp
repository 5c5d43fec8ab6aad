// Any text as the check server's reply, mapped onto ServerJson: refused with MappingError and nothing else,
// or a record that, written out field by field and mapped again, comes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzCheck.h"
#include "launch/ServerJson.h"
#include "platform/json/JsonMapper.h"

namespace {

using platform::json::Fields;
using platform::json::JsonMapper;
using platform::json::MappingError;

template <class T>
nlohmann::json Value(const T& v) {
  if constexpr (requires { v.has_value(); }) return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
  else return nlohmann::json(v);
}

nlohmann::json Written(const ServerJson& reply) {
  nlohmann::json out = nlohmann::json::object();
  std::apply([&](const auto&... f) { ((out[std::string(f.key)] = Value(reply.*f.member)), ...); },
             Fields<ServerJson>::list);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ServerJson reply;
  try {
    reply = JsonMapper::ToObject<ServerJson>(text);
  } catch (const MappingError&) {
    return 0;  // any other exception escapes and is reported as a crash
  }
  const nlohmann::json written = Written(reply);
  const ServerJson again = JsonMapper::ToObject<ServerJson>(written.dump());
  FUZZ_CHECK(Written(again) == written);
  return 0;
}
