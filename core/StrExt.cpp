// One builder serves every call, so formatting allocates nothing but the returned text.
#include "core/StrExt.h"

#include "platform/engine/Errors.h"

inline platform::engine::StringBuilder& StrExt::s_StringBuilder() {
  static platform::engine::StringBuilder builder(50, 50);
  return builder;
}

std::string StrExt::Format(std::string_view format_string, const FormatValue& arg1, const FormatValue& arg2,
                           const FormatValue& arg3, const FormatValue& arg4) {
  platform::engine::StringBuilder& builder = s_StringBuilder();
  // The builder still holds the previous text, or the part appended before an error, so it is
  // emptied before each use.
  StringBuilderExtensions::Empty(builder);
  StringBuilderExtensions::ConcatFormat(builder, format_string, arg1, arg2, arg3, arg4);
  // The result is a string of its own, so the next call can overwrite the builder.
  return builder.ToString();
}

void StrExt::ThrowNullFormat() { throw platform::engine::NullReferenceError(); }
