// The logging facade: Log, LogWarning and LogError take a message of any type and log its text, routed by
// the debug switch and the platform on every call:
//   release builds      errors only, to the engine's error log
//   debug, Android/iOS  plain and warning lines to the on-screen console only; errors to the console, then
//                       the engine's error log
//   debug, elsewhere    every line to the engine log at its level
// Numbers and truth values are written as the class library writes them ("42", "0.3333333333333333", "1E+20",
// "True"). A null message (null pointer, empty optional, destroyed object) raises NullReferenceError and logs nothing,
// except that Log and LogWarning outside debug builds return before looking at it.
#pragma once
#include <concepts>
#include <exception>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/AOTConst.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Errors.h"

class D {
 public:
  template <class T>
  static void Log(const T& message) {
    if (!AOTConst::debugMode) return;
    WriteLog(platform::engine::LogType::Log, Text(message));
  }
  template <class T>
  static void LogWarning(const T& message) {
    if (!AOTConst::debugMode) return;
    WriteLog(platform::engine::LogType::Warning, Text(message));
  }
  template <class T>
  static void LogError(const T& message) {
    WriteError(Text(message));
  }

 private:
  // The message's own text; NullReferenceError for a null message.
  template <class T>
  static std::string Text(const T& message) {
    auto text = TextOf(message);
    if (!text) throw platform::engine::NullReferenceError();
    return std::move(*text);
  }

  // Character types stay characters; every other integer is written as a number.
  template <class U>
  static constexpr bool IsCharacter = std::is_same_v<U, char> || std::is_same_v<U, wchar_t> ||
                                      std::is_same_v<U, char8_t> || std::is_same_v<U, char16_t> ||
                                      std::is_same_v<U, char32_t>;
  // The class library's text of a number: the shortest digits that read back to the same value, in
  // exponent form ("1E+20", "1E-05") from 1E+15 (1E+07 for a float; later when the shortest digits are more)
  // and below 0.0001.
  static std::string NumberText(double value);
  static std::string NumberText(float value);

  static void WriteLog(platform::engine::LogType type, const std::string& text);
  static void WriteError(const std::string& text);

  template <class T>
  static std::optional<std::string> TextOf(const T& m) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, std::nullptr_t>) {
      return std::nullopt;
    } else if constexpr (std::is_same_v<U, bool>) {
      return std::string(m ? "True" : "False");
    } else if constexpr (std::is_integral_v<U> && !IsCharacter<U>) {
      return std::to_string(m);  // 8-bit integers too: a number, not a character
    } else if constexpr (std::is_same_v<U, float>) {
      return NumberText(m);
    } else if constexpr (std::is_floating_point_v<U>) {
      return NumberText(static_cast<double>(m));
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
      if (!m) return std::nullopt;
      return std::string(m);
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
      return std::string(std::string_view(m));
    } else if constexpr (requires { typename U::value_type; m.has_value(); *m; }) {
      if (!m.has_value()) return std::nullopt;
      return TextOf(*m);
    } else if constexpr (requires { m.Get(); m->Name(); }) {
      if (!m) return std::nullopt;
      return m->Name() + " (" + platform::engine::SimpleTypeName(typeid(*m.Get())) + ")";
    } else if constexpr (std::is_base_of_v<std::exception, U>) {
      return platform::engine::SimpleTypeName(typeid(m)) + ": " + m.what();
    } else if constexpr (std::is_pointer_v<U>) {
      if (!m) return std::nullopt;
      return TextOf(*m);
    } else {
      static_assert(requires(std::ostream& os) { os << m; }, "D: the message type has no text conversion (operator<<)");
      std::ostringstream os;
      os << m;
      return os.str();
    }
  }
};
