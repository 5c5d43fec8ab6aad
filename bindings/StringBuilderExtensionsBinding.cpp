// StringBuilderExtensions for the game logic, with the string builder it writes into
// (StringBuilder.New(), StringBuilder.New(capacity), StringBuilder.New(capacity, maxCapacity)). The
// operations that give the builder back in C++ give nothing here: the caller holds the builder already.
#include "bindings/BindingSupport.h"
#include "bindings/Bindings.h"
#include "core/StringBuilderExtensions.h"

using platform::engine::StringBuilder;
using platform::interpreter::ClassBinding;
using SBE = StringBuilderExtensions;
using V = const FormatValue&;

namespace {
// A Lua number with its subtype: Concat writes integers as integers and floats as floats.
struct Number {
  lua_Number value;
  bool isInteger;
};
}  // namespace

template <>
struct platform::interpreter::Convert<Number> {
  static Number Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) ThrowExpected(L, i, "number");
    return {lua_tonumber(L, i), lua_isinteger(L, i) != 0};
  }
};

namespace {
// Integers: pad amount, base. Floats: decimal places (default 5), pad amount. The fill is "0".
void Concat(StringBuilder& sb, Number n, std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
  if (n.isInteger && n.value >= INT32_MIN && n.value <= INT32_MAX) {
    SBE::Concat(sb, static_cast<std::int32_t>(n.value), a.value_or(0), u'0', b.value_or(10));
  } else if (n.isInteger && n.value >= 0 && n.value <= UINT32_MAX) {
    SBE::Concat(sb, static_cast<std::uint32_t>(n.value), a.value_or(0), u'0', b.value_or(10));
  } else {
    SBE::Concat(sb, static_cast<float>(n.value), a.value_or(5), b.value_or(0));
  }
}
}  // namespace

void BindStringBuilderExtensions(lua_State* L) {
  ClassBinding<StringBuilder>(L, "StringBuilder")
      .Function<[]() { return std::make_shared<StringBuilder>(); },
                [](std::int32_t capacity) { return std::make_shared<StringBuilder>(capacity); },
                [](std::int32_t capacity, std::int32_t max) { return std::make_shared<StringBuilder>(capacity, max); }>("New")
      .Method<[](StringBuilder& sb) { return sb.ToString(); }>("ToString")
      .Method<[](StringBuilder& sb) { return sb.Length(); }>("Length")
      .Method<[](StringBuilder& sb) { return sb.Capacity(); }>("Capacity")
      .Method<[](StringBuilder& sb) { return sb.MaxCapacity(); }>("MaxCapacity")
      .Method<[](StringBuilder& sb, const std::string& text) { sb.Append(text); }>("Append")
      .Method<[](StringBuilder& sb) { sb.Clear(); }>("Clear");

  ClassBinding<SBE>(L, "StringBuilderExtensions")
      .Function<[](StringBuilder& sb, Number n, std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
        Concat(sb, n, a, b);
      }>("Concat")
      .Function<[](StringBuilder& sb, const std::string& f, V a) { SBE::ConcatFormat(sb, std::string_view(f), a); },
                [](StringBuilder& sb, const std::string& f, V a, V b) { SBE::ConcatFormat(sb, std::string_view(f), a, b); },
                [](StringBuilder& sb, const std::string& f, V a, V b, V c) {
                  SBE::ConcatFormat(sb, std::string_view(f), a, b, c);
                },
                [](StringBuilder& sb, const std::string& f, V a, V b, V c, V d) {
                  SBE::ConcatFormat(sb, std::string_view(f), a, b, c, d);
                }>("ConcatFormat")
      .Function<&SBE::Empty>("Empty")
      .Function<&SBE::GarbageFreeClear>("GarbageFreeClear")
      .Function<[](StringBuilder& sb) {
        StringBuilder copy;
        copy.Append(SBE::GetGarbageFreeString(sb));
        return copy.ToString();
      }>("GetGarbageFreeString");
}
