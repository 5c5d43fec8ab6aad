// Short texts formatted through one shared builder of at most 50 characters (UTF-16 units), with the
// grammar of StringBuilderExtensions::ConcatFormat.
#pragma once
#include <string>
#include <string_view>

#include "core/StringBuilderExtensions.h"

class StrExt {
 public:
  // The text of `format_string` with up to four values; missing values are the int 0. Main thread only,
  // never re-entered. Throws what ConcatFormat throws; in particular ArgumentOutOfRangeError for a result
  // of more than 50 characters. The returned text is the only allocation (none for short results).
  static std::string Format(std::string_view format_string, const FormatValue& arg1, const FormatValue& arg2 = 0,
                            const FormatValue& arg3 = 0, const FormatValue& arg4 = 0);
  // As above; a null format text throws NullReferenceError. Inline, so that a literal's length is known
  // where it is written.
  static std::string Format(const char* format_string, const FormatValue& arg1, const FormatValue& arg2 = 0,
                            const FormatValue& arg3 = 0, const FormatValue& arg4 = 0) {
    if (format_string == nullptr) ThrowNullFormat();
    return Format(std::string_view(format_string), arg1, arg2, arg3, arg4);
  }

 private:
  [[noreturn]] static void ThrowNullFormat();
  // Created at first use at its final size; holds the text of the last Format until the next one.
  static platform::engine::StringBuilder& s_StringBuilder();
};
