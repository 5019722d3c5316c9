// The number texts of the written tables: fixed decimals rounded exactly as
// std::to_chars rounds (ties to even on the binary value), without the sign
// of a zero, and the shortest text of a rating.
#include "prepare/table_writer.h"

#include <charconv>
#include <cmath>
#include <random>

#include "gtest/gtest.h"

namespace {

std::string Fixed(double value, int decimals) {
  char text[kMaxNumberText];
  return std::string(text, FormatFixed(value, decimals, text));
}

// std::to_chars' fixed text, without the sign of a zero.
std::string Expected(double value, int decimals) {
  char text[64];
  std::string expected(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr);
  if (expected[0] == '-' && expected.find_first_not_of("-0.") == std::string::npos) expected.erase(0, 1);
  return expected;
}

TEST(TableWriterTest, FixedDecimalsRoundAsToCharsDoes) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.125, 2, "0.12"},  // a tie on the binary value: to even
      {0.375, 2, "0.38"},
      {-0.0625, 3, "-0.062"},
      {0.5, 0 + 1, "0.5"},
      {0.05, 1, "0.1"},             // 0.05 is a hair above 0.05 in binary
      {0.15, 1, "0.1"},             // and 0.15 a hair below
      {-0.0000004, 6, "0.000000"},  // a negative value that rounds to zero
      {-0.0, 6, "0.000000"},
      {1.0, 6, "1.000000"},
      {-1.0, 3, "-1.000"},
      {0.9999995, 6, "1.000000"},  // a hair above the tie in binary
      {0.9999994999999999, 6, "0.999999"},
      {0.99999951, 6, "1.000000"},
      {0.123456789012345678, 15, "0.123456789012346"},
      {0.123456789012345678, 17, "0.12345678901234568"},
      {-0.5, 17, "-0.50000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fixed(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;

  // Random values, values one unit of the last place beside ties, and the
  // ends of the range, at every count of decimals.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (int decimals = 1; decimals <= 17; ++decimals) {
    for (int k = 0; k < 20000; ++k) {
      const double value = uniform(random);
      ASSERT_EQ(Fixed(value, decimals), Expected(value, decimals)) << value << " to " << decimals;
    }
    for (int k = 0; k < 2000; ++k) {
      const double tie = (static_cast<double>(random() % 2000000) - 1000000.0 + 0.5) / 1e6;
      for (double value : {tie, std::nextafter(tie, 2.0), std::nextafter(tie, -2.0)}) {
        if (std::fabs(value) > 1) continue;
        ASSERT_EQ(Fixed(value, decimals), Expected(value, decimals)) << value << " to " << decimals;
      }
    }
  }
}

TEST(TableWriterTest, RatingsAreWrittenInTheirShortestText) {
  char text[kMaxNumberText];
  const struct {
    double value;
    const char* text;
  } cases[] = {{4, "4"}, {3.5, "3.5"}, {0.1, "0.1"}, {-2, "-2"}, {1e-7, "1e-07"}, {123456789012, "123456789012"}};
  for (const auto& c : cases) EXPECT_EQ(std::string(text, FormatShortest(c.value, text)), c.text) << c.value;
}

}  // namespace
