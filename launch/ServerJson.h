// The check server's reply, filled by the JSON object mapper by field name; a key the reply lacks keeps the
// default set here. "ip" and "port" are only logged.
#pragma once
#include <optional>
#include <string>
#include <tuple>

#include "platform/json/Fields.h"

class ServerJson {
 public:
  // Base address of the resource server. Null or empty: the reply is refused.
  std::optional<std::string> url = "";
  std::optional<std::string> ip = "";
  int port = 0;
  // Updating on or off.
  bool update = true;
  // 0 sets GameLanch::isIosCheck.
  int state = 1;
  // Non-zero: the resource version folder, which wins over the version file and the gray version.
  int cdn_version = 0;

  ServerJson() = default;
};

template <>
struct platform::json::Fields<ServerJson> : platform::json::FieldsOf<ServerJson> {
  static constexpr auto list = std::tuple{
      JSON_FIELD(url),
      JSON_FIELD(ip),
      JSON_FIELD(port),
      JSON_FIELD(update),
      JSON_FIELD(state),
      JSON_FIELD(cdn_version),
  };
};
