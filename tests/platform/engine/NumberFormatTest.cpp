/*
 * Checks the text FormatFixed gives for a double and a number of decimals: finite values from a
 * table, then NaN and both infinities.
 */
#include "platform/engine/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using platform::engine::FormatFixed;

TEST(NumberFormatTest, FixedPointRoundsTheExactValueWithHalvesToTheEvenDigit) {
  struct Case {
    double value;
    int decimals;
    std::string text;
  };
  // 0.125 is exact as a double and lies midway between 0.12 and 0.13, so the even digit wins;
  // 0.375 goes up to 0.38 by the same rule. A negative value that rounds to zero keeps its sign.
  const std::vector<Case> cases = {
      {3.5, 2, "3.50"},      {12.5, 2, "12.50"},   {0.125, 2, "0.12"},  {0.375, 2, "0.38"},  // exact halves
      {1.005, 2, "1.00"},    {2.675, 2, "2.67"},   // just under the half as doubles
      {0.995, 2, "0.99"},    {9.999, 2, "10.00"},  {0.5, 0, "0"},       {2.5, 0, "2"},  {3.5, 0, "4"},
      {-0.125, 2, "-0.12"},  {-0.001, 2, "-0.00"}, {0, 2, "0.00"},      {1e21, 1, "1000000000000000000000.0"},
      {4.76837158203125e-7, 2, "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
}

TEST(NumberFormatTest, NonFiniteValuesHaveTheirNames) {
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 2), "NaN");
  EXPECT_EQ(FormatFixed(INFINITY, 2), "Infinity");
  EXPECT_EQ(FormatFixed(-INFINITY, 2), "-Infinity");
}
